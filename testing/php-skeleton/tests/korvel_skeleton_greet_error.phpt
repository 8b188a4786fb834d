--TEST--
korvel_skeleton_greet() rejects bad arguments the PHP 8 way
--EXTENSIONS--
korvel_skeleton
--FILE--
<?php
$cases = [
    'no argument' => fn() => korvel_skeleton_greet(),
    'array name' => fn() => korvel_skeleton_greet([]),
    'zero times' => fn() => korvel_skeleton_greet("x", 0),
    'too many times' => fn() => korvel_skeleton_greet("x", 101),
    'string times' => fn() => korvel_skeleton_greet("x", "many"),
];
foreach ($cases as $what => $call) {
    try {
        $call();
        echo "$what: no error\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), ": ", $e->getMessage(), "\n";
    }
}
?>
--EXPECT--
no argument: ArgumentCountError: korvel_skeleton_greet() expects at least 1 argument, 0 given
array name: TypeError: korvel_skeleton_greet(): Argument #1 ($name) must be of type string, array given
zero times: ValueError: korvel_skeleton_greet(): Argument #2 ($times) must be between 1 and 100
too many times: ValueError: korvel_skeleton_greet(): Argument #2 ($times) must be between 1 and 100
string times: TypeError: korvel_skeleton_greet(): Argument #2 ($times) must be of type int, string given
