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
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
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
var_dump(get_resource_type($scripts));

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
