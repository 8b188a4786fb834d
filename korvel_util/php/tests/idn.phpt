--TEST--
idn_toascii and idn_toutf8: UTS #46 both ways; a failure warns with the error bits and gives false
--EXTENSIONS--
korvel_util
--FILE--
<?php
foreach (['bücher.example', 'пример.рф', 'WWW.Example.COM', 'straße.de', 'a_b.com'] as $name) {
    $ascii = idn_toascii($name);
    echo $name, ' -> ', $ascii, ' -> ', idn_toutf8($ascii), "\n";
}
$label = str_repeat('a', 64);
var_dump(idn_toascii("$label.com"));
echo error_get_last()['message'], "\n";
var_dump(idn_toutf8('-a-.com'));
echo error_get_last()['message'], "\n";
// Binary-safe: a NUL is an ordinary (STD3-only) character; a malformed byte is disallowed.
var_dump(bin2hex(idn_toascii("A\0b.com")));
var_dump(idn_toascii("a\xffb.com"));
echo error_get_last()['message'], "\n";

// A handler that throws turns the warning into its exception.
set_error_handler(function ($no, $text) { throw new DomainException($text); });
try {
    idn_toascii('xn--999999999999.com');
} catch (DomainException $e) {
    echo get_class($e), ': ', substr($e->getMessage(), 0, 120), "\n";
}
restore_error_handler();
try {
    idn_toascii();
} catch (ArgumentCountError $e) {
    echo $e->getMessage(), "\n";
}
?>
--EXPECTF--
bücher.example -> xn--bcher-kva.example -> bücher.example
пример.рф -> xn--e1afmkfd.xn--p1ai -> пример.рф
WWW.Example.COM -> www.example.com -> www.example.com
straße.de -> strasse.de -> strasse.de
a_b.com -> a_b.com -> a_b.com

Warning: Unable to convert to ascii: Unable to convert a whole domain name 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com' into its ASCII form for DNS lookup using UTS46. IDNA error bit set: 2.<br>A domain name label is longer than 63 bytes.<br><br>   at (zif_idn_toascii line %d) in %s on line %d
bool(false)
Unable to convert to ascii: Unable to convert a whole domain name 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com' into its ASCII form for DNS lookup using UTS46. IDNA error bit set: 2.<br>A domain name label is longer than 63 bytes.<br><br>   at (zif_idn_toascii line %d)

Warning: Unable to convert to utf8: Unable to convert a whole domain name '-a-.com' into its Unicode form for human-readable display. IDNA error bit set: 24<br>A label starts with a hyphen-minus ('-').<br>A label ends with a hyphen-minus ('-').<br><br>   at (zif_idn_toutf8 line %d) in %s on line %d
bool(false)
Unable to convert to utf8: Unable to convert a whole domain name '-a-.com' into its Unicode form for human-readable display. IDNA error bit set: 24<br>A label starts with a hyphen-minus ('-').<br>A label ends with a hyphen-minus ('-').<br><br>   at (zif_idn_toutf8 line %d)
string(14) "6100622e636f6d"

Warning: Unable to convert to ascii: Unable to convert a whole domain name 'a�b.com' into its ASCII form for DNS lookup using UTS46. IDNA error bit set: 128.<br>A label or domain name contains disallowed characters.<br><br>   at (zif_idn_toascii line %d) in %s on line %d
bool(false)
Unable to convert to ascii: Unable to convert a whole domain name 'a�b.com' into its ASCII form for DNS lookup using UTS46. IDNA error bit set: 128.<br>A label or domain name contains disallowed characters.<br><br>   at (zif_idn_toascii line %d)
DomainException: Unable to convert to ascii: Unable to convert a whole domain name 'xn--999999999999.com' into its ASCII form for DNS loo
idn_toascii() expects exactly 1 argument, 0 given
