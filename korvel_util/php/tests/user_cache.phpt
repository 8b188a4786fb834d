--TEST--
korvel_util: the user cache keeps byte strings by exact name for the life of the process
--EXTENSIONS--
korvel_util
--FILE--
<?php
var_dump(korvel_set_user_cache_data('a', '1'));
var_dump(korvel_get_user_cache_data('a'), korvel_get_user_cache_data('A'));
korvel_set_user_cache_data('a', '2');
var_dump(korvel_get_user_cache_data('a'));
korvel_set_user_cache_data('empty', '');
var_dump(korvel_get_user_cache_data('empty'));
// Names and values are binary-safe: nothing is cut at a NUL byte.
korvel_set_user_cache_data("n\0m", "x\0y");
korvel_set_user_cache_data("n", "short");
var_dump(bin2hex(korvel_get_user_cache_data("n\0m")), korvel_get_user_cache_data("n"));
korvel_set_user_cache_data("big", str_repeat("\xff\x00", 300000));
var_dump(strlen(korvel_get_user_cache_data("big")));
var_dump(korvel_remove_user_cache_data('never'), korvel_remove_user_cache_data('a'));
var_dump(korvel_get_user_cache_data('a'));
var_dump(korvel_clear_user_cache('extra', 'arguments', 'ignored'));
var_dump(korvel_get_user_cache_data('empty'), korvel_get_user_cache_data("n\0m"));

foreach ([
    fn() => korvel_get_user_cache_data(''),
    fn() => korvel_set_user_cache_data('', 'v'),
    fn() => korvel_remove_user_cache_data(''),
    fn() => korvel_get_user_cache_data(),
    fn() => korvel_set_user_cache_data('a'),
    fn() => korvel_get_user_cache_data([]),
] as $call) {
    try {
        $call();
        echo "no exception\n";
    } catch (Throwable $e) {
        echo get_class($e), ' ', $e->getCode(), ': ', $e->getMessage(), "\n";
    }
}
var_dump(korvel_get_user_cache_data('v'));
?>
--EXPECT--
bool(true)
string(1) "1"
bool(false)
string(1) "2"
string(0) ""
string(6) "780079"
string(5) "short"
int(600000)
bool(true)
bool(true)
bool(false)
bool(true)
bool(false)
bool(false)
Exception 0: Bad argument
Exception 0: Bad argument
Exception 0: Bad argument
ArgumentCountError 0: korvel_get_user_cache_data() expects exactly 1 argument, 0 given
ArgumentCountError 0: korvel_set_user_cache_data() expects exactly 2 arguments, 1 given
TypeError 0: korvel_get_user_cache_data(): Argument #1 ($name) must be of type string, array given
bool(false)
