--TEST--
Wrapper arguments: a conversion that fails (an engine error, a throwing error handler or __toString) in any argument position ends the call before the native operation; the object is unchanged
--EXTENSIONS--
xib_php
--FILE--
<?php
class Throws { function __toString(): string { throw new RuntimeException("toString threw"); } }
class Text { function __toString(): string { return "converted"; } }

$warnings = [];
function show($what, $call, $dump) {
    $GLOBALS['warnings'] = [];
    try {
        $r = $call();
        echo "$what: returned ", var_export($r, true);
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), ": ", $e->getMessage();
    }
    foreach ($GLOBALS['warnings'] as $w) echo " (warning: $w)";
    echo " | ", $dump(), "\n";
}

function vec() { $v = new_xib_stringvalues(); xib_stringvalues_push($v, "a"); xib_stringvalues_push($v, "b"); return $v; }
function vdump($v) { $o = []; for ($i = 0; $i < xib_stringvalues_size($v); $i++) $o[] = xib_stringvalues_get($v, $i); return implode(",", $o); }
function map() { $m = new_xib_controller_stringmap(); xib_controller_stringmap_insert($m, "k", "v"); return $m; }
function mdump($m) { $k = xib_controller_stringreadonlymap_getkeys($m); $o = [];
    for ($i = 0; $i < xib_stringvalues_size($k); $i++) { $key = xib_stringvalues_get($k, $i); $o[] = "$key=" . xib_controller_stringreadonlymap_getvalue($m, $key); }
    return implode(",", $o); }
function list_() { $l = new_xib_stringsharedlist(); xib_stringsharedlist_push_back($l, "x"); return $l; }
function ldump($l) { $o = []; for ($i = 0; $i < xib_stringsharedreadonlylist_size($l); $i++) $o[] = xib_stringsharedreadonlylist_at($l, $i); return implode(",", $o); }

// Values that fail as a string, as an integer, or both.
$bad = [
    'stdClass'        => new stdClass,
    'throwing object' => new Throws,
    'array'           => [1],
];
$targets = [
    // wrapper, object maker, dumper, arguments with the slot to fill (null marks it)
    ['xib_stringvalues_set #2',   'vec',   'vdump', fn($o, $x) => xib_stringvalues_set($o, $x, "new")],
    ['xib_stringvalues_set #3',   'vec',   'vdump', fn($o, $x) => xib_stringvalues_set($o, 0, $x)],
    ['xib_stringvalues_push #2',  'vec',   'vdump', fn($o, $x) => xib_stringvalues_push($o, $x)],
    ['xib_stringvalues_get #2',   'vec',   'vdump', fn($o, $x) => xib_stringvalues_get($o, $x)],
    ['xib_stringvalues_reserve #2', 'vec', 'vdump', fn($o, $x) => xib_stringvalues_reserve($o, $x)],
    ['stringmap_setvalue #2',     'map',   'mdump', fn($o, $x) => xib_controller_stringmap_setvalue($o, $x, "new")],
    ['stringmap_setvalue #3',     'map',   'mdump', fn($o, $x) => xib_controller_stringmap_setvalue($o, "k", $x)],
    ['stringmap_erase #2',        'map',   'mdump', fn($o, $x) => xib_controller_stringmap_erase($o, $x)],
    ['stringsharedlist_push_back #2', 'list_', 'ldump', fn($o, $x) => xib_stringsharedlist_push_back($o, $x)],
];

foreach ([false, true] as $throwingHandler) {
    echo $throwingHandler ? "-- with an error handler that throws\n" : "-- with an error handler that records\n";
    if ($throwingHandler) {
        set_error_handler(function ($no, $str) { throw new ErrorException($str, 0, $no); });
    } else {
        set_error_handler(function ($no, $str) { $GLOBALS['warnings'][] = $str; return true; });
    }
    foreach ($targets as [$name, $make, $dump, $call]) {
        foreach ($bad as $what => $value) {
            $o = $make();
            show("$name $what", fn() => $call($o, $value), fn() => $dump($o));
        }
    }
    restore_error_handler();
}

