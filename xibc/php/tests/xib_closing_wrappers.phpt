--TEST--
The last wrappers: hosting lists filled from PHP and handed through libxib, the optional URL mapping, counter maps, restored-resource lists, setting names, ASP.NET requirement views
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/hosting_proxies.inc';

function show($what, $call) {
    try {
        $r = $call();
        echo "$what: ", is_resource($r) ? get_resource_type($r) : (is_object($r) ? get_class($r) : var_export($r, true)), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}

echo "-- lists of value records: push order, copies out, bounds, wrong elements\n";
$kinds = [
    'issue' => [fn($i) => (function () use ($i) { $x = new_xib_hosting_issue(); xib_hosting_issue_issuecode_set($x, $i);
                    xib_hosting_issue_repairmessage_set($x, "fix $i"); return $x; })(),
                fn($x) => xib_hosting_issue_issuecode_get($x) . "/" . xib_hosting_issue_repairmessage_get($x),
                fn($x) => xib_hosting_issue_repairmessage_set($x, "changed")],
    'scriptingengine' => [fn($i) => (function () use ($i) { $x = new_xib_hosting_scriptingengine(); xib_hosting_scriptingengine_name_set($x, "php$i");
                    xib_hosting_scriptingengine_version_set($x, "8.$i"); return $x; })(),
                fn($x) => xib_hosting_scriptingengine_name_get($x) . "/" . xib_hosting_scriptingengine_version_get($x),
                fn($x) => xib_hosting_scriptingengine_name_set($x, "changed")],
    'urlmappingitem' => [fn($i) => (function () use ($i) { $x = new_xib_hosting_urlmappingitem(); xib_hosting_urlmappingitem_url_set($x, "/u$i");
                    xib_hosting_urlmappingitem_path_set($x, "p\0$i"); return $x; })(),
                fn($x) => xib_hosting_urlmappingitem_url_get($x) . "/" . strlen(xib_hosting_urlmappingitem_path_get($x)),
                fn($x) => xib_hosting_urlmappingitem_url_set($x, "changed")],
];
foreach ($kinds as $kind => [$make, $text, $change]) {
    $ro = "xib_hosting_{$kind}readonlylist";
    $mod = "xib_hosting_{$kind}list";
    $empty = ("new_$ro")();
    $list = ("new_$mod")();
    ("{$mod}_push_back")($list, $make(1));
    $second = $make(2);
    ("{$mod}_push_back")($list, $second);
    $change($second);                       // the list keeps its own copy
    $first = ("{$ro}_at")($list, 0);
    $change($first);                        // an element read out is a copy too
    echo "$kind: ", var_export(("{$ro}_isempty")($empty), true), " ", ("{$ro}_size")($empty), " | ",
         ("{$ro}_size")($list), " ", $text(("{$ro}_at")($list, 0)), " ", $text(("{$ro}_at")($list, 1)), " ",
         swig_xib_php_get_newobject($first), "\n";
    show("$kind at(0) of an empty list", fn() => ("{$ro}_at")($empty, 0));
    show("$kind at(-1)", fn() => ("{$ro}_at")($list, -1));
    show("$kind at(size)", fn() => ("{$ro}_at")($list, 2));
    show("$kind push_back(null)", fn() => ("{$mod}_push_back")($list, null));
    show("$kind push_back(a list)", fn() => ("{$mod}_push_back")($list, $list));
    show("$kind push_back(read-only list)", fn() => ("{$mod}_push_back")($empty, $make(3)));
    show("$kind new with an argument", fn() => ("new_$ro")(1));
    ("{$mod}_clear")($list);
    echo "$kind cleared: ", ("{$ro}_size")($list), " ", var_export(("{$ro}_isempty")($list), true), "\n";
}
show('issue list size of a scripting-engine list',
     fn() => xib_hosting_issuereadonlylist_size(new_xib_hosting_scriptingenginelist()));

echo "-- brokers and resources: shared pointers and plain PHP objects\n";
class Broker extends Xib_Hosting_ResourceBrokerAbstract {
    function __construct(public string $name) { parent::__construct(); }
    function resourceExists($id) { return $id === $this->name; }
}
class Factory extends Xib_Hosting_ResourceBrokerFactory {
    public $brokers;
    function getResourceBrokers($application) { return $this->brokers; }
}
class Dns extends Xib_Hosting_DNSRecordAbstract {
    function substitutedData() { return "data"; }
}
$brokers = new_xib_hosting_resourcebrokerlist();
xib_hosting_resourcebrokerlist_push_back($brokers, new Broker("b1"));    // nobody else holds it
$b2 = new Broker("b2");
xib_hosting_resourcebrokerlist_push_back($brokers, $b2->_cPtr);
$p = xib_hosting_resourcebrokerreadonlylist_at($brokers, 0);
xib_hosting_resourcebrokerlist_push_back($brokers, $p);                   // the shared-pointer form
var_dump(xib_hosting_resourcebrokerreadonlylist_size($brokers), get_resource_type($p), swig_xib_php_get_newobject($p));
gc_collect_cycles();
// libxib takes the list from a PHP factory; its copy counts the same brokers.
$f = new Factory();
$f->brokers = $brokers;
$got = xib_hosting_resourcebrokerfactory_getresourcebrokers($f->_cPtr, "app");
var_dump(xib_hosting_resourcebrokerreadonlylist_size($got));
unset($brokers, $got, $p);
$f->brokers = null;
gc_collect_cycles();
var_dump(xib_hosting_resourcebrokerabstract_resourceexists($b2->_cPtr, "b2"));   // not deleted with the lists
$f->brokers = new_xib_hosting_issuelist();
show('factory handing out an issue list', fn() => xib_hosting_resourcebrokerfactory_getresourcebrokers($f->_cPtr, "app"));
$cases = [
    'broker push_back(null)' => fn() => xib_hosting_resourcebrokerlist_push_back(new_xib_hosting_resourcebrokerlist(), null),
    'broker push_back(5)' => fn() => xib_hosting_resourcebrokerlist_push_back(new_xib_hosting_resourcebrokerlist(), 5),
    'broker push_back(a DNS record)' => fn() => xib_hosting_resourcebrokerlist_push_back(new_xib_hosting_resourcebrokerlist(), new Dns()),
    'broker push_back, one argument' => fn() => xib_hosting_resourcebrokerlist_push_back(new_xib_hosting_resourcebrokerlist()),
    'broker at(1) of an empty list' => fn() => xib_hosting_resourcebrokerreadonlylist_at(new_xib_hosting_resourcebrokerreadonlylist(), 1),
    'resource push_back(null)' => fn() => xib_hosting_resourcelist_push_back(new_xib_hosting_resourcelist(), null),
    'resource push_back(a broker)' => fn() => xib_hosting_resourcelist_push_back(new_xib_hosting_resourcelist(), $b2),
    'resource push_back into a read-only list' => fn() => xib_hosting_resourcelist_push_back(new_xib_hosting_resourcereadonlylist(), new Dns()),
];
foreach ($cases as $what => $call) show($what, $call);
$resources = new_xib_hosting_resourcelist();
xib_hosting_resourcelist_push_back($resources, new Dns());
$r = xib_hosting_resourcereadonlylist_at($resources, 0);
xib_hosting_resourcelist_push_back($resources, $r);
var_dump(xib_hosting_resourcereadonlylist_size($resources), get_resource_type($r),
         xib_hosting_resourcereadonlylist_isempty(new_xib_hosting_resourcereadonlylist()));
xib_hosting_resourcelist_clear($resources);
var_dump(xib_hosting_resourcereadonlylist_size($resources));

echo "-- an environment's engines and URL mapping, made in PHP, read back through libxib\n";
class Env extends Xib_Hosting_EnvironmentAbstract {
    public $engines;
    public $mapping;
    function scriptingEngines() { return $this->engines; }
    function urlMapping() { return $this->mapping; }
}
$env = new Env();
$env->engines = new_xib_hosting_scriptingenginelist();
$php = new_xib_hosting_scriptingengine();
xib_hosting_scriptingengine_name_set($php, "php");
xib_hosting_scriptingenginelist_push_back($env->engines, $php);
$engines = xib_hosting_environmentabstract_scriptingengines($env->_cPtr);
var_dump(xib_hosting_scriptingengine_name_get(xib_hosting_scriptingenginereadonlylist_at($engines, 0)));
$m = new_xib_hosting_urlmapping();
xib_hosting_urlmapping_host_set($m, "example.test");
$items = new_xib_hosting_urlmappingitemlist();
xib_hosting_urlmappingitemlist_push_back($items, new_xib_hosting_urlmappingitem());
xib_hosting_urlmapping_mappings_set($m, $items);
$env->mapping = new_xib_hosting_opturlmapping($m);
xib_hosting_urlmapping_host_set($m, "changed.test");       // the optional holds a copy
$opt = xib_hosting_environmentabstract_urlmapping($env->_cPtr);
$value = xib_hosting_opturlmapping_getvalue($opt);
var_dump(xib_hosting_opturlmapping_isinitialized($opt), xib_hosting_urlmapping_host_get($value),
         xib_hosting_urlmappingitemreadonlylist_size(xib_hosting_urlmapping_getmappings($value)));
$env->mapping = new_xib_hosting_opturlmapping();
var_dump(xib_hosting_opturlmapping_isinitialized(xib_hosting_environmentabstract_urlmapping($env->_cPtr)));
$env->engines = $items;
show('engines of the wrong list kind', fn() => xib_hosting_environmentabstract_scriptingengines($env->_cPtr));
$cases = [
    'getvalue of an empty optional' => fn() => xib_hosting_opturlmapping_getvalue(new_xib_hosting_opturlmapping()),
    'optional of null' => fn() => new_xib_hosting_opturlmapping(null),
    'optional of a string' => fn() => new_xib_hosting_opturlmapping("x"),
    'optional of two mappings' => fn() => new_xib_hosting_opturlmapping($m, $m),
    'isinitialized of a mapping' => fn() => xib_hosting_opturlmapping_isinitialized($m),
    'putfile on null' => fn() => xib_hosting_environmentabstract_putfile(null, "a", "b"),
    'putfile left to the interface' => fn() => xib_hosting_environmentabstract_putfile($env->_cPtr, "a", "b"),
];
foreach ($cases as $what => $call) show($what, $call);

echo "-- counters by name\n";
$xml = str_replace('<service id="site" class="web">',
    '<service id="site" class="web"><resources><resource id="disk" class="disk-space"/><resource id="mail" class="mailboxes"/></resources>',
    file_get_contents(__DIR__ . '/fixtures/APP-META.xml'));
$metaCounters = xib_meta_serviceinfo_counters(xib_meta_packageinfo_rootservice(new_xib_meta_packageinfo($xml)));
$disk = new_xib_controller_counter(xib_meta_counterlist_at($metaCounters, 0));
$mail = new_xib_controller_counter(xib_meta_counterlist_at($metaCounters, 1));
xib_controller_counter_setvalue($disk, "10");
xib_controller_counter_setvalue($mail, "3");
$ro = new_xib_controller_counterreadonlymap();
$map = new_xib_controller_countermap($ro);                // shares the container
xib_controller_countermap_insert($map, "mail", $mail);
xib_controller_countermap_insert($map, "disk", $disk);
$held = xib_controller_counterreadonlymap_getvalue($ro, "disk");
xib_controller_counter_setvalue($disk, "11");             // a handle: the map's counter changes too
$keys = xib_controller_counterreadonlymap_getkeys($ro);
var_dump(xib_controller_counterreadonlymap_size($ro), xib_stringvalues_get($keys, 0), xib_stringvalues_get($keys, 1),
         xib_controller_counter_getvalue($held), xib_controller_counterreadonlymap_haskey($ro, "mail"),
         xib_controller_counterreadonlylist_size(xib_controller_counterreadonlymap_asunorderedlist($ro)));
xib_controller_countermap_setvalue($map, "disk", $mail);
var_dump(xib_controller_counter_getvalue(xib_controller_counterreadonlymap_getvalue($ro, "disk")));
xib_controller_countermap_erase($map, "disk");
xib_controller_countermap_erase($map, "disk");            // absent: nothing happens
var_dump(xib_controller_counterreadonlymap_haskey($ro, "disk"), xib_controller_counter_getvalue($held),
         xib_controller_counterreadonlymap_isempty($ro));
$cases = [
    'getvalue of an erased key' => fn() => xib_controller_counterreadonlymap_getvalue($ro, "disk"),
    'setvalue of a missing key' => fn() => xib_controller_countermap_setvalue($map, "nope", $mail),
    'setvalue(null)' => fn() => xib_controller_countermap_setvalue($map, "mail", null),
    'insert with an integer key' => fn() => xib_controller_countermap_insert($map, 5, $mail),
    'insert(null pair)' => fn() => xib_controller_countermap_insert($map, null),
    'insert a string value' => fn() => xib_controller_countermap_insert($map, "x", "y"),
    'countermap(null)' => fn() => new_xib_controller_countermap(null),
    'countermap of a string map' => fn() => new_xib_controller_countermap(new_xib_controller_stringmap()),
    'countermap, two arguments' => fn() => new_xib_controller_countermap($ro, $ro),
    'readonly size of a string map' => fn() => xib_controller_counterreadonlymap_size(new_xib_controller_stringmap()),
];
foreach ($cases as $what => $call) show($what, $call);
var_dump(xib_controller_counterreadonlymap_size($ro));

echo "-- restored application resources, setting names and keys, ASP.NET views\n";
$restored = new_xib_provision_restoredapplicationresourcereadonlylist();
var_dump(xib_provision_restoredapplicationresourcereadonlylist_isempty($restored),
         xib_provision_restoredapplicationresourcereadonlylist_size($restored));
$p = getpackageinfo(__DIR__ . '/fixtures/APP-META.xml');
$meta = xib_controller_settingmetamap_getvalue(xib_meta_serviceinfo_settingsetmeta(xib_meta_packageinfo_rootservice($p)), "admin_name");
var_dump(xib_controller_settingmeta_name($meta, "de"), xib_controller_settingmeta_name($meta, "en"));
$settings = new_xib_controller_settingsharedmap();
$factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_meta_packageinfo_rootservice($p)));
xib_controller_settingsharedmap_insert($settings, "b", xib_controller_settingfactory_getsetting($factory, "admin_name"));
xib_controller_settingsharedmap_insert($settings, "a", xib_controller_settingfactory_getsetting($factory, "admin_email"));
$keys = xib_controller_settingreadonlymap_getkeys($settings);
var_dump(get_resource_type($keys), xib_stringvalues_get($keys, 0), xib_stringvalues_get($keys, 1));
// "a" now holds the name setting; "b" goes, a key never there is no error.
$settingId = fn($k) => xib_controller_settingmeta_id(xib_controller_setting_getmeta(xib_controller_settingreadonlymap_getvalue($settings, $k)));
xib_controller_settingsharedmap_setvalue($settings, "a", xib_controller_settingfactory_getsetting($factory, "admin_name"));
xib_controller_settingsharedmap_erase($settings, "b");
xib_controller_settingsharedmap_erase($settings, "never there");
var_dump(xib_controller_settingreadonlymap_size($settings), $settingId("a"), xib_controller_settingreadonlymap_haskey($settings, "b"));
$asp = str_replace('<php:version min="7.4"/>', '<asp:version xmlns:asp="' . aspnetns_get() . '">4.0</asp:version><php:version min="7.4"/>',
                   file_get_contents(__DIR__ . '/fixtures/APP-META.xml'));
