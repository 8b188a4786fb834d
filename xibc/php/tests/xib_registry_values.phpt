--TEST--
Registry values: tags and tag lists, properties and property sets, usage counters and their set, resource references and their list, 64-bit results, the backup archive's options
--EXTENSIONS--
xib_php
--FILE--
<?php
function show($what, $call) {
    try {
        $r = $call();
        echo "$what: ", is_resource($r) ? get_resource_type($r) : var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}

echo "-- tags\n";
$t = new_xib_registry_tag("name", "value");
$e = new_xib_registry_tag();
$c = new_xib_registry_tag($t);
xib_registry_tag_first_set($c, "changed");
var_dump(xib_registry_tag_first_get($t), xib_registry_tag_second_get($t), xib_registry_tag_first_get($e),
         xib_registry_tag_first_get($c));
show('tag (int, int)', fn() => new_xib_registry_tag(1, 2));
show('tag (null)', fn() => new_xib_registry_tag(null));

$list = new_xib_registry_taglist(3);
var_dump(xib_registry_taglist_size($list), xib_registry_tag_first_get(xib_registry_taglist_get($list, 2)));
xib_registry_taglist_push($list, $t);
xib_registry_tag_first_set($t, "after push");
// A borrowed element changes the list; a popped copy does not.
xib_registry_tag_second_set(xib_registry_taglist_get($list, 0), "in list");
$last = xib_registry_taglist_pop($list);
xib_registry_tag_first_set($last, "popped copy");
var_dump(xib_registry_tag_first_get($last), xib_registry_taglist_size($list),
         xib_registry_tag_second_get(xib_registry_taglist_get($list, 0)));
xib_registry_taglist_set($list, 1, $t);
var_dump(xib_registry_tag_first_get(xib_registry_taglist_get($list, 1)));
$fresh = new_xib_registry_taglist();
var_dump(xib_registry_taglist_is_empty($fresh), xib_registry_taglist_capacity($fresh));
xib_registry_taglist_reserve($fresh, 5);
xib_registry_taglist_push($fresh, $t);
var_dump(xib_registry_taglist_is_empty($fresh), xib_registry_taglist_capacity($fresh), xib_registry_taglist_is_empty($list));
$cases = [
    'taglist("3")' => fn() => new_xib_registry_taglist("3"),
    'taglist(-1)' => fn() => new_xib_registry_taglist(-1),
    'taglist(2^40)' => fn() => new_xib_registry_taglist(1 << 40),
    'reserve(-1)' => fn() => xib_registry_taglist_reserve($list, -1),
    'get(-1)' => fn() => xib_registry_taglist_get($list, -1),
    'get(size)' => fn() => xib_registry_taglist_get($list, xib_registry_taglist_size($list)),
    'set(size)' => fn() => xib_registry_taglist_set($list, 3, $t),
    'pop empty' => fn() => xib_registry_taglist_pop(new_xib_registry_taglist()),
    'push null' => fn() => xib_registry_taglist_push($list, null),
    'push a property' => fn() => xib_registry_taglist_push($list, new_xib_registry_property("p")),
];
foreach ($cases as $what => $call) show($what, $call);

// An element PHP holds stays the list's element while the list keeps its storage; once the
// list moves or removes its elements the element reads as nothing, never as freed memory.
$grow = new_xib_registry_taglist();
xib_registry_taglist_reserve($grow, 2);
xib_registry_taglist_push($grow, $t);
$held = xib_registry_taglist_get($grow, 0);
xib_registry_taglist_push($grow, $e);
xib_registry_taglist_set($grow, 1, $t);
var_dump(xib_registry_tag_first_get($held));
$moves = [
    'push past capacity' => fn($l) => xib_registry_taglist_push($l, new_xib_registry_tag("a", "b")),
    'reserve more' => fn($l) => xib_registry_taglist_reserve($l, 100),
    'pop' => fn($l) => xib_registry_taglist_pop($l),
    'clear' => fn($l) => xib_registry_taglist_clear($l),
];
foreach ($moves as $what => $move) {
    $l = new_xib_registry_taglist(2);
    xib_registry_taglist_reserve($l, 2);
    $first = xib_registry_taglist_get($l, 0);
    $last = xib_registry_taglist_get($l, 1);
    $move($l);
    show("$what, then first_get", fn() => xib_registry_tag_first_get($first));
    show("$what, then set into it", fn() => xib_registry_tag_second_set($last, "x"));
    show("$what, then push it", fn() => xib_registry_taglist_push($l, $last));
    unset($l);
    show("$what, list gone, then first_get", fn() => xib_registry_tag_first_get($first));
}
$refs = new_xib_registry_resourcereferencelist(1);
$r0 = xib_registry_resourcereferencelist_get($refs, 0);
xib_registry_resourcereferencelist_clear($refs);
show('reference of a cleared list', fn() => xib_registry_resourcereference_getuid($r0));

echo "-- properties\n";
$p = new_xib_registry_property("color");
$same = xib_registry_property_setvalue($p, "red");
xib_registry_property_appendvalue($same, "green");
xib_registry_property_setvalue($p, 1, "blue");
xib_registry_property_setuuid($p, "u-1");
$shared = new_xib_registry_property($p);
xib_registry_property_appendvalue($shared, "black");
var_dump(swig_xib_php_get_newobject($same), xib_registry_property_getname($same), xib_registry_property_size($p),
         xib_registry_property_getvalue($p, 1), xib_registry_property_getvalue($p, 2), xib_registry_property_getuuid($p));
xib_registry_property_deletevalue($p, 0);
var_dump(xib_registry_property_getvalue($p, 0));
xib_registry_property_resetvalues($p);
var_dump(xib_registry_property_size($shared), xib_registry_property_getuuid($shared));
$empty = new_xib_registry_property();
$cases = [
    'property(null)' => fn() => new_xib_registry_property(null),
    'property(5)' => fn() => new_xib_registry_property(5),
    'property("")' => fn() => new_xib_registry_property(""),
    'getvalue(-1)' => fn() => xib_registry_property_getvalue($p, -1),
    'setvalue(p, 0, x) on no values' => fn() => xib_registry_property_setvalue($p, 0, "x"),
    'setvalue(p, "1", x)' => fn() => xib_registry_property_setvalue($p, "1", "x"),
    'deletevalue(7)' => fn() => xib_registry_property_deletevalue($p, 7),
    'getname of a default property' => fn() => xib_registry_property_getname($empty),
    'setvalue on a default property' => fn() => xib_registry_property_setvalue($empty, "x"),
    'copy of a default property, size' => fn() => xib_registry_property_size(new_xib_registry_property($empty)),
    'getname(tag)' => fn() => xib_registry_property_getname($t),
];
foreach ($cases as $what => $call) show($what, $call);

$set = new_xib_registry_propertyset();
std_propertyset_insert($set, $p);
std_propertyset_insert($set, new_xib_registry_property("size"));
$found = xib_registry_propertyset_getbyname($set, "color");
xib_registry_property_setvalue($found, "through the set");
var_dump(std_propertyset_size($set), xib_registry_property_getvalue($p, 0),
         xib_registry_propertyset_getbyname($set, "nope"), swig_xib_php_get_newobject($found));
// get and count find by name; get hands out a copy that shares the element's record.
$size = std_propertyset_get($set, new_xib_registry_property("size"));
xib_registry_property_setvalue($size, "XL");
var_dump(std_propertyset_count($set, new_xib_registry_property("color")), std_propertyset_count($set, new_xib_registry_property("nope")),
         xib_registry_property_getname($size), swig_xib_php_get_newobject($size),
         xib_registry_property_getvalue(xib_registry_propertyset_getbyname($set, "size"), 0));
$cases = [
    'get missing' => fn() => std_propertyset_get($set, new_xib_registry_property("nope")),
    'get a default property' => fn() => std_propertyset_get($set, $empty),
    'count a default property' => fn() => std_propertyset_count($set, $empty),
    'count(a tag)' => fn() => std_propertyset_count($set, $t),
    'get(null)' => fn() => std_propertyset_get($set, null),
];
foreach ($cases as $what => $call) show($what, $call);
show('insert a default property', fn() => std_propertyset_insert($set, $empty));
show('getbyname of a set holding one', function () use ($empty) {
    $s = new_xib_registry_propertyset();
    std_propertyset_insert($s, $empty);
    return xib_registry_propertyset_getbyname($s, "x");
});
// The borrowed element keeps its set alive; clearing the set detaches it.
unset($set);
var_dump(xib_registry_property_getname($found));
$set = new_xib_registry_propertyset();
std_propertyset_insert($set, new_xib_registry_property("a"));
$a = xib_registry_propertyset_getbyname($set, "a");
std_propertyset_insert($set, new_xib_registry_property("b"));
var_dump(xib_registry_property_getname($a));
std_propertyset_clear($set);
show('property of a cleared set', fn() => xib_registry_property_getname($a));

echo "-- usage counters\n";
$disk = new_xib_registry_usagecounter("disk", "MB");
xib_registry_usagecounter_setvalue($disk, 12);
$copy = new_xib_registry_usagecounter($disk);
xib_registry_usagecounter_setvalue($copy, 99);
var_dump(xib_registry_usagecounter_getname($disk), xib_registry_usagecounter_getunit($disk),
         xib_registry_usagecounter_getvalue($disk), xib_registry_usagecounter_getvalue($copy));
foreach ([0, -5, 2147483647, 2147483648, "2147483648", -2147483648, -2147483649, PHP_INT_MAX] as $limit) {
    xib_registry_usagecounter_setlimit($disk, $limit);
    echo "limit ", var_export($limit, true), " -> ", var_export(xib_registry_usagecounter_getlimit($disk), true), "\n";
}
$counters = new_xib_registry_usagecounterset();
xib_registry_usagecounterset_insert($counters, $disk);
xib_registry_usagecounterset_insert($counters, $copy);
xib_registry_usagecounterset_insert($counters, new_xib_registry_usagecounter("mail", "boxes"));
$got = xib_registry_usagecounterset_get($counters, new_xib_registry_usagecounter("disk", "other unit"));
xib_registry_usagecounter_setvalue($got, 7);
var_dump(xib_registry_usagecounterset_size($counters), xib_registry_usagecounter_getvalue($got),
         xib_registry_usagecounter_getunit($got),
         xib_registry_usagecounterset_count($counters, new_xib_registry_usagecounter("cpu", "s")));
$cases = [
    'set get missing' => fn() => xib_registry_usagecounterset_get($counters, new_xib_registry_usagecounter("cpu", "s")),
    'set get a tag' => fn() => xib_registry_usagecounterset_get($counters, $t),
    'counter(null)' => fn() => new_xib_registry_usagecounter(null),
    'counter()' => fn() => new_xib_registry_usagecounter(),
    'setvalue(2^33)' => fn() => xib_registry_usagecounter_setvalue($disk, 1 << 33),
];
foreach ($cases as $what => $call) show($what, $call);
xib_registry_usagecounterset_clear($counters);
var_dump(xib_registry_usagecounterset_isempty($counters));

echo "-- resource references\n";
$ref = new_xib_registry_resourcereference("uid-1", "database");
$plain = new_xib_registry_resourcereference();
xib_registry_resourcereference_setrequirementid($ref, "db");
xib_registry_resourcereference_setbranch($ref, "main");
var_dump(xib_registry_resourcereference_getuid($ref), xib_registry_resourcereference_gettype($ref),
         xib_registry_resourcereference_getrequirementid($ref), xib_registry_resourcereference_getbranch($ref),
         xib_registry_resourcereference_isunique($ref), xib_registry_resourcereference_getuid($plain));
xib_registry_resourcereference_setunique($ref, "subscription");
var_dump(xib_registry_resourcereference_isunique($ref), xib_registry_resourcereference_getuniquenessscope($ref));
$refs = new_xib_registry_resourcereferencelist(2);
xib_registry_resourcereferencelist_push($refs, $ref);
// Copies of a reference share its record.
xib_registry_resourcereference_setbranch(xib_registry_resourcereferencelist_get($refs, 2), "other");
var_dump(xib_registry_resourcereferencelist_size($refs), xib_registry_resourcereference_getbranch($ref),
         xib_registry_resourcereference_gettype(xib_registry_resourcereferencelist_get($refs, 0)));
show('reference(null)', fn() => new_xib_registry_resourcereference(null));
show('reference(1, 2)', fn() => new_xib_registry_resourcereference(1, 2));
show('list get(3)', fn() => xib_registry_resourcereferencelist_get($refs, 3));
$few = new_xib_registry_resourcereferencelist();
var_dump(xib_registry_resourcereferencelist_is_empty($few), xib_registry_resourcereferencelist_capacity($few));
xib_registry_resourcereferencelist_reserve($few, 4);
xib_registry_resourcereferencelist_push($few, $plain);
xib_registry_resourcereferencelist_set($few, 0, $ref);
var_dump(xib_registry_resourcereferencelist_capacity($few), xib_registry_resourcereferencelist_is_empty($few),
         xib_registry_resourcereference_getuid(xib_registry_resourcereferencelist_get($few, 0)));
$popped = xib_registry_resourcereferencelist_pop($few);
var_dump(xib_registry_resourcereference_getuid($popped), xib_registry_resourcereferencelist_is_empty($few));
$cases = [
    'pop empty' => fn() => xib_registry_resourcereferencelist_pop($few),
    'set(0) on empty' => fn() => xib_registry_resourcereferencelist_set($few, 0, $ref),
    'set(0, a tag)' => fn() => xib_registry_resourcereferencelist_set($refs, 0, $t),
    'reserve(-1)' => fn() => xib_registry_resourcereferencelist_reserve($few, -1),
];
foreach ($cases as $what => $call) show($what, $call);

echo "-- package lists\n";
$packages = new_xib_registry_packagelist();
var_dump(xib_registry_packagereadonlylist_size($packages), xib_registry_packagereadonlylist_isempty($packages));
show('at(-1)', fn() => xib_registry_packagereadonlylist_at($packages, -1));
show('at(0)', fn() => xib_registry_packagereadonlylist_at(new_xib_registry_packagereadonlylist(), 0));
show('push_back(null)', fn() => xib_registry_packagelist_push_back($packages, null));
show('push_back on a read-only list', fn() => xib_registry_packagelist_push_back(new_xib_registry_packagereadonlylist(), null));
xib_registry_packagelist_clear($packages);
var_dump(xib_registry_packagereadonlylist_isempty($packages));
show('clear a read-only list', fn() => xib_registry_packagelist_clear(new_xib_registry_packagereadonlylist()));

echo "-- backup archive options\n";
var_dump(xib_registry_backuparchive_opt_none_get(), xib_registry_backuparchive_opt_with_package_config_get());
xib_registry_backuparchive_opt_none_set(1);
xib_registry_backuparchive_opt_with_package_config_set("3");
var_dump(xib_registry_backuparchive_opt_none_get(), xib_registry_backuparchive_opt_with_package_config_get());
show('opt_none_set(2^40)', fn() => xib_registry_backuparchive_opt_none_set(1 << 40));
show('opt_none_get(1)', fn() => xib_registry_backuparchive_opt_none_get(1));
?>
--EXPECT--
-- tags
string(4) "name"
string(5) "value"
string(0) ""
string(7) "changed"
tag (int, int): TypeError (0): No matching function for overloaded 'new_Xib_Registry_Tag'
tag (null): TypeError (0): Type error in argument 1 of new_Xib_Registry_Tag. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
int(3)
string(0) ""
string(11) "popped copy"
int(3)
string(7) "in list"
string(10) "after push"
bool(true)
int(0)
bool(false)
int(5)
bool(false)
taglist("3"): TypeError (0): No matching function for overloaded 'new_Xib_Registry_TagList'
taglist(-1): Exception (0): vector size must be between 0 and 178956970
taglist(2^40): Exception (0): vector size must be between 0 and 178956970
reserve(-1): Exception (0): vector size must be between 0 and 178956970
get(-1): Exception (0): vector index out of range
get(size): Exception (0): vector index out of range
set(size): Exception (0): vector index out of range
pop empty: Exception (0): pop from empty vector
push null: TypeError (0): Type error in argument 2 of Xib_Registry_TagList_push. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
push a property: TypeError (0): Type error in argument 2 of Xib_Registry_TagList_push. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
string(10) "after push"
push past capacity, then first_get: TypeError (0): this pointer is NULL
push past capacity, then set into it: TypeError (0): this pointer is NULL
push past capacity, then push it: TypeError (0): Type error in argument 2 of Xib_Registry_TagList_push. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
push past capacity, list gone, then first_get: TypeError (0): this pointer is NULL
reserve more, then first_get: TypeError (0): this pointer is NULL
reserve more, then set into it: TypeError (0): this pointer is NULL
reserve more, then push it: TypeError (0): Type error in argument 2 of Xib_Registry_TagList_push. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
reserve more, list gone, then first_get: TypeError (0): this pointer is NULL
pop, then first_get: TypeError (0): this pointer is NULL
pop, then set into it: TypeError (0): this pointer is NULL
pop, then push it: TypeError (0): Type error in argument 2 of Xib_Registry_TagList_push. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
pop, list gone, then first_get: TypeError (0): this pointer is NULL
clear, then first_get: TypeError (0): this pointer is NULL
clear, then set into it: TypeError (0): this pointer is NULL
clear, then push it: TypeError (0): Type error in argument 2 of Xib_Registry_TagList_push. Expected SWIGTYPE_p_std__pairT_std__string_std__string_t
clear, list gone, then first_get: TypeError (0): this pointer is NULL
reference of a cleared list: TypeError (0): this pointer is NULL
-- properties
int(0)
string(5) "color"
int(3)
string(4) "blue"
string(5) "black"
string(3) "u-1"
string(4) "blue"
int(0)
string(3) "u-1"
property(null): TypeError (0): Type error in argument 1 of new_Xib_Registry_Property. Expected SWIGTYPE_p_Xib__Registry__Property
property(5): TypeError (0): No matching function for overloaded 'new_Xib_Registry_Property'
property(""): Exception (0): Property name could not be empty
getvalue(-1): Exception (0): invalid vector<T> subscript
setvalue(p, 0, x) on no values: Exception (0): invalid vector<T> subscript
setvalue(p, "1", x): TypeError (0): No matching function for overloaded 'Xib_Registry_Property_setValue'
deletevalue(7): Exception (0): invalid vector<T> subscript
getname of a default property: Exception (0): Property has no record
setvalue on a default property: Exception (0): Property has no record
copy of a default property, size: Exception (0): Property has no record
getname(tag): TypeError (0): Type error in argument 1 of Xib_Registry_Property_getName. Expected SWIGTYPE_p_Xib__Registry__Property
int(2)
string(15) "through the set"
NULL
int(0)
int(1)
int(0)
string(4) "size"
int(1)
string(2) "XL"
get missing: Exception (0): object not found in set
get a default property: Exception (0): Property has no record
count a default property: Exception (0): Property has no record
count(a tag): TypeError (0): Type error in argument 2 of std_PropertySet_count. Expected SWIGTYPE_p_Xib__Registry__Property
get(null): TypeError (0): Type error in argument 2 of std_PropertySet_get. Expected SWIGTYPE_p_Xib__Registry__Property
insert a default property: Exception (0): Property has no record
getbyname of a set holding one: Exception (0): Property has no record
string(5) "color"
string(1) "a"
property of a cleared set: TypeError (0): this pointer is NULL
-- usage counters
string(4) "disk"
string(2) "MB"
int(12)
int(99)
limit 0 -> 0
limit -5 -> -5
limit 2147483647 -> 2147483647
limit 2147483648 -> '2147483648'
limit '2147483648' -> '2147483648'
limit -2147483648 -> -2147483648
limit -2147483649 -> '-2147483649'
limit 9223372036854775807 -> '9223372036854775807'
int(2)
int(7)
string(2) "MB"
int(0)
set get missing: Exception (0): object not found in set
set get a tag: TypeError (0): Type error in argument 2 of Xib_Registry_UsageCounterSet_get. Expected SWIGTYPE_p_Xib__Registry__UsageCounter
counter(null): TypeError (0): Type error in argument 1 of new_Xib_Registry_UsageCounter. Expected SWIGTYPE_p_Xib__Registry__UsageCounter
counter(): TypeError (0): No matching function for overloaded 'new_Xib_Registry_UsageCounter'
setvalue(2^33): ValueError (0): Xib_Registry_UsageCounter_setValue(): Argument #2 must be between -2147483648 and 4294967295
bool(true)
-- resource references
string(5) "uid-1"
string(8) "database"
string(2) "db"
string(4) "main"
bool(false)
string(0) ""
bool(true)
string(12) "subscription"
int(3)
string(5) "other"
string(0) ""
reference(null): TypeError (0): Type error in argument 1 of new_Xib_Registry_ResourceReference. Expected SWIGTYPE_p_ResourceLinkDBOSP
reference(1, 2): TypeError (0): No matching function for overloaded 'new_Xib_Registry_ResourceReference'
list get(3): Exception (0): vector index out of range
bool(true)
int(0)
int(4)
bool(false)
string(5) "uid-1"
string(5) "uid-1"
bool(true)
pop empty: Exception (0): pop from empty vector
set(0) on empty: Exception (0): vector index out of range
set(0, a tag): TypeError (0): Type error in argument 3 of Xib_Registry_ResourceReferenceList_set. Expected SWIGTYPE_p_Xib__Registry__ResourceReference
reserve(-1): Exception (0): vector size must be between 0 and 178956970
-- package lists
int(0)
bool(true)
at(-1): Exception (0): shared list index out of range
at(0): Exception (0): shared list index out of range
push_back(null): TypeError (0): Type error in argument 2 of Xib_Registry_PackageList_push_back. Expected SWIGTYPE_p_Xib__Registry__Package
push_back on a read-only list: TypeError (0): Type error in argument 1 of Xib_Registry_PackageList_push_back. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Registry__Package_t
bool(true)
clear a read-only list: TypeError (0): Type error in argument 1 of Xib_Registry_PackageList_clear. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Registry__Package_t
-- backup archive options
int(0)
int(1)
int(1)
int(3)
opt_none_set(2^40): ValueError (0): Xib_Registry_BackupArchive_opt_none_set(): Argument #1 must be between -2147483648 and 4294967295
opt_none_get(1): ArgumentCountError (0): xib_registry_backuparchive_opt_none_get() expects exactly 0 arguments, 1 given