// A wrong self stays a TypeError, raised before the other arguments are converted.
$converted = 0;
class Counts { function __toString(): string { $GLOBALS['converted']++; return "c"; } }
show('wrong self', fn() => xib_stringvalues_set(new_xib_optstring(), 0, new Counts), fn() => "conversions $converted");
// A __toString that works is taken.
$v = vec();
show('stringable', fn() => xib_stringvalues_set($v, 1, new Text), fn() => vdump($v));
?>
--EXPECT--
-- with an error handler that records
xib_stringvalues_set #2 stdClass: returned NULL (warning: Object of class stdClass could not be converted to int) | a,new
xib_stringvalues_set #2 throwing object: returned NULL (warning: Object of class Throws could not be converted to int) | a,new
xib_stringvalues_set #2 array: returned NULL | a,new
xib_stringvalues_set #3 stdClass: Error: Object of class stdClass could not be converted to string | a,b
xib_stringvalues_set #3 throwing object: RuntimeException: toString threw | a,b
xib_stringvalues_set #3 array: returned NULL (warning: Array to string conversion) | Array,b
xib_stringvalues_push #2 stdClass: Error: Object of class stdClass could not be converted to string | a,b
xib_stringvalues_push #2 throwing object: RuntimeException: toString threw | a,b
xib_stringvalues_push #2 array: returned NULL (warning: Array to string conversion) | a,b,Array
xib_stringvalues_get #2 stdClass: returned 'b' (warning: Object of class stdClass could not be converted to int) | a,b
xib_stringvalues_get #2 throwing object: returned 'b' (warning: Object of class Throws could not be converted to int) | a,b
xib_stringvalues_get #2 array: returned 'b' | a,b
xib_stringvalues_reserve #2 stdClass: returned NULL (warning: Object of class stdClass could not be converted to int) | a,b
xib_stringvalues_reserve #2 throwing object: returned NULL (warning: Object of class Throws could not be converted to int) | a,b
xib_stringvalues_reserve #2 array: returned NULL | a,b
stringmap_setvalue #2 stdClass: Error: Object of class stdClass could not be converted to string | k=v
stringmap_setvalue #2 throwing object: RuntimeException: toString threw | k=v
stringmap_setvalue #2 array: Exception: no value for given key found in shared map (warning: Array to string conversion) | k=v
stringmap_setvalue #3 stdClass: Error: Object of class stdClass could not be converted to string | k=v
stringmap_setvalue #3 throwing object: RuntimeException: toString threw | k=v
stringmap_setvalue #3 array: returned NULL (warning: Array to string conversion) | k=Array
stringmap_erase #2 stdClass: Error: Object of class stdClass could not be converted to string | k=v
stringmap_erase #2 throwing object: RuntimeException: toString threw | k=v
stringmap_erase #2 array: returned NULL (warning: Array to string conversion) | k=v
stringsharedlist_push_back #2 stdClass: Error: Object of class stdClass could not be converted to string | x
stringsharedlist_push_back #2 throwing object: RuntimeException: toString threw | x
stringsharedlist_push_back #2 array: returned NULL (warning: Array to string conversion) | x,Array
-- with an error handler that throws
xib_stringvalues_set #2 stdClass: ErrorException: Object of class stdClass could not be converted to int | a,b
xib_stringvalues_set #2 throwing object: ErrorException: Object of class Throws could not be converted to int | a,b
xib_stringvalues_set #2 array: returned NULL | a,new
xib_stringvalues_set #3 stdClass: Error: Object of class stdClass could not be converted to string | a,b
xib_stringvalues_set #3 throwing object: RuntimeException: toString threw | a,b
xib_stringvalues_set #3 array: ErrorException: Array to string conversion | a,b
xib_stringvalues_push #2 stdClass: Error: Object of class stdClass could not be converted to string | a,b
xib_stringvalues_push #2 throwing object: RuntimeException: toString threw | a,b
xib_stringvalues_push #2 array: ErrorException: Array to string conversion | a,b
xib_stringvalues_get #2 stdClass: ErrorException: Object of class stdClass could not be converted to int | a,b
xib_stringvalues_get #2 throwing object: ErrorException: Object of class Throws could not be converted to int | a,b
xib_stringvalues_get #2 array: returned 'b' | a,b
xib_stringvalues_reserve #2 stdClass: ErrorException: Object of class stdClass could not be converted to int | a,b
xib_stringvalues_reserve #2 throwing object: ErrorException: Object of class Throws could not be converted to int | a,b
xib_stringvalues_reserve #2 array: returned NULL | a,b
stringmap_setvalue #2 stdClass: Error: Object of class stdClass could not be converted to string | k=v
stringmap_setvalue #2 throwing object: RuntimeException: toString threw | k=v
stringmap_setvalue #2 array: ErrorException: Array to string conversion | k=v
stringmap_setvalue #3 stdClass: Error: Object of class stdClass could not be converted to string | k=v
stringmap_setvalue #3 throwing object: RuntimeException: toString threw | k=v
stringmap_setvalue #3 array: ErrorException: Array to string conversion | k=v
stringmap_erase #2 stdClass: Error: Object of class stdClass could not be converted to string | k=v
stringmap_erase #2 throwing object: RuntimeException: toString threw | k=v
stringmap_erase #2 array: ErrorException: Array to string conversion | k=v
stringsharedlist_push_back #2 stdClass: Error: Object of class stdClass could not be converted to string | x
stringsharedlist_push_back #2 throwing object: RuntimeException: toString threw | x
stringsharedlist_push_back #2 array: ErrorException: Array to string conversion | x
wrong self: TypeError: Type error in argument 1 of Xib_StringValues_set. Expected SWIGTYPE_p_std__vectorT_std__string_t | conversions 0
stringable: returned NULL | a,converted
