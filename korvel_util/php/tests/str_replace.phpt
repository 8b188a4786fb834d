--TEST--
korvel_str_replace: one pass, longest match first, binary-safe; bad pairs end in an Error
--EXTENSIONS--
korvel_util
--FILE--
<?php
$cases = [
    ['b', 'xy', 'abcb', 'axycxy'],
    ['a', 'aa', 'aa', 'aaaa'],
    ['', 'x', 'abc', 'abc'],
    ['a', 'b', '', ''],
    [[5 => 'a', 7 => 'b'], [1 => 'B', 2 => 'A'], 'abba', 'BAAB'],
    [['', null, 'c'], ['x', 'y', 'z'], 'abc', 'abz'],
    [['a', 'ab', 'b'], ['1', '2', '3'], 'abacab', '21c2'],
    [['a', 'ab', 'abc'], ['1', '2', '3'], 'abxabcab', '2x32'],
    [['x', 'x'], ['first', 'second'], 'axa', 'afirsta'],
    [[1, 2.5, true], ['one', 'two', 'yes'], '12.51', 'onetwoone'],
    ["a\0b", 'N', "xa\0bya\0", 'xNya' . "\0"],
    [["\0"], ['0'], "a\0\0b", 'a00b'],
    [['é', 'e'], ['E', 'X'], 'éteé', 'EtXE'],
];
foreach ($cases as $i => [$search, $replace, $subject, $want]) {
    $got = korvel_str_replace($search, $replace, $subject);
    if ($got !== $want) echo "case $i: ", json_encode(bin2hex($got)), ' instead of ', json_encode(bin2hex($want)), "\n";
}
echo "table done\n";

// Overlapping and prefix-sharing search strings give strtr's result.
mt_srand(57);
$bad = 0;
for ($round = 0; $round < 300; $round++) {
    $pairs = [];
    $n = mt_rand(1, 12);
    for ($k = 0; $k < $n; $k++) {
        $key = '';
        for ($l = mt_rand(1, 4); $l > 0; $l--) $key .= 'abc'[mt_rand(0, 2)];
        $pairs[$key] = '<' . $k . '>';
    }
    $subject = '';
    for ($l = mt_rand(0, 40); $l > 0; $l--) $subject .= "abcd\0"[mt_rand(0, 4)];
    $got = korvel_str_replace(array_keys($pairs), array_values($pairs), $subject);
    if ($got !== strtr($subject, $pairs)) {
        $bad++;
        if ($bad < 3) echo json_encode([$pairs, bin2hex($subject), $got, strtr($subject, $pairs)]), "\n";
    }
}
echo "strtr differs in $bad rounds\n";

$big = str_repeat('The quick brown fox jumps over the lazy dog. ', 5000);
var_dump(korvel_str_replace(['quick', 'lazy', 'dog'], ['slow', 'busy', 'cat'], $big)
    === strtr($big, ['quick' => 'slow', 'lazy' => 'busy', 'dog' => 'cat']));

foreach ([
    fn() => korvel_str_replace(['a', 'b'], ['x'], 'ab'),
    fn() => korvel_str_replace('a', ['x'], 'ab'),
    fn() => korvel_str_replace(['a'], 'x', 'ab'),
    fn() => korvel_str_replace(['a'], [new stdClass], 'ab'),
    fn() => korvel_str_replace(new stdClass, 'x', 'ab'),
    fn() => korvel_str_replace('a', 'b'),
] as $call) {
    try {
        var_dump($call());
    } catch (Throwable $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}

// An error handler that throws while an element is converted stops the call cleanly.
set_error_handler(function ($no, $text) { throw new RuntimeException("handler: $text"); });
try {
    korvel_str_replace([['nested']], ['x'], 'Array');
} catch (RuntimeException $e) {
    echo $e->getMessage(), "\n";
}
restore_error_handler();
var_dump(@korvel_str_replace([['nested']], ['x'], 'anArray'));
?>
--EXPECT--
table done
strtr differs in 0 rounds
bool(true)
Error: Wrong arguments to korvel_str_replace
Error: Wrong arguments to korvel_str_replace
Error: Wrong arguments to korvel_str_replace
Error: Object of class stdClass could not be converted to string
TypeError: korvel_str_replace(): Argument #1 ($search) must be of type array|string, stdClass given
ArgumentCountError: korvel_str_replace() expects exactly 3 arguments, 2 given
handler: Array to string conversion
string(3) "anx"
