--TEST--
korvel_util: the memory limit reached while a result is built ends the script with PHP's own error, and nothing else
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (getenv('USE_ZEND_ALLOC') === '0') die('skip the memory limit is kept by PHP\'s own allocator');
?>
--INI--
memory_limit=16M
--FILE--
<?php
korvel_set_user_cache_data('big', str_repeat('x', 12 << 20));
var_dump(strlen(korvel_get_user_cache_data('big')));
register_shutdown_function(function () { echo "shutdown ran\n"; });
echo "replacing\n";
korvel_str_replace('a', str_repeat('b', 100), str_repeat('a', 200000));
echo "not reached\n";
?>
--EXPECTF--
int(12582912)
replacing

Fatal error: Allowed memory size of 16777216 bytes exhausted%s
shutdown ran
