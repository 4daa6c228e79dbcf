<?php
/* The database connection of Vostrel. The control panel keeps the port and the password lines in
   step with the runtime's database server; edit them through the panel. */
if(!isset($config)) $config = new stdClass();
$config->db = new stdClass();
$config->db->host     = '127.0.0.1';
$config->db->port = '3306';
$config->db->name     = 'vostrel';
$config->db->user     = 'root';
$config->db->password    = '907315';
$config->db->prefix   = 'qn_';
