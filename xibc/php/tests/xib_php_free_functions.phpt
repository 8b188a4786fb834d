--TEST--
createGUID, isValidGUID, vercmp and the shared string lists
--EXTENSIONS--
xib_php
--FILE--
<?php
$g = createguid();
var_dump(isvalidguid($g), createguid() !== $g, isvalidguid("not a guid"), isvalidguid(""));
var_dump(vercmp("1.0", "1.0"), vercmp("1.0", "1.1") < 0, vercmp("2.0", "1.9") > 0);
$list = new_xib_stringsharedlist();
xib_stringsharedlist_push_back($list, "first");
xib_stringsharedlist_push_back($list, 7);
// A modifiable list is accepted where a read-only one is expected.
var_dump(xib_stringsharedreadonlylist_size($list), xib_stringsharedreadonlylist_at($list, 1));
var_dump(xib_stringsharedreadonlylist_isempty(new_xib_stringsharedreadonlylist()));
foreach ([-1, 2] as $i) {
    try {
        xib_stringsharedreadonlylist_at($list, $i);
    } catch (Exception $e) {
        echo get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}
try {
    xib_stringsharedlist_push_back(new_xib_stringsharedreadonlylist(), "x");
} catch (TypeError $e) {
    echo $e->getMessage(), "\n";
}
xib_stringsharedlist_clear($list);
var_dump(xib_stringsharedreadonlylist_size($list));
?>
--EXPECT--
bool(true)
bool(true)
bool(false)
bool(false)
int(0)
bool(true)
bool(true)
int(2)
string(1) "7"
bool(true)
Exception (0): shared list index out of range
Exception (0): shared list index out of range
Type error in argument 1 of Xib_StringSharedList_push_back. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_std__string_t
int(0)
