--TEST--
korvel_ansi_from_utf8 and korvel_utf8_from_ansi: the ANSI code page is UTF-8; values stay whole
--EXTENSIONS--
korvel_util
--FILE--
<?php
foreach (['', 'plain', 'héllo wörld ✓', "a\0b\0c", "bad \xff\xfe end", "cut \xe2\x82"] as $text) {
    echo json_encode(bin2hex($text)), ' => ', bin2hex(korvel_ansi_from_utf8($text)), ' / ',
         bin2hex(korvel_utf8_from_ansi($text)), "\n";
}
try {
    korvel_ansi_from_utf8();
} catch (ArgumentCountError $e) {
    echo $e->getMessage(), "\n";
}
?>
--EXPECT--
"" =>  / 
"706c61696e" => 706c61696e / 706c61696e
"68c3a96c6c6f2077c3b6726c6420e29c93" => 68c3a96c6c6f2077c3b6726c6420e29c93 / 68c3a96c6c6f2077c3b6726c6420e29c93
"6100620063" => 6100620063 / 6100620063
"62616420fffe20656e64" => 62616420efbfbdefbfbd20656e64 / 62616420efbfbdefbfbd20656e64
"63757420e282" => 63757420efbfbd / 63757420efbfbd
korvel_ansi_from_utf8() expects exactly 1 argument, 0 given
