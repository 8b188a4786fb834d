--TEST--
set_environment_variable: sets the process environment; a refused name or value is logged, not raised
--EXTENSIONS--
korvel_util
--FILE--
<?php
var_dump(set_environment_variable('KORVEL_UTIL_PHPT', 'a value'));
var_dump(getenv('KORVEL_UTIL_PHPT'));
set_environment_variable('KORVEL_UTIL_PHPT', '');
var_dump(getenv('KORVEL_UTIL_PHPT'));
// Children started afterwards see it.
set_environment_variable('KORVEL_UTIL_PHPT', 'inherited');
echo shell_exec('printf %s "$KORVEL_UTIL_PHPT"'), "\n";
// Refusals: written to the library's log (the console for errors), never a PHP error.
var_dump(set_environment_variable('A=B', 'x'));
var_dump(set_environment_variable('KORVEL_UTIL_PHPT', "x\0y"));
var_dump(set_environment_variable('', 'x'));
var_dump(getenv('KORVEL_UTIL_PHPT'), error_get_last());
try {
    set_environment_variable('only name');
} catch (ArgumentCountError $e) {
    echo $e->getMessage(), "\n";
}
?>
--EXPECTF--
NULL
string(7) "a value"
string(0) ""
inherited
%AUnable to set environment variable: Unable to set environment variable A=B=x: (87)%A
string(9) "inherited"
NULL
set_environment_variable() expects exactly 2 arguments, 1 given
