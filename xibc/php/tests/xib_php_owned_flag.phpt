--TEST--
The owned flag: read and changed from PHP, only on this module's resources, never giving PHP a borrowed object
--EXTENSIONS--
xib_php
--FILE--
<?php
$v = new_xib_stringvalues(2);
var_dump(swig_xib_php_get_newobject($v));
swig_xib_php_alter_newobject($v, false);
var_dump(swig_xib_php_get_newobject($v));
swig_xib_php_alter_newobject($v, true);
var_dump(swig_xib_php_get_newobject($v));
$borrowed = $GLOBALS['Xib::Meta::PHP::phpNS'];
$stream = fopen("php://memory", "r");
$cases = [
    'borrowed to owned' => fn() => swig_xib_php_alter_newobject($borrowed, 1),
    'borrowed stays'    => fn() => swig_xib_php_alter_newobject($borrowed, 0),
    'stream alter'      => fn() => swig_xib_php_alter_newobject($stream, true),
    'stream get'        => fn() => swig_xib_php_get_newobject($stream),
    'integer get'       => fn() => swig_xib_php_get_newobject(1),
    'count'             => fn() => swig_xib_php_alter_newobject($v),
];
foreach ($cases as $what => $call) {
    try {
        $r = $call();
        echo "$what: ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), ": ", $e->getMessage(), "\n";
    }
}
var_dump(swig_xib_php_get_newobject($borrowed));
unset($borrowed);
var_dump(php_sapi_name() !== '', phpns_get() !== '');
?>
--EXPECT--
int(1)
int(0)
int(1)
borrowed to owned: ValueError: swig_xib_php_alter_newobject(): Argument #1 ($resource) holds a borrowed object, which PHP cannot own
borrowed stays: NULL
stream alter: TypeError: swig_xib_php_alter_newobject(): Argument #1 ($resource) must be a live resource of xib_php
stream get: TypeError: swig_xib_php_get_newobject(): Argument #1 ($resource) must be a live resource of xib_php
integer get: TypeError: swig_xib_php_get_newobject(): Argument #1 ($resource) must be a live resource of xib_php
count: ArgumentCountError: swig_xib_php_alter_newobject() expects exactly 2 arguments, 1 given
int(0)
bool(true)
bool(true)
