--TEST--
Descriptor model: a package read from a file and from text, its service, presentation, requirement views and lists
--EXTENSIONS--
xib_php
--FILE--
<?php
$path = __DIR__ . '/fixtures/APP-META.xml';
function show($what, $call) {
    try {
        $r = $call();
        echo "$what: ", is_resource($r) ? get_resource_type($r) : var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", str_replace(__DIR__, "DIR", $e->getMessage()), "\n";
    }
}
$p = getpackageinfo($path);
$m = getpackagemetainfo($path);
var_dump(get_resource_type($p), swig_xib_php_get_newobject($p));
var_dump(xib_meta_packageinfo_name($p), xib_meta_packageinfo_name($m), xib_meta_packageinfo_version($p),
         xib_meta_packageinfo_release($p), xib_meta_packageinfo_specversionasint($p) === xibver110_get());
$pres = xib_meta_packageinfo_presentation($p);
var_dump(xib_meta_presentationinfo_summary($pres, "en"), xib_meta_presentationinfo_summary($pres, "de"),
         xib_meta_presentationinfo_icon($pres), xib_stringsharedreadonlylist_size(xib_meta_presentationinfo_languages($pres)));

$services = xib_meta_packageinfo_services($p);
var_dump(xib_meta_serviceinfolist_size($services));
$s = xib_meta_serviceinfolist_at($services, 0);
unset($p, $m, $services);   // the service keeps its package
var_dump(xib_meta_serviceinfo_id($s), xib_meta_serviceinfo_serviceclass($s),
         xib_meta_packageinfo_name(xib_meta_serviceinfo_package($s)));
$sp = xib_meta_serviceinfo_presentation($s);
var_dump(xib_meta_servicepresentationinfo_name($sp, "de"), xib_meta_servicepresentationinfo_name($sp, "fr"));
$parent = xib_meta_serviceinfo_getparentservice($s);
var_dump(get_resource_type($parent), xib_meta_optserviceinfo_isinitialized($parent));

$keys = new_xib_stringvalues();
xib_stringvalues_push($keys, "configure");
$scripts = xib_meta_serviceinfo_scripts($s, $keys);
var_dump(xib_meta_scriptinfolist_size($scripts), xib_meta_scriptinfo_name(xib_meta_scriptinfolist_at($scripts, 0)),
         xib_meta_scriptinfo_type(xib_meta_scriptinfolist_at($scripts, 0)) === Xib_Meta_ScriptInfo_TYPE_CONFIGURATION);

// Requirements and their views.
$reqs = xib_meta_serviceinfo_requirements($s);
$byAspect = [];
for ($i = 0; $i < xib_meta_requirementinfolist_size($reqs); $i++) {
    $r = xib_meta_requirementinfolist_at($reqs, $i);
    $byAspect[xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r))] = $r;
}
ksort($byAspect);
var_dump(array_keys($byAspect));
$php = new_xib_meta_phprequirementinfo($byAspect[phpns_get()]);
$db = new_xib_meta_databaserequirementinfo($byAspect[databasens_get()]);
var_dump(xib_optstring_getvalue(xib_meta_phprequirementinfo_minversion($php)),
         xib_optboolean_getvalue(xib_meta_phprequirementinfo_safemode($php)),
         xib_optlong_getvalue(xib_meta_phprequirementinfo_memorylimit($php)),
         xib_stringsharedreadonlylist_at(xib_meta_phprequirementinfo_extentions($php), 0),
         xib_meta_requirementinfo_id($php) === xib_meta_requirementinfo_id($byAspect[phpns_get()]));
var_dump(xib_optstring_getvalue(xib_meta_databaserequirementinfo_defaultname($db)),
         xib_meta_databaserequirementinfo_servertype($db) === DBTYPE_MYSQL,
         xib_meta_databaserequirementinfo_serverminversion($db),
         xib_meta_databaserequirementinfo_canusetablesprefix($db));
// A view given again takes the copy form; a view of another aspect is refused by the model.
var_dump(xib_meta_requirementinfo_id(new_xib_meta_phprequirementinfo($php)) === xib_meta_requirementinfo_id($php));
show('php view of the db requirement', fn() => new_xib_meta_phprequirementinfo($db));
show('mail view of the php view', fn() => new_xib_meta_mailrequirementinfo($php));

