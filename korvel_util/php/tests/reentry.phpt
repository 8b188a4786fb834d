--TEST--
korvel_util: error handlers that call the module again, or throw, while a warning is raised
--EXTENSIONS--
korvel_util
--FILE--
<?php
korvel_set_user_cache_data('k', 'kept');
set_error_handler(function ($no, $text) {
    echo 'handler sees ', substr($text, 0, 27), '; inner calls: ',
         var_export(idn_toascii('OK.example'), true), ' ',
         var_export(korvel_get_user_cache_data('k'), true), ' ',
         var_export(korvel_str_replace(['k'], ['K'], 'kk'), true), "\n";
    return true;
});
var_dump(idn_toascii(str_repeat('c', 64)));
var_dump(korvel_log_internal('a/b', 'x'));
restore_error_handler();

set_error_handler(function ($no, $text) { throw new LogicException(strstr($text, ':', true)); });
foreach ([fn() => idn_toutf8('-x-'), fn() => korvel_log_internal('..', 'x')] as $call) {
    try {
        var_dump($call());
    } catch (LogicException $e) {
        echo 'thrown: ', $e->getMessage(), "\n";
    }
}
restore_error_handler();
var_dump(korvel_get_user_cache_data('k'), idn_toascii('still.works'));
?>
--EXPECT--
handler sees Unable to convert to ascii:; inner calls: 'ok.example' 'kept' 'KK'
bool(false)
handler sees Unable to write log file: I; inner calls: 'ok.example' 'kept' 'KK'
bool(false)
thrown: Unable to convert to utf8
thrown: Unable to write log file
string(4) "kept"
string(11) "still.works"