$reqs = xib_meta_serviceinfo_requirements(xib_meta_packageinfo_rootservice(new_xib_meta_packageinfo($asp)));
$view = new_xib_meta_aspnetrequirementinfo(xib_meta_requirementinfolist_at($reqs, 2));   // after php and db
var_dump(get_resource_type($view), xib_meta_aspnetrequirementinfo_version($view));
$cases = [
    'restored list with an argument' => fn() => new_xib_provision_restoredapplicationresourcereadonlylist(1),
    'restored at(0)' => fn() => xib_provision_restoredapplicationresourcereadonlylist_at($restored, 0),
    'restored size of an issue list' => fn() => xib_provision_restoredapplicationresourcereadonlylist_size(new_xib_hosting_issuelist()),
    'applicationresource of null' => fn() => xib_provision_restoredapplicationresource_applicationresource_get(null),
    'name without a language' => fn() => xib_controller_settingmeta_name($meta),
    'name of a setting map' => fn() => xib_controller_settingmeta_name($settings, "de"),
    'getkeys of a string map' => fn() => xib_controller_settingreadonlymap_getkeys(new_xib_controller_stringmap()),
    'setting setvalue of a missing key' => fn() => xib_controller_settingsharedmap_setvalue($settings, "b", xib_controller_settingfactory_getsetting($factory, "admin_name")),
    'setting setvalue of a counter' => fn() => xib_controller_settingsharedmap_setvalue($settings, "a", $disk),
    'ASP.NET view of a PHP requirement' => fn() => new_xib_meta_aspnetrequirementinfo(xib_meta_requirementinfolist_at($reqs, 0)),
    'ASP.NET view of null' => fn() => new_xib_meta_aspnetrequirementinfo(null),
];
foreach ($cases as $what => $call) show($what, $call);