// Lists made empty, indexes out of range, constants and globals.
$eps = new_xib_meta_entrypointlist();
var_dump(xib_meta_entrypointlist_isempty($eps), xib_meta_entrypointlist_size($eps));
show('entry point list at 0', fn() => xib_meta_entrypointlist_at($eps, 0));
show('requirement list at -1', fn() => xib_meta_requirementinfolist_at($reqs, -1));
show('requirement list at size', fn() => xib_meta_requirementinfolist_at($reqs, xib_meta_requirementinfolist_size($reqs)));
var_dump(Xib_Meta_ScriptInfo_TYPE_LICENSE, $GLOBALS['Xib::Controller::XibVer110'], xibver110_get());

// Errors of the model and of the arguments.
show('not a descriptor', fn() => new_xib_meta_packageinfo("no xml here"));
show('missing file', fn() => getpackageinfo(__DIR__ . '/fixtures/none.xml'));
show('empty path', fn() => getpackagemetainfo(""));
show('service as package', fn() => xib_meta_packageinfo_name($s));
show('null self', fn() => xib_meta_packageinfo_name(null));
show('label count', fn() => xib_meta_entrypoint_label(new_xib_meta_entrypointlist()));
show('scripts null', fn() => xib_meta_serviceinfo_scripts($s, null));
show('choice of null', fn() => new_xib_meta_requirementchoice(null));
show('choice of two', fn() => new_xib_meta_requirementchoice($php, $php));
show('no std::list', fn() => xib_meta_serviceinfo_urlmappingasrequirement($s, $keys));
show('empty optional', fn() => xib_meta_optserviceinfo_getvalue(new_xib_meta_optserviceinfo()));
show('optional of a service', fn() => xib_meta_serviceinfo_id(xib_meta_optserviceinfo_getvalue(new_xib_meta_optserviceinfo($s))));
?>
--EXPECT--
string(25) "_p_Xib__Meta__PackageInfo"
int(1)
string(8) "Notebook"
string(8) "Notebook"
string(3) "3.2"
string(1) "4"
bool(true)
string(12) "Shared notes"
string(16) "Geteilte Notizen"
string(19) "images/notebook.png"
int(2)
int(1)
string(4) "site"
string(3) "web"
string(8) "Notebook"
string(9) "Notizbuch"
string(13) "Notebook site"
string(44) "_p_boost__optionalT_Xib__Meta__ServiceInfo_t"
bool(false)
int(1)
string(9) "configure"
bool(true)
array(2) {
  [0]=>
  string(25) "http://xibpkg.org/ns/1/db"
  [1]=>
  string(26) "http://xibpkg.org/ns/1/php"
}
string(3) "7.4"
bool(false)
int(64)
string(2) "gd"
bool(true)
string(5) "notes"
bool(true)
string(3) "5.5"
bool(true)
bool(true)
php view of the db requirement: Exception (0): Incorrect conversion from HandlerInfo aspect http://xibpkg.org/ns/1/db to aspect http://xibpkg.org/ns/1/php
mail view of the php view: Exception (0): Incorrect conversion from HandlerInfo aspect http://xibpkg.org/ns/1/php to aspect http://xibpkg.org/ns/1/mail
bool(true)
int(0)
entry point list at 0: Exception (0): shared list index out of range
requirement list at -1: Exception (0): shared list index out of range
requirement list at size: Exception (0): shared list index out of range
int(4)
int(10100)
int(10100)
not a descriptor: Exception (0): Failed to parse metadata
missing file: Exception (0): Failed to open meta file DIR/fixtures/none.xml for reading.
empty path: Exception (0): Path to package meta file is empty.
service as package: TypeError (0): Type error in argument 1 of Xib_Meta_PackageInfo_name. Expected SWIGTYPE_p_Xib__Meta__PackageInfo
null self: TypeError (0): this pointer is NULL
label count: ArgumentCountError (0): xib_meta_entrypoint_label() expects exactly 2 arguments, 1 given
scripts null: TypeError (0): Type error in argument 2 of Xib_Meta_ServiceInfo_scripts. Expected SWIGTYPE_p_std__vectorT_std__string_t
choice of null: TypeError (0): Type error in argument 1 of new_Xib_Meta_RequirementChoice. Expected SWIGTYPE_p_Xib__Meta__RequirementChoice
choice of two: TypeError (0): No matching function for overloaded 'new_Xib_Meta_RequirementChoice'
no std::list: TypeError (0): Type error in argument 2 of Xib_Meta_ServiceInfo_URLMappingAsRequirement. Expected SWIGTYPE_p_std__listT_std__string_t
empty optional: Exception (0): optional value is not initialized
optional of a service: 'site'
