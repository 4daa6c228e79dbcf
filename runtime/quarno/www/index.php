<?php
/* The product's start page: it shows whether the product reaches its database with the connection
   settings of its my.php (config/my.php, or system/config/my.php). */
header('Content-Type: text/plain; charset=utf-8');
$product = basename(dirname(__DIR__));
$myConfig = null;
foreach (array('/config/my.php', '/system/config/my.php') as $relative) {
    if (is_file(dirname(__DIR__) . $relative)) { $myConfig = dirname(__DIR__) . $relative; break; }
}
if ($myConfig === null) {
    http_response_code(503);
    echo "$product\nDB ERROR: no config/my.php\n";
    exit;
}
$config = new stdClass();
require $myConfig;
mysqli_report(MYSQLI_REPORT_OFF);
$db = @new mysqli($config->db->host, $config->db->user, $config->db->password, $config->db->name,
                  (int)$config->db->port);
if ($db->connect_errno) {
    http_response_code(503);
    echo "$product\nDB ERROR: ", $db->connect_error, "\n";
    exit;
}
$row = $db->query('SELECT VERSION()')->fetch_row();
echo "$product\nDB OK ", $row[0], "\n";
$db->close();
