<?php
/*
 * Backs up the product: a dump of its database and an archive of its files, both into
 * backup/<yyyymm>/ beside this tools folder. Run by the control panel as
 *     php/php "<runtime>/<product>/tools/backup.php"
 * The panel reads the two phrases "Backuping database, successfully saved" and
 * "Backuping files, successfully saved"; anything else printed explains a failure.
 * In the bundle (the folder "all") every product of the bundle is backed up.
 * The database password never appears on a command line: the dump tool reads it from a private
 * option file that is removed afterwards.
 */

// The panel names the month's folder in local time; so do we.
$zone = @readlink('/etc/localtime');
if ($zone !== false && preg_match('#zoneinfo/(.+)$#', $zone, $m) && in_array($m[1], timezone_identifiers_list(), true)) {
    date_default_timezone_set($m[1]);
} elseif (is_readable('/etc/timezone') && in_array(trim(file_get_contents('/etc/timezone')), timezone_identifiers_list(), true)) {
    date_default_timezone_set(trim(file_get_contents('/etc/timezone')));
}

umask(027);                              // the backups hold the database password
$home = dirname(__DIR__);                 // the product folder (or "all")
$runtime = dirname($home);
$stamp = date('Ymd-His');
$target = $home . '/backup/' . date('Ym');

/* The products to save: this folder's own, or the three of the bundle. */
function products($home, $runtime) {
    foreach (array('/config/my.php', '/system/config/my.php') as $relative) {
        if (is_file($home . $relative)) return array(basename($home) => $home . $relative);
    }
    $products = array();
    foreach (array('quarno' => '/config/my.php', 'vostrel' => '/system/config/my.php', 'paldor' => '/config/my.php') as $id => $relative) {
        if (is_file($runtime . '/' . $id . $relative)) $products[$id] = $runtime . '/' . $id . $relative;
    }
    return $products;
}

function readDbConfig($file) {
    $config = new stdClass();
    require $file;
    return $config->db;
}

/* A double-quoted option-file value: backslash, quote and line breaks escaped. */
function optionValue($value) {
    return '"' . strtr((string)$value, array('\\' => '\\\\', '"' => '\\"', "\n" => '\\n', "\r" => '\\r', "\t" => '\\t')) . '"';
}

function findProgram($names) {
    foreach ($names as $name) {
        foreach (array('/usr/bin/', '/usr/local/bin/', '/bin/') as $folder) {
            if (is_executable($folder . $name)) return $folder . $name;
        }
    }
    return null;
}

/* Runs a program (no shell in between) with its standard output into a file; returns the exit
   code and what it wrote to standard error. */
function runInto($command, $outFile) {
    $process = proc_open($command, array(0 => array('file', '/dev/null', 'r'), 1 => array('file', $outFile, 'w'),
                                         2 => array('pipe', 'w')), $pipes);
    if (!is_resource($process)) return array(-1, 'cannot start ' . $command[0]);
    $errors = stream_get_contents($pipes[2]);
    fclose($pipes[2]);
    return array(proc_close($process), trim($errors));
}

function saveDatabase($db, $file) {
    $dump = findProgram(array('mariadb-dump', 'mysqldump'));
    if ($dump === null) return 'no mariadb-dump or mysqldump found';
    $options = tempnam(sys_get_temp_dir(), 'qnbak');
    if ($options === false) return 'cannot create a temporary file';
    chmod($options, 0600);
    file_put_contents($options, "[client]\nuser=" . optionValue($db->user) . "\npassword=" . optionValue($db->password) .
                                "\nhost=" . optionValue($db->host) . "\nport=" . (int)$db->port . "\n");
    list($code, $errors) = runInto(array($dump, '--defaults-extra-file=' . $options, '--protocol=TCP',
                                         '--single-transaction', '--routines', '--events', '--databases', $db->name), $file);
    unlink($options);
    if ($code !== 0) {
        @unlink($file);
        return "exit code $code" . ($errors !== '' ? ": $errors" : '');
    }
    return null;
}

function saveFiles($folder, $file) {
    $tar = findProgram(array('tar'));
    if ($tar === null) return 'no tar found';
    list($code, $errors) = runInto(array($tar, '-czf', '-', '--exclude=./backup', '--exclude=./tmp', '-C', $folder, '.'), $file);
    if ($code !== 0) {
        @unlink($file);
        return "exit code $code" . ($errors !== '' ? ": $errors" : '');
    }
    return null;
}

if (!is_dir($target) && !mkdir($target, 0750, true)) {
    echo "Backup failed: cannot create the folder $target\n";
    exit(1);
}
$products = products($home, $runtime);
if (count($products) === 0) {
    echo "Backup failed: no product with a config/my.php next to $home\n";
    exit(1);
}

$failed = array();
foreach ($products as $id => $myConfig) {
    $error = saveDatabase(readDbConfig($myConfig), "$target/$id-db-$stamp.sql");
    if ($error !== null) $failed[] = "database of $id: $error";
}
if (count($failed) === 0) {
    echo "Backuping database, successfully saved to $target\n";
}
foreach ($products as $id => $myConfig) {
    $error = saveFiles($runtime . '/' . $id, "$target/$id-files-$stamp.tar.gz");
    if ($error !== null) $failed[] = "files of $id: $error";
}
if (count(array_filter($failed, function ($f) { return strpos($f, 'files of') === 0; })) === 0) {
    echo "Backuping files, successfully saved to $target\n";
}
foreach ($failed as $failure) echo "Backup failed: $failure\n";
exit(count($failed) === 0 ? 0 : 1);
