--TEST--
Xib_StringValues: wrong counts, wrong resources, bad indexes and sizes raise PHP exceptions; the script goes on
--EXTENSIONS--
xib_php
--FILE--
<?php
$v = new_xib_stringvalues();
$stream = fopen("php://memory", "r");
$cases = [
    'count'          => fn() => xib_stringvalues_size($v, 1),
    'no args'        => fn() => xib_stringvalues_size(),
    'stream as self' => fn() => xib_stringvalues_size($stream),
    'string as self' => fn() => xib_stringvalues_size("x"),
    'null self'      => fn() => xib_stringvalues_size(null),
    'wrong resource' => fn() => xib_stringvalues_size(new_xib_optstring()),
    'no match'       => fn() => new_xib_stringvalues("3"),
    'too many'       => fn() => new_xib_stringvalues(1, 2),
    'pop empty'      => fn() => xib_stringvalues_pop($v),
    'get -1'         => fn() => xib_stringvalues_get($v, -1),
    'get size'       => fn() => xib_stringvalues_get($v, xib_stringvalues_size($v)),
    'set past end'   => fn() => xib_stringvalues_set($v, 0, "x"),
    'negative size'  => fn() => new_xib_stringvalues(-1),
    'huge size'      => fn() => new_xib_stringvalues(178956971),
    'reserve -1'     => fn() => xib_stringvalues_reserve($v, -1),
    'index 2^32'     => fn() => xib_stringvalues_get($v, 4294967296),
    'index -2^31-1'  => fn() => xib_stringvalues_get($v, -2147483649),
];
foreach ($cases as $what => $call) {
    try {
        $r = $call();
        echo "$what: returned ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}
var_dump(xib_stringvalues_size($v));
echo "still running\n";
?>
--EXPECT--
count: ArgumentCountError (0): xib_stringvalues_size() expects exactly 1 argument, 2 given
no args: ArgumentCountError (0): xib_stringvalues_size() expects exactly 1 argument, 0 given
stream as self: TypeError (0): Type error in argument 1 of Xib_StringValues_size. Expected SWIGTYPE_p_std__vectorT_std__string_t
string as self: TypeError (0): Type error in argument 1 of Xib_StringValues_size. Expected SWIGTYPE_p_std__vectorT_std__string_t
null self: TypeError (0): this pointer is NULL
wrong resource: TypeError (0): Type error in argument 1 of Xib_StringValues_size. Expected SWIGTYPE_p_std__vectorT_std__string_t
no match: TypeError (0): No matching function for overloaded 'new_Xib_StringValues'
too many: TypeError (0): No matching function for overloaded 'new_Xib_StringValues'
pop empty: Exception (0): pop from empty vector
get -1: Exception (0): vector index out of range
get size: Exception (0): vector index out of range
set past end: Exception (0): vector index out of range
negative size: Exception (0): vector size must be between 0 and 178956970
huge size: Exception (0): vector size must be between 0 and 178956970
reserve -1: Exception (0): vector size must be between 0 and 178956970
index 2^32: ValueError (0): Xib_StringValues_get(): Argument #2 must be between -2147483648 and 4294967295
index -2^31-1: ValueError (0): Xib_StringValues_get(): Argument #2 must be between -2147483648 and 4294967295
int(0)
still running
