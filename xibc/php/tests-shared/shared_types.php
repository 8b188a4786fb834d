<?php
// Two modules built by the binding run time in one process: xib_php and the test extension
// korvel_skeleton, loaded in the order the command line gives. They share one ring of type
// tables, found through the constant "swig_runtime_data_type_pointer", so a resource either
// module makes is taken by the other wherever its type, or a type derived from it, is
// expected. Prints "ok" and exits 0, or names each failed check on standard error and exits 1.
$failures = 0;
function check(string $what, $got, $expected): void {
    global $failures;
    if ($got !== $expected) {
        $failures++;
        fwrite(STDERR, "$what: got " . var_export($got, true) . ", expected " . var_export($expected, true) . "\n");
    }
}
function refused(string $what, callable $call, string $class): void {
    try {
        $call();
        check($what, 'no exception', $class);
    } catch (Throwable $e) {
        check($what, get_class($e), $class);
    }
}

check('both modules loaded', extension_loaded('xib_php') && extension_loaded('korvel_skeleton'), true);
check('the shared table is published', defined('swig_runtime_data_type_pointer'), true);
check('as a non-zero address', is_int(swig_runtime_data_type_pointer) && swig_runtime_data_type_pointer !== 0, true);
check('a script cannot replace it', @define('swig_runtime_data_type_pointer', 1), false);

$cases = [
    // [what, made by, the value, the check]
    ['a list of words made by the skeleton, read by xib_php', function () {
        $words = korvel_skeleton_words(['alpha', 'beta', 'gamma']);
        check('its type', get_resource_type($words), '_p_std__vectorT_std__string_t');
        check('its size in xib_php', xib_stringvalues_size($words), 3);
        check('an element in xib_php', xib_stringvalues_get($words, 1), 'beta');
        xib_stringvalues_push($words, 'delta');
        check('changed by xib_php, read back', korvel_skeleton_join($words, '+'), 'alpha+beta+gamma+delta');
        // Owned by PHP: released here, deleted once (the sanitizers see a second delete).
        $copy = $words;
        unset($words);
        check('a shared value keeps it', xib_stringvalues_size($copy), 4);
    }],
    ['a list of words made by xib_php, read by the skeleton', function () {
        $words = new_xib_stringvalues();
        xib_stringvalues_push($words, 'one');
        xib_stringvalues_push($words, 'two');
        check('joined by the skeleton', korvel_skeleton_join($words), 'one,two');
        check('in a proxy object', korvel_skeleton_join((object)['_cPtr' => $words], ' '), 'one two');
    }],
    ['a derived type through the joined cast lists', function () {
        $list = new_xib_stringsharedlist();
        xib_stringsharedlist_push_back($list, 'x');
        check('a modifiable list is a list for the skeleton', korvel_skeleton_is_text_list($list), true);
        check('and for xib_php', xib_stringsharedreadonlylist_size($list), 1);
        check('a list of words is not', korvel_skeleton_is_text_list(korvel_skeleton_words([])), false);
        // The same answers by the names the resource types were registered under.
        check('by name: a modifiable list', korvel_skeleton_is_text_list_by_name($list), true);
        check('by name: a list of words', korvel_skeleton_is_text_list_by_name(korvel_skeleton_words([])), false);
        check('by name: settings', korvel_skeleton_is_text_list_by_name(new_xib_stringvalues()), false);
        check('by name: a file', korvel_skeleton_is_text_list_by_name(fopen('php://memory', 'r')), false);
        check('by name: not a resource', korvel_skeleton_is_text_list_by_name('x'), false);
    }],
    ['xib_php\'s borrowed library constant, read by the skeleton', function () {
        $ns = $GLOBALS['Xib::Meta::DNS::dnsNS'];
        check('its type', get_resource_type($ns), '_p_std__string');
        check('its text', korvel_skeleton_text($ns), 'http://xibpkg.org/ns/1/dns');
    }],
    ['types one module lacks are refused by it', function () {
        $numbers = korvel_skeleton_numbers([1, 2, 3]);
        check('its type', get_resource_type($numbers), '_p_std__vectorT_long_t');
        refused('xib_php refuses it', fn() => xib_stringvalues_size($numbers), 'TypeError');
        refused('the skeleton refuses xib_php\'s settings', fn() => korvel_skeleton_join(new_xib_stringsharedlist()), 'TypeError');
        refused('and a file', fn() => korvel_skeleton_join(fopen('php://memory', 'r')), 'TypeError');
        refused('and a number', fn() => korvel_skeleton_join(42), 'TypeError');
        $gone = korvel_skeleton_words(['a']);
        $alias = $gone;
        unset($gone, $alias);
    }],
];
foreach ($cases as [$what, $case]) {
    $before = $failures;
    $case();
    if ($failures !== $before) fwrite(STDERR, "  in: $what\n");
}
echo $failures === 0 ? "ok\n" : "$failures failed\n";
exit($failures === 0 ? 0 : 1);
