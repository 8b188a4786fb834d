--TEST--
korvel_skeleton_greet() greets, repeats, and keeps bytes as they are
--EXTENSIONS--
korvel_skeleton
--FILE--
<?php
var_dump(korvel_skeleton_greet("world"));
var_dump(korvel_skeleton_greet("a", 3));
var_dump(strlen(korvel_skeleton_greet("\0\xff")) === strlen("Hello, \0\xff!"));
var_dump(KORVEL_SKELETON_VERSION);
var_dump(extension_loaded("korvel_skeleton"));
?>
--EXPECT--
string(13) "Hello, world!"
string(27) "Hello, a!Hello, a!Hello, a!"
bool(true)
string(5) "0.1.0"
bool(true)
