--TEST--
Wrapper memory: vector storage that would not fit in what memory_limit leaves is refused with the size error, and the script goes on
--EXTENSIONS--
xib_php
--INI--
memory_limit=16M
--FILE--
<?php
$small = new_xib_stringvalues(1000);
$full = new_xib_stringvalues(300000);   // 9.6 MB of C++ storage, size == capacity
$cases = [
    'new 20000000'       => fn() => new_xib_stringvalues(20000000),
    'new 1000000'        => fn() => new_xib_stringvalues(1000000),
    'reserve 20000000'   => fn() => xib_stringvalues_reserve($small, 20000000),
    'push doubling 300000' => fn() => xib_stringvalues_push($full, "x"),
    'push long text'     => fn() => xib_stringvalues_push($small, str_repeat("x", 6 << 20)),
    'reserve smaller'    => fn() => xib_stringvalues_reserve($full, 10),
    'new 1000'           => fn() => xib_stringvalues_size(new_xib_stringvalues(1000)),
];
foreach ($cases as $what => $call) {
    try {
        $r = $call();
        echo "$what: returned ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), ": ", $e->getMessage(), "\n";
    }
}
var_dump(xib_stringvalues_size($small), xib_stringvalues_capacity($small), xib_stringvalues_size($full));
?>
--EXPECT--
new 20000000: Exception: vector size must be between 0 and 178956970
new 1000000: Exception: vector size must be between 0 and 178956970
reserve 20000000: Exception: vector size must be between 0 and 178956970
push doubling 300000: Exception: vector size must be between 0 and 178956970
push long text: returned NULL
reserve smaller: returned NULL
new 1000: returned 1000
int(1001)
int(2000)
int(300000)