echo "-- an error handler that throws while an argument converts\n";
set_error_handler(function ($no, $text) { throw new ErrorException("handler: $text"); });
$cases = [
    'name, language an array' => fn() => xib_controller_settingmeta_name($meta, [1]),
    'erase, key an array' => fn() => xib_controller_countermap_erase($map, ["mail"]),
    'putfile, text an array' => fn() => xib_hosting_environmentabstract_putfile($env->_cPtr, [1], "b"),
    'name, language an object' => fn() => xib_controller_settingmeta_name($meta, new stdClass()),
];
foreach ($cases as $what => $call) show($what, $call);
restore_error_handler();
var_dump(xib_controller_counterreadonlymap_haskey($ro, "mail"));
?>
--EXPECT--
-- lists of value records: push order, copies out, bounds, wrong elements
issue: true 0 | 2 1/fix 1 2/fix 2 1
issue at(0) of an empty list: Exception (0): shared list index out of range
issue at(-1): Exception (0): shared list index out of range
issue at(size): Exception (0): shared list index out of range
issue push_back(null): TypeError (0): Type error in argument 2 of Xib_Hosting_IssueList_push_back. Expected SWIGTYPE_p_Xib__Hosting__Issue
issue push_back(a list): TypeError (0): Type error in argument 2 of Xib_Hosting_IssueList_push_back. Expected SWIGTYPE_p_Xib__Hosting__Issue
issue push_back(read-only list): TypeError (0): Type error in argument 1 of Xib_Hosting_IssueList_push_back. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Hosting__Issue_t
issue new with an argument: ArgumentCountError (0): new_xib_hosting_issuereadonlylist() expects exactly 0 arguments, 1 given
issue cleared: 0 true
scriptingengine: true 0 | 2 php1/8.1 php2/8.2 1
scriptingengine at(0) of an empty list: Exception (0): shared list index out of range
scriptingengine at(-1): Exception (0): shared list index out of range
scriptingengine at(size): Exception (0): shared list index out of range
scriptingengine push_back(null): TypeError (0): Type error in argument 2 of Xib_Hosting_ScriptingEngineList_push_back. Expected SWIGTYPE_p_Xib__Hosting__ScriptingEngine
scriptingengine push_back(a list): TypeError (0): Type error in argument 2 of Xib_Hosting_ScriptingEngineList_push_back. Expected SWIGTYPE_p_Xib__Hosting__ScriptingEngine
scriptingengine push_back(read-only list): TypeError (0): Type error in argument 1 of Xib_Hosting_ScriptingEngineList_push_back. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Hosting__ScriptingEngine_t
scriptingengine new with an argument: ArgumentCountError (0): new_xib_hosting_scriptingenginereadonlylist() expects exactly 0 arguments, 1 given
scriptingengine cleared: 0 true
urlmappingitem: true 0 | 2 /u1/3 /u2/3 1
urlmappingitem at(0) of an empty list: Exception (0): shared list index out of range
urlmappingitem at(-1): Exception (0): shared list index out of range
urlmappingitem at(size): Exception (0): shared list index out of range
urlmappingitem push_back(null): TypeError (0): Type error in argument 2 of Xib_Hosting_URLMappingItemList_push_back. Expected SWIGTYPE_p_Xib__Hosting__URLMappingItem
urlmappingitem push_back(a list): TypeError (0): Type error in argument 2 of Xib_Hosting_URLMappingItemList_push_back. Expected SWIGTYPE_p_Xib__Hosting__URLMappingItem
urlmappingitem push_back(read-only list): TypeError (0): Type error in argument 1 of Xib_Hosting_URLMappingItemList_push_back. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Hosting__URLMappingItem_t
urlmappingitem new with an argument: ArgumentCountError (0): new_xib_hosting_urlmappingitemreadonlylist() expects exactly 0 arguments, 1 given
urlmappingitem cleared: 0 true
issue list size of a scripting-engine list: TypeError (0): Type error in argument 1 of Xib_Hosting_IssueReadOnlyList_size. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Hosting__Issue_t
-- brokers and resources: shared pointers and plain PHP objects
int(3)
string(52) "_p_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t"
int(1)
int(3)
bool(true)
factory handing out an issue list: Exception (1000000): Type error in argument 0 of getResourceBrokers. Expected SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t
broker push_back(null): TypeError (0): Type error in argument 2 of Xib_Hosting_ResourceBrokerList_push_back. Expected SWIGTYPE_p_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t
broker push_back(5): TypeError (0): No matching function for overloaded 'Xib_Hosting_ResourceBrokerList_push_back'
broker push_back(a DNS record): TypeError (0): No matching function for overloaded 'Xib_Hosting_ResourceBrokerList_push_back'
broker push_back, one argument: TypeError (0): No matching function for overloaded 'Xib_Hosting_ResourceBrokerList_push_back'
broker at(1) of an empty list: Exception (0): shared list index out of range
resource push_back(null): TypeError (0): Type error in argument 2 of Xib_Hosting_ResourceList_push_back. Expected SWIGTYPE_p_boost__shared_ptrT_Xib__Hosting__Resource_t
resource push_back(a broker): TypeError (0): No matching function for overloaded 'Xib_Hosting_ResourceList_push_back'
resource push_back into a read-only list: TypeError (0): No matching function for overloaded 'Xib_Hosting_ResourceList_push_back'
int(2)
string(46) "_p_boost__shared_ptrT_Xib__Hosting__Resource_t"
bool(true)
int(0)
-- an environment's engines and URL mapping, made in PHP, read back through libxib
string(3) "php"
bool(true)
string(12) "example.test"
int(1)
bool(false)
engines of the wrong list kind: Exception (1000000): Type error in argument 0 of scriptingEngines. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Hosting__ScriptingEngine_t
getvalue of an empty optional: Exception (0): optional value is not initialized
optional of null: TypeError (0): Type error in argument 1 of new_Xib_Hosting_OptURLMapping. Expected SWIGTYPE_p_Xib__Hosting__URLMapping
optional of a string: TypeError (0): No matching function for overloaded 'new_Xib_Hosting_OptURLMapping'
optional of two mappings: TypeError (0): No matching function for overloaded 'new_Xib_Hosting_OptURLMapping'
isinitialized of a mapping: TypeError (0): Type error in argument 1 of Xib_Hosting_OptURLMapping_isInitialized. Expected SWIGTYPE_p_boost__optionalT_Xib__Hosting__URLMapping_t
putfile on null: TypeError (0): this pointer is NULL
putfile left to the interface: Error (0): SWIG director pure virtual method called Xib::Hosting::Environment::putFile
-- counters by name
int(2)
string(4) "disk"
string(4) "mail"
string(2) "11"
bool(true)
int(2)
string(1) "3"
bool(false)
string(2) "11"
bool(false)
getvalue of an erased key: Exception (0): Cannot find value for the key "disk"
setvalue of a missing key: Exception (0): no value for given key found in shared map
setvalue(null): TypeError (0): Type error in argument 3 of Xib_Controller_CounterMap_setValue. Expected SWIGTYPE_p_Xib__Controller__Counter
insert with an integer key: TypeError (0): No matching function for overloaded 'Xib_Controller_CounterMap_insert'
insert(null pair): TypeError (0): Type error in argument 2 of Xib_Controller_CounterMap_insert. Expected SWIGTYPE_p_std__pairT_std__string_Xib__Controller__Counter_t
insert a string value: TypeError (0): No matching function for overloaded 'Xib_Controller_CounterMap_insert'
countermap(null): TypeError (0): Type error in argument 1 of new_Xib_Controller_CounterMap. Expected SWIGTYPE_p_Xib__Util__SharedMapT_std__string_Xib__Controller__Counter_t
countermap of a string map: TypeError (0): No matching function for overloaded 'new_Xib_Controller_CounterMap'
countermap, two arguments: TypeError (0): No matching function for overloaded 'new_Xib_Controller_CounterMap'
readonly size of a string map: TypeError (0): Type error in argument 1 of Xib_Controller_CounterReadOnlyMap_size. Expected SWIGTYPE_p_Xib__Util__SharedMapT_std__string_Xib__Controller__Counter_t
int(1)
-- restored application resources, setting names and keys, ASP.NET views
bool(true)
int(0)
string(9) "Verwalter"
string(13) "Administrator"
string(29) "_p_std__vectorT_std__string_t"
string(1) "a"
string(1) "b"
int(1)
string(10) "admin_name"
bool(false)
string(37) "_p_Xib__Meta__AspNet__RequirementInfo"
string(3) "4.0"
restored list with an argument: ArgumentCountError (0): new_xib_provision_restoredapplicationresourcereadonlylist() expects exactly 0 arguments, 1 given
restored at(0): Exception (0): shared list index out of range
restored size of an issue list: TypeError (0): Type error in argument 1 of Xib_Provision_RestoredApplicationResourceReadOnlyList_size. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Provision__RestoredApplicationResource_t
applicationresource of null: TypeError (0): this pointer is NULL
name without a language: ArgumentCountError (0): xib_controller_settingmeta_name() expects exactly 2 arguments, 1 given
name of a setting map: TypeError (0): Type error in argument 1 of Xib_Controller_SettingMeta_name. Expected SWIGTYPE_p_Xib__Controller__SettingMeta
getkeys of a string map: TypeError (0): Type error in argument 1 of Xib_Controller_SettingReadOnlyMap_getKeys. Expected SWIGTYPE_p_Xib__Util__SharedMapT_std__string_Xib__Controller__Setting_t
setting setvalue of a missing key: Exception (0): no value for given key found in shared map
setting setvalue of a counter: TypeError (0): Type error in argument 3 of Xib_Controller_SettingSharedMap_setValue. Expected SWIGTYPE_p_Xib__Controller__Setting
ASP.NET view of a PHP requirement: Exception (0): Incorrect conversion from HandlerInfo aspect http://xibpkg.org/ns/1/php to aspect http://xibpkg.org/ns/1/aspnet
ASP.NET view of null: TypeError (0): Type error in argument 1 of new_Xib_Meta_AspNetRequirementInfo. Expected SWIGTYPE_p_Xib__Meta__RequirementInfo
-- an error handler that throws while an argument converts
name, language an array: ErrorException (0): handler: Array to string conversion
erase, key an array: ErrorException (0): handler: Array to string conversion
putfile, text an array: ErrorException (0): handler: Array to string conversion
name, language an object: Error (0): Object of class stdClass could not be converted to string
bool(true)
