--TEST--
Shared string maps: read-only and modifiable handles on one container, keys, values and errors
--EXTENSIONS--
xib_php
--FILE--
<?php
$ro = new_xib_controller_stringreadonlymap();
$m = new_xib_controller_stringmap($ro);      // shares $ro's container
var_dump(xib_controller_stringreadonlymap_isempty($ro));
$r = xib_controller_stringmap_insert($m, "b", "two");
xib_controller_stringmap_insert($m, "a", "one\0x");
var_dump(get_resource_type($r));
var_dump(xib_controller_stringreadonlymap_size($ro), xib_controller_stringreadonlymap_size($m));
var_dump(xib_controller_stringreadonlymap_getvalue($ro, "a") === "one\0x");
$keys = xib_controller_stringreadonlymap_getkeys($ro);
var_dump(xib_stringvalues_get($keys, 0), xib_stringvalues_get($keys, 1));
$list = xib_controller_stringreadonlymap_asunorderedlist($ro);
var_dump(xib_stringsharedreadonlylist_at($list, 0));
xib_controller_stringmap_setvalue($m, "b", "deux");
var_dump(xib_controller_stringreadonlymap_getvalue($ro, "b"), xib_stringsharedreadonlylist_at($list, 0));
xib_controller_stringmap_erase($m, "a");
xib_controller_stringmap_erase($m, "never there");
var_dump(xib_controller_stringreadonlymap_haskey($ro, "a"), xib_controller_stringreadonlymap_haskey($ro, "b"));
xib_controller_stringmap_insert($m, "7", "seven");
var_dump(xib_controller_stringreadonlymap_getvalue($ro, 7));
$cases = [
    'missing key'   => fn() => xib_controller_stringreadonlymap_getvalue($ro, "zz"),
    'set missing'   => fn() => xib_controller_stringmap_setvalue($m, "zz", "v"),
    'integer key'   => fn() => xib_controller_stringmap_insert($m, 1, "v"),
    'null pair'     => fn() => xib_controller_stringmap_insert($m, null),
    'null map'      => fn() => new_xib_controller_stringmap(null),
    'string map'    => fn() => new_xib_controller_stringmap("x"),
    'ro as mutable' => fn() => xib_controller_stringmap_erase($ro, "b"),
];
foreach ($cases as $what => $call) {
    try {
        $x = $call();
        echo "$what: ", var_export($x, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}
?>
--EXPECTF--
bool(true)
string(%d) "_p_std__pairT_Xib__Util__SharedMapT_std__string_std__string_t__underlying_cont_t__iterator_bool_t"
int(2)
int(2)
bool(true)
string(1) "a"
string(1) "b"
string(3) "two"
string(4) "deux"
string(3) "two"
bool(false)
bool(true)
string(5) "seven"
missing key: Exception (0): Cannot find value for the key "zz"
set missing: Exception (0): no value for given key found in shared map
integer key: TypeError (0): No matching function for overloaded 'Xib_Controller_StringMap_insert'
null pair: TypeError (0): Type error in argument 2 of Xib_Controller_StringMap_insert. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
null map: TypeError (0): Type error in argument 1 of new_Xib_Controller_StringMap. Expected SWIGTYPE_p_Xib__Util__SharedMapT_std__string_std__string_t
string map: TypeError (0): No matching function for overloaded 'new_Xib_Controller_StringMap'
ro as mutable: TypeError (0): Type error in argument 1 of Xib_Controller_StringMap_erase. Expected SWIGTYPE_p_Xib__Util__SharedModifiableMapT_std__string_std__string_t
