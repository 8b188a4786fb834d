--TEST--
Provisioning records, entry points, lists, the variable map and optionals; implementation handles checked against their class; the interfaces' pure operations; argument errors
--EXTENSIONS--
xib_php
--FILE--
<?php
function show($what, $call) {
    try {
        $r = $call();
        if (is_resource($r)) $r = get_resource_type($r);
        echo "$what: ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}

echo "-- records\n";
$issue = new_xib_provision_issue();
xib_provision_issue_issuecode_set($issue, 42);
xib_provision_issue_issuemessage_set($issue, "no room\0left");
xib_provision_issue_ishostingissue_set($issue, true);
$type = xib_provision_issue_resourcetype_get($issue);
show('issue type before', fn() => xib_optstring_isinitialized($type));
xib_provision_issue_resourcetype_set($issue, new_xib_optstring("environment"));
show('borrowed type sees the set', fn() => xib_optstring_getvalue($type));
show('issue', fn() => [xib_provision_issue_issuecode_get($issue), xib_provision_issue_issuemessage_get($issue),
                       xib_provision_issue_repairmessage_get($issue), xib_provision_issue_ishostingissue_get($issue)]);
show('issue type null', fn() => xib_provision_issue_resourcetype_set($issue, null));
show('issue type kept', fn() => xib_optstring_getvalue(xib_provision_issue_resourcetype_get($issue)));
show('issue code too big', fn() => xib_provision_issue_issuecode_set($issue, 1 << 40));

$cfg = new_xib_provision_resourceconfiguration();
xib_provision_resourceconfiguration_resourcetype_set($cfg, "database");
xib_provision_resourceconfiguration_xml_set($cfg, "<db/>");
$props = xib_provision_resourceconfiguration_properties_get($cfg);
$copy = xib_provision_resourceconfiguration_getproperties($cfg);
show('configuration', fn() => [xib_provision_resourceconfiguration_getresourcetype($cfg),
                              xib_provision_resourceconfiguration_xml_get($cfg)]);
show('properties kinds', fn() => [get_resource_type($props), get_resource_type($copy)]);
show('requirements', fn() => xib_meta_requirementinfolist_size(xib_provision_resourceconfiguration_getrequirementsinfo($cfg)));
show('properties null', fn() => xib_provision_resourceconfiguration_properties_set($cfg, null));

$tpl = new_xib_provision_resourcetemplate();
xib_provision_resourcetemplate_resourcetype_set($tpl, "environment");
show('template', fn() => [xib_provision_resourcetemplate_resourcetype_get($tpl), xib_provision_resourcetemplate_xml_get($tpl)]);
$c = new_xib_provision_resourcesprovisionorderconstraint();
xib_provision_resourcesprovisionorderconstraint_precedingresourcetype_set($c, "database");
xib_provision_resourcesprovisionorderconstraint_succeedingresourcetype_set($c, "environment");
show('constraint', fn() => [xib_provision_resourcesprovisionorderconstraint_precedingresourcetype_get($c),
                           xib_provision_resourcesprovisionorderconstraint_succeedingresourcetype_get($c)]);
$id = new_xib_provision_referencedresourceid();
xib_provision_referencedresourceid_resourceid_set($id, "uid-1");
xib_provision_referencedresourceid_resourcetype_set($id, "database");
show('referenced id', fn() => [xib_provision_referencedresourceid_resourceid_get($id), xib_provision_referencedresourceid_resourcetype_get($id)]);
$d = new_xib_provision_resourcedescriptor();
xib_provision_resourcedescriptor_xml_set($d, "<r/>");
show('descriptor', fn() => xib_provision_resourcedescriptor_xml_get($d));
show('wrong record', fn() => xib_provision_resourcedescriptor_xml_get($tpl));
show('string field from an object', fn() => xib_provision_resourcetemplate_xml_set($tpl, new stdClass()));
show('template kept', fn() => xib_provision_resourcetemplate_resourcetype_get($tpl));

echo "-- entry points\n";
show('constants', fn() => [xib_provision_entrypoint_entry_point_method_http_post_get(),
    xib_provision_entrypoint_entry_point_method_http_get_get(), xib_provision_entrypoint_entry_point_class_control_panel_get(),
    xib_provision_entrypoint_entry_point_class_login_get(), xib_provision_entrypoint_entry_point_class_multistep_login_get(),
    xib_provision_entrypoint_entry_point_class_frontpage_get(), xib_provision_entrypoint_entry_point_class_check_get(),
    xib_provision_entrypoint_entry_point_class_action_get(), xib_provision_entrypointvariable_variable_class_login_get(),
    xib_provision_entrypointvariable_variable_class_password_get(), xib_provision_entrypointvariable_variable_class_locale_get()]);
show('constant with an argument', fn() => xib_provision_entrypoint_entry_point_class_login_get(1));
$v = new_xib_provision_entrypointvariable("user");
xib_provision_entrypointvariable_setvariableclass($v, "login");
xib_provision_entrypointvariable_appendvalue($v, "alice");
xib_provision_entrypointvariable_appendvalue($v, "bob");
$shared = new_xib_provision_entrypointvariable($v);
xib_provision_entrypointvariable_appendvalue($shared, "carol");
$vals = xib_provision_entrypointvariable_getvalues($v);
show('variable', fn() => [xib_provision_entrypointvariable_getname($v), xib_provision_entrypointvariable_getvariableclass($v),
                         xib_stringvalues_size($vals), xib_stringvalues_get($vals, 2)]);
xib_provision_entrypointvariable_resetvalues($v);
show('reset', fn() => xib_stringvalues_size(xib_provision_entrypointvariable_getvalues($shared)));
show('default variable', fn() => xib_provision_entrypointvariable_getname(new_xib_provision_entrypointvariable()));
show('variable null', fn() => new_xib_provision_entrypointvariable(null));
show('variable 5', fn() => new_xib_provision_entrypointvariable(5));
$ep = new_xib_provision_entrypoint();
xib_provision_entrypoint_setentryclass($ep, "action");
show('entry point', fn() => [xib_provision_entrypoint_getentryclass($ep), xib_provision_entrypoint_requiresenteraction($ep),
    xib_provision_entrypoint_geturl($ep), xib_provision_entrypoint_getrequestmethod($ep),
    xib_provision_entrypoint_geturlwithoutsearchpart($ep)]);
show('enter', fn() => xib_provision_entrypoint_enter($ep));
show('entry point two args', fn() => new_xib_provision_entrypoint(null, null));
show('entry point of null', fn() => new_xib_provision_entrypoint(null));
show('update unknown variable', fn() => xib_provision_entrypoint_updatevariablevalues($ep, "nope", new_xib_stringvalues()));

echo "-- variable map\n";
$map = new_xib_provision_entrypointvariablemap();
xib_provision_entrypointvariablemap_set($map, "user", $v);
xib_provision_entrypointvariablemap_set($map, "lang", new_xib_provision_entrypointvariable("lang"));
$user = xib_provision_entrypointvariablemap_get($map, "user");
$copyMap = new_xib_provision_entrypointvariablemap($map);
show('map', fn() => [xib_provision_entrypointvariablemap_size($map), xib_provision_entrypointvariablemap_has_key($map, "lang"),
                    xib_provision_entrypointvariablemap_has_key($map, "nope")]);
show('get missing', fn() => xib_provision_entrypointvariablemap_get($map, "nope"));
show('del missing', fn() => xib_provision_entrypointvariablemap_del($map, "nope"));
show('got', fn() => xib_provision_entrypointvariable_getname($user));
xib_provision_entrypointvariablemap_set($map, "user", new_xib_provision_entrypointvariable("renamed"));
show('set seen through get', fn() => xib_provision_entrypointvariable_getname($user));
xib_provision_entrypointvariablemap_del($map, "user");
show('deleted entry', fn() => xib_provision_entrypointvariable_getname($user));
xib_provision_entrypointvariablemap_clear($map);
show('cleared', fn() => [xib_provision_entrypointvariablemap_is_empty($map), xib_provision_entrypointvariablemap_size($copyMap)]);
show('map wrong value', fn() => xib_provision_entrypointvariablemap_set($map, "x", $ep));

echo "-- lists\n";
$issues = new_xib_provision_issuelist();
xib_provision_issuelist_push_back($issues, $issue);
xib_provision_issuelist_push_back($issues, new_xib_provision_issue());
show('issues', fn() => [xib_provision_issuereadonlylist_size($issues), xib_provision_issuereadonlylist_isempty($issues),
    xib_provision_issue_issuecode_get(xib_provision_issuereadonlylist_at($issues, 0))]);
foreach ([-1, 2, 4294967296, "1"] as $i) {
    show("at " . var_export($i, true), fn() => get_resource_type(xib_provision_issuereadonlylist_at($issues, $i)));
}
show('push null', fn() => xib_provision_issuelist_push_back($issues, null));
show('push wrong', fn() => xib_provision_issuelist_push_back($issues, $ep));
show('read-only list', fn() => xib_provision_issuereadonlylist_isempty(new_xib_provision_issuereadonlylist()));
show('push to read-only', fn() => xib_provision_issuelist_push_back(new_xib_provision_issuereadonlylist(), $issue));
xib_provision_issuelist_clear($issues);
show('cleared', fn() => xib_provision_issuereadonlylist_size($issues));
$eps = new_xib_provision_entrypointlist();
xib_provision_entrypointlist_push_back($eps, $ep);
show('entry points', fn() => xib_provision_entrypoint_getentryclass(xib_provision_entrypointreadonlylist_at($eps, 0)));
$ids = new_xib_provision_referenceresourceidlist();
xib_provision_referenceresourceidlist_push_back($ids, $id);
show('ids', fn() => xib_provision_referencedresourceid_resourceid_get(xib_provision_referenceresourceidreadonlylist_at($ids, 0)));
$apps = new_xib_provision_applicationresourcelist();
xib_provision_applicationresourcelist_push_back($apps, new_xib_provision_applicationresource());
show('application resources', fn() => xib_provision_applicationresourcereadonlylist_size($apps));
show('references', fn() => xib_provision_resourcereferencereadonlylist_size(new_xib_provision_resourcereferencelist()));

echo "-- optionals\n";
show('descriptor empty', fn() => xib_provision_optresourcedescriptor_isinitialized(new_xib_provision_optresourcedescriptor()));
show('descriptor value', fn() => xib_provision_optresourcedescriptor_getvalue(new_xib_provision_optresourcedescriptor()));
show('descriptor held', fn() => xib_provision_resourcedescriptor_xml_get(xib_provision_optresourcedescriptor_getvalue(new_xib_provision_optresourcedescriptor($d))));
show('application empty', fn() => xib_provision_optapplicationresource_getvalue(new_xib_provision_optapplicationresource()));
show('application held', fn() => xib_provision_optapplicationresource_isinitialized(new_xib_provision_optapplicationresource(new_xib_provision_applicationresource())));
show('optional of wrong', fn() => new_xib_provision_optapplicationresource($d));

echo "-- application resource handles\n";
$empty = new_xib_provision_applicationresource();
show('empty handle', fn() => xib_provision_applicationresource_isprovisioned($empty));
$impl = xib_provision_applicationresource_impl_get($empty);
show('impl kind', fn() => get_resource_type($impl));
show('reference from an application impl', fn() => new_xib_provision_resourcereference($impl));
show('scenario from an application impl', fn() => new_xib_provision_provisionscenario($impl));
show('reference from null', fn() => new_xib_provision_resourcereference(null));
show('impl_set of a descriptor', fn() => xib_provision_applicationresource_impl_set($empty, $d));
show('impl_set of an integer', fn() => xib_provision_applicationresource_impl_set($empty, 5));
show('impl_set null', fn() => xib_provision_applicationresource_impl_set($empty, null));
$other = new_xib_provision_applicationresource();
xib_provision_applicationresource_impl_set($other, $impl);
show('shared impl', fn() => xib_provision_applicationresource_isprovisioned($other));
show('copy', fn() => get_resource_type(new_xib_provision_applicationresource($other)));
show('copy of null', fn() => new_xib_provision_applicationresource(null));
show('five arguments', fn() => new_xib_provision_applicationresource(1, 2, 3, 4, 5));
show('provision two args', fn() => xib_provision_applicationresource_provision($empty, null));
show('provision null', fn() => xib_provision_applicationresource_provision(null));
show('provision null configuration', fn() => xib_provision_applicationresource_provision($empty, null, new_xib_optstring()));
show('setsettings 1', fn() => xib_provision_applicationresource_setsettings($empty, null, 1));
show('getapplicationresource 5', fn() => xib_provision_applicationresource_getapplicationresource(5, null));
show('getapplicationresource null', fn() => xib_provision_applicationresource_getapplicationresource(null, null));
show('new with an integer type', fn() => new_xib_provision_applicationresource(null, null, 5, null));
show('new with null package', fn() => new_xib_provision_applicationresource(null, null, "hello", null));
show('getapplication null', fn() => xib_provision_application_getapplication(null, null));
show('application of four', fn() => new_xib_provision_application(1, 2, 3, 4));
show('application from an empty handle', fn() => new_xib_provision_application($empty));
show('restored two nulls', fn() => new_xib_provision_restoredapplicationresource(null, null));
show('restored one int', fn() => new_xib_provision_restoredapplicationresource(1));

echo "-- the interfaces' operations\n";
require __DIR__ . '/fixtures/hosting_proxies.inc';
xib_define_proxy('Xib_Provision_ResourceAbstract', 'XibProxyBase', 'new_xib_provision_resourceabstract',
    ['id', 'resourceType', 'resourceBaseType', 'resourceDescriptor', 'provision/2', 'configure/1', 'disable',
     'enable', 'unprovision/1', 'createBackup', 'restoreBackup/1', 'removeBackup/1']);
xib_define_proxy('Xib_Provision_ResourceBrokerAbstract', 'XibProxyBase', 'new_xib_provision_resourcebrokerabstract',
    ['isResourceConfigurationCompatible/2', 'getCompatibleResourceConfigurations/1',
     'isResourceCompatibleWithConfiguration/3', 'getResourcesCompatibleWithConfiguration/1', 'newResource/1',
     'resourceExists/1', 'getResource/2']);
// A PHP resource that implements two operations and leaves the others to the interface.
class Site extends Xib_Provision_ResourceAbstract {
    public $seen = [];
    function id() { return "site-1"; }
    function configure($configuration) {
        $this->seen[] = xib_provision_resourceconfiguration_getresourcetype($configuration);
        if ($this->seen[0] === "fail") throw new RuntimeException("cannot configure");
    }
}
$site = new Site();
show('id', fn() => xib_provision_resourceabstract_id($site->_cPtr));
show('configure', fn() => [xib_provision_resourceabstract_configure($site->_cPtr, $cfg), $site->seen]);
$bad = new_xib_provision_resourceconfiguration();
xib_provision_resourceconfiguration_resourcetype_set($bad, "fail");
$site->seen = [];
show('configure fails', fn() => xib_provision_resourceabstract_configure($site->_cPtr, $bad));
foreach (['resourceType', 'enable', 'createBackup'] as $m) {
    show("$m left to the interface", fn() => $site->$m());
    show("$m from the wrapper", fn() => ('xib_provision_resourceabstract_' . strtolower($m))($site->_cPtr));
}
show('provision null configuration', fn() => xib_provision_resourceabstract_provision($site->_cPtr, null, new_xib_optstring()));
show('abstract', fn() => new_xib_provision_resourceabstract(null));
show('an application resource as a resource', fn() => xib_provision_resourceabstract_resourcedescriptor($empty));
show('a hosting resource as one', fn() => xib_provision_resourceabstract_id(new_xib_hosting_resourceabstract(new stdClass())));
class Broker extends Xib_Provision_ResourceBrokerAbstract {
    function resourceExists($id) { return $id === "site-1"; }
}
$b = new Broker();
show('broker exists', fn() => [xib_provision_resourcebrokerabstract_resourceexists($b->_cPtr, "site-1"),
                              xib_provision_resourcebrokerabstract_resourceexists($b->_cPtr, "x")]);
show('broker left to the interface', fn() => xib_provision_resourcebrokerabstract_newresource($b->_cPtr, $cfg));
show('broker compatible read-only issues', fn() => xib_provision_resourcebrokerabstract_isresourceconfigurationcompatible($b->_cPtr, $cfg, new_xib_provision_issuereadonlylist()));
echo "-- each remaining call, one row: object, wrapper, arguments, reading of the result, expected\n";
// A PHP resource and broker that implement every operation and note each call.
class FullSite extends Xib_Provision_ResourceAbstract {
    public $calls = [];
    function id() { return "full-1"; }
    function resourceType() { return "xib.full"; }
    function resourceBaseType() { return "xib.base"; }
    function disable() { $this->calls[] = "disable"; }
    function enable() { $this->calls[] = "enable"; }
    function unprovision($consumer) { $this->calls[] = "unprovision " . xib_optstring_getvalue($consumer); }
    function createBackup() { $this->calls[] = "backup"; return "bk-7"; }
    function restoreBackup($id) { $this->calls[] = "restore $id"; }
    function removeBackup($id) { $this->calls[] = "remove $id"; }
}
class FullBroker extends Xib_Provision_ResourceBrokerAbstract {
    public $calls = [];
    function __construct(private $site) { parent::__construct(); }
    function getCompatibleResourceConfigurations($type) { $this->calls[] = "templates $type"; return [];}
    function isResourceCompatibleWithConfiguration($resource, $configuration, $issues) {
        $this->calls[] = "compatible " . xib_provision_resourceabstract_id($resource) . " "
            . xib_provision_resourceconfiguration_getresourcetype($configuration);
        $i = new_xib_provision_issue();
        xib_provision_issue_issuecode_set($i, 7);
        xib_provision_issuelist_push_back($issues, $i);
        return false;
    }
    function getResourcesCompatibleWithConfiguration($configuration) { $this->calls[] = "compatible resources"; return []; }
    function getResource($id, $consumer) { $this->calls[] = "get $id"; return $id === "full-1" ? $this->site : null; }
}
$full = new FullSite();
$fb = new FullBroker($full);
$fbIssues = new_xib_provision_issuelist();
$rcfg = new_xib_provision_resourceconfiguration();
xib_provision_resourceconfiguration_resourcetype_set($rcfg, "xib.full");
$reqs = new_xib_meta_requirementinfolist();
$rissue = new_xib_provision_issue();
$words = new_xib_stringvalues();
xib_stringvalues_push($words, "de");
xib_stringvalues_push($words, "en");
$evar = new_xib_provision_entrypointvariable("lang");
xib_provision_entrypointvariable_appendvalue($evar, "fr");
$filled = [new_xib_provision_referenceresourceidlist(), new_xib_provision_entrypointlist(), new_xib_provision_applicationresourcelist()];
xib_provision_referenceresourceidlist_push_back($filled[0], $id);
xib_provision_entrypointlist_push_back($filled[1], $ep);
xib_provision_applicationresourcelist_push_back($filled[2], new_xib_provision_applicationresource());
$refList = new_xib_provision_resourcereferencelist();
$same = fn($x) => $x;
$table = [
    [$cfg, 'xib_provision_resourceconfiguration_resourcetype_get', [], null, "database"],
    [$cfg, 'xib_provision_resourceconfiguration_requirementsinfo_set', [$reqs],
        fn() => [get_resource_type(xib_provision_resourceconfiguration_requirementsinfo_get($cfg)),
                 xib_meta_requirementinfolist_size(xib_provision_resourceconfiguration_requirementsinfo_get($cfg))],
        ['_p_Xib__Util__SharedListT_Xib__Meta__RequirementInfo_t', 0]],
    [$rissue, 'xib_provision_issue_repairmessage_set', ["free\0space"], fn() => xib_provision_issue_repairmessage_get($rissue), "free\0space"],
    [$evar, 'xib_provision_entrypointvariable_setvalues', [$words],
        fn() => [xib_stringvalues_size(xib_provision_entrypointvariable_getvalues($evar)),
                 xib_stringvalues_get(xib_provision_entrypointvariable_getvalues($evar), 1)], [2, "en"]],
    [$full->_cPtr, 'xib_provision_resourceabstract_resourcetype', [], null, "xib.full"],
    [$full->_cPtr, 'xib_provision_resourceabstract_resourcebasetype', [], null, "xib.base"],
    [$full->_cPtr, 'xib_provision_resourceabstract_disable', [], null, null],
    [$full->_cPtr, 'xib_provision_resourceabstract_enable', [], null, null],
    [$full->_cPtr, 'xib_provision_resourceabstract_unprovision', [new_xib_optstring("app-9")], null, null],
    [$full->_cPtr, 'xib_provision_resourceabstract_createbackup', [], null, "bk-7"],
    [$full->_cPtr, 'xib_provision_resourceabstract_restorebackup', ["bk-7"], null, null],
    [$full->_cPtr, 'xib_provision_resourceabstract_removebackup', ["bk-7"], fn() => $full->calls,
        ["disable", "enable", "unprovision app-9", "backup", "restore bk-7", "remove bk-7"]],
    [$fb->_cPtr, 'xib_provision_resourcebrokerabstract_isresourcecompatiblewithconfiguration', [$full->_cPtr, $rcfg, $fbIssues],
        fn($ok) => [$ok, xib_provision_issue_issuecode_get(xib_provision_issuereadonlylist_at($fbIssues, 0)), end($fb->calls)],
        [false, 7, "compatible full-1 xib.full"]],
    [null, 'new_xib_provision_resourcereferencereadonlylist', [], fn($l) => xib_provision_resourcereferencereadonlylist_isempty($l), true],
    [null, 'new_xib_provision_referenceresourceidreadonlylist', [],
        fn($l) => [xib_provision_referenceresourceidreadonlylist_isempty($l), xib_provision_referenceresourceidreadonlylist_size($l)], [true, 0]],
    [null, 'new_xib_provision_entrypointreadonlylist', [], fn($l) => xib_provision_entrypointreadonlylist_isempty($l), true],
    [null, 'new_xib_provision_applicationresourcereadonlylist', [], fn($l) => xib_provision_applicationresourcereadonlylist_isempty($l), true],
    [$filled[2], 'xib_provision_applicationresourcereadonlylist_at', [0], fn($a) => get_resource_type($a), '_p_Xib__Provision__ApplicationResource'],
    [$filled[0], 'xib_provision_referenceresourceidlist_clear', [], fn() => xib_provision_referenceresourceidreadonlylist_isempty($filled[0]), true],
    [$filled[1], 'xib_provision_entrypointlist_clear', [], fn() => xib_provision_entrypointreadonlylist_isempty($filled[1]), true],
    [$filled[2], 'xib_provision_applicationresourcelist_clear', [], fn() => xib_provision_applicationresourcereadonlylist_isempty($filled[2]), true],
    [$refList, 'xib_provision_resourcereferencelist_clear', [], fn() => xib_provision_resourcereferencereadonlylist_isempty($refList), true],
];
foreach ($table as [$object, $wrapper, $args, $read, $expected]) {
    try {
        $result = $object === null ? $wrapper(...$args) : $wrapper($object, ...$args);
        $got = $read === null ? $result : $read($result);
    } catch (Throwable $e) {
        $got = get_class($e) . ": " . $e->getMessage();
    }
    if ($got !== $expected) echo "$wrapper: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
echo count($table), " rows\n";
// A PHP broker hands out its PHP resource object, as a hosting broker does: the pointer the
// library gets is that object, its operations still PHP's.
show('a PHP resource from PHP', fn() => xib_provision_resourcebrokerabstract_getresource($fb->_cPtr, "full-1", new_xib_optstring("app-9")));
// What a PHP broker cannot give: lists of templates and of resources, and no resource at all;
// each refusal names the type it lacks.
show('templates from PHP', fn() => xib_provision_resourcebrokerabstract_getcompatibleresourceconfigurations($fb->_cPtr, "xib.full"));
show('resources from PHP', fn() => xib_provision_resourcebrokerabstract_getresourcescompatiblewithconfiguration($fb->_cPtr, $rcfg));
show('no such resource', fn() => xib_provision_resourcebrokerabstract_getresource($fb->_cPtr, "none", new_xib_optstring()));
show('broker calls', fn() => $fb->calls);
show('reference pushed of a wrong kind', fn() => xib_provision_resourcereferencelist_push_back($refList, $ep));
show('at on an empty list', fn() => xib_provision_applicationresourcereadonlylist_at($filled[2], 0));
show('requirements of a string list', fn() => xib_provision_resourceconfiguration_requirementsinfo_set($cfg, new_xib_stringsharedlist()));
show('values of null', fn() => xib_provision_entrypointvariable_setvalues($evar, null));
?>
--EXPECT--
-- records
issue type before: false
borrowed type sees the set: 'environment'
issue: array (
  0 => 42,
  1 => 'no room' . "\0" . 'left',
  2 => '',
  3 => true,
)
issue type null: TypeError (0): Type error in argument 2 of Xib_Provision_Issue_resourceType_set. Expected SWIGTYPE_p_boost__optionalT_std__string_t
issue type kept: 'environment'
issue code too big: ValueError (0): Xib_Provision_Issue_issueCode_set(): Argument #2 must be between -2147483648 and 4294967295
configuration: array (
  0 => 'database',
  1 => '<db/>',
)
properties kinds: array (
  0 => '_p_std__multimapT_std__string_std__string_t',
  1 => '_p_std__multimapT_std__string_std__string_t',
)
requirements: 0
properties null: TypeError (0): Type error in argument 2 of Xib_Provision_ResourceConfiguration_properties_set. Expected SWIGTYPE_p_std__multimapT_std__string_std__string_t
template: array (
  0 => 'environment',
  1 => '',
)
constraint: array (
  0 => 'database',
  1 => 'environment',
)
referenced id: array (
  0 => 'uid-1',
  1 => 'database',
)
descriptor: '<r/>'
wrong record: TypeError (0): Type error in argument 1 of Xib_Provision_ResourceDescriptor_xml_get. Expected SWIGTYPE_p_Xib__Provision__ResourceDescriptor
string field from an object: Error (0): Object of class stdClass could not be converted to string
template kept: 'environment'
-- entry points
constants: array (
  0 => 'POST',
  1 => 'GET',
  2 => 'control-panel',
  3 => 'login',
  4 => 'multi-step-login',
  5 => 'frontpage',
  6 => 'check',
  7 => 'action',
  8 => 'login',
  9 => 'password',
  10 => 'locale',
)
constant with an argument: ArgumentCountError (0): xib_provision_entrypoint_entry_point_class_login_get() expects exactly 0 arguments, 1 given
variable: array (
  0 => 'user',
  1 => 'login',
  2 => 3,
  3 => 'carol',
)
reset: 0
default variable: 'undefined'
variable null: TypeError (0): Type error in argument 1 of new_Xib_Provision_EntryPointVariable. Expected SWIGTYPE_p_Xib__Provision__EntryPointVariable
variable 5: TypeError (0): No matching function for overloaded 'new_Xib_Provision_EntryPointVariable'
entry point: array (
  0 => 'action',
  1 => true,
  2 => '',
  3 => '',
  4 => '',
)
enter: Exception (0): Not implemented.
entry point two args: TypeError (0): No matching function for overloaded 'new_Xib_Provision_EntryPoint'
entry point of null: TypeError (0): Type error in argument 1 of new_Xib_Provision_EntryPoint. Expected SWIGTYPE_p_Xib__Meta__EntryPoint
update unknown variable: NULL
-- variable map
map: array (
  0 => 2,
  1 => true,
  2 => false,
)
get missing: Exception (0): key not found
del missing: Exception (0): key not found
got: 'user'
set seen through get: 'renamed'
deleted entry: TypeError (0): this pointer is NULL
cleared: array (
  0 => true,
  1 => 2,
)
map wrong value: TypeError (0): Type error in argument 3 of Xib_Provision_EntryPointVariableMap_set. Expected SWIGTYPE_p_Xib__Provision__EntryPointVariable
-- lists
issues: array (
  0 => 2,
  1 => false,
  2 => 42,
)
at -1: Exception (0): shared list index out of range
at 2: Exception (0): shared list index out of range
at 4294967296: ValueError (0): Xib_Provision_IssueReadOnlyList_at(): Argument #2 must be between -2147483648 and 4294967295
at '1': '_p_Xib__Provision__Issue'
push null: TypeError (0): Type error in argument 2 of Xib_Provision_IssueList_push_back. Expected SWIGTYPE_p_Xib__Provision__Issue
push wrong: TypeError (0): Type error in argument 2 of Xib_Provision_IssueList_push_back. Expected SWIGTYPE_p_Xib__Provision__Issue
read-only list: true
push to read-only: TypeError (0): Type error in argument 1 of Xib_Provision_IssueList_push_back. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Provision__Issue_t
cleared: 0
entry points: 'action'
ids: 'uid-1'
application resources: 1
references: 0
-- optionals
descriptor empty: false
descriptor value: Exception (0): optional value is not initialized
descriptor held: '<r/>'
application empty: Exception (0): optional value is not initialized
application held: true
optional of wrong: TypeError (0): No matching function for overloaded 'new_Xib_Provision_OptApplicationResource'
-- application resource handles
empty handle: Exception (0): empty application resource handle
impl kind: '_p_boost__shared_ptrT_Xib__Provision__Impl_t'
reference from an application impl: TypeError (0): Type error in argument 1 of new_Xib_Provision_ResourceReference. Expected the implementation of Xib::Provision::ResourceReference, not that of Xib::Provision::ApplicationResource
scenario from an application impl: TypeError (0): Type error in argument 1 of new_Xib_Provision_ProvisionScenario. Expected the implementation of Xib::Provision::ProvisionScenario, not that of Xib::Provision::ApplicationResource
reference from null: TypeError (0): Type error in argument 1 of new_Xib_Provision_ResourceReference. Expected SWIGTYPE_p_boost__shared_ptrT_Xib__Provision__Impl_t
impl_set of a descriptor: TypeError (0): Type error in argument 2 of Xib_Provision_ApplicationResource_impl_set. Expected SWIGTYPE_p_boost__shared_ptrT_Xib__Provision__Impl_t
impl_set of an integer: TypeError (0): Type error in argument 2 of Xib_Provision_ApplicationResource_impl_set. Expected SWIGTYPE_p_boost__shared_ptrT_Xib__Provision__Impl_t
impl_set null: TypeError (0): Type error in argument 2 of Xib_Provision_ApplicationResource_impl_set. Expected SWIGTYPE_p_boost__shared_ptrT_Xib__Provision__Impl_t
shared impl: Exception (0): empty application resource handle
copy: '_p_Xib__Provision__ApplicationResource'
copy of null: TypeError (0): Type error in argument 1 of new_Xib_Provision_ApplicationResource. Expected SWIGTYPE_p_Xib__Provision__ApplicationResource
five arguments: TypeError (0): No matching function for overloaded 'new_Xib_Provision_ApplicationResource'
provision two args: TypeError (0): No matching function for overloaded 'Xib_Provision_ApplicationResource_provision'
provision null: TypeError (0): this pointer is NULL
provision null configuration: TypeError (0): Type error in argument 2 of Xib_Provision_ApplicationResource_provision. Expected SWIGTYPE_p_Xib__Provision__ResourceConfiguration
setsettings 1: TypeError (0): No matching function for overloaded 'Xib_Provision_ApplicationResource_setSettings'
getapplicationresource 5: TypeError (0): No matching function for overloaded 'Xib_Provision_ApplicationResource_getApplicationResource'
getapplicationresource null: TypeError (0): Type error in argument 1 of Xib_Provision_ApplicationResource_getApplicationResource. Expected SWIGTYPE_p_Xib__Registry__Resource
new with an integer type: TypeError (0): No matching function for overloaded 'new_Xib_Provision_ApplicationResource'
new with null package: TypeError (0): Type error in argument 1 of new_Xib_Provision_ApplicationResource. Expected SWIGTYPE_p_Xib__Registry__Package
getapplication null: TypeError (0): Type error in argument 1 of Xib_Provision_Application_getApplication. Expected SWIGTYPE_p_Xib__Registry__Application
application of four: TypeError (0): No matching function for overloaded 'new_Xib_Provision_Application'
application from an empty handle: Exception (0): empty application resource handle
restored two nulls: TypeError (0): Type error in argument 1 of new_Xib_Provision_RestoredApplicationResource. Expected SWIGTYPE_p_Xib__Provision__ApplicationResource
restored one int: TypeError (0): No matching function for overloaded 'new_Xib_Provision_RestoredApplicationResource'
-- the interfaces' operations
id: 'site-1'
configure: array (
  0 => NULL,
  1 => 
  array (
    0 => 'database',
  ),
)
configure fails: Exception (1000000): cannot configure
resourceType left to the interface: Error (0): SWIG director pure virtual method called Xib::Provision::Resource::resourceType
resourceType from the wrapper: Error (0): SWIG director pure virtual method called Xib::Provision::Resource::resourceType
enable left to the interface: Error (0): SWIG director pure virtual method called Xib::Provision::Resource::enable
enable from the wrapper: Error (0): SWIG director pure virtual method called Xib::Provision::Resource::enable
createBackup left to the interface: Error (0): SWIG director pure virtual method called Xib::Provision::Resource::createBackup
createBackup from the wrapper: Error (0): SWIG director pure virtual method called Xib::Provision::Resource::createBackup
provision null configuration: TypeError (0): Type error in argument 2 of Xib_Provision_ResourceAbstract_provision. Expected SWIGTYPE_p_Xib__Provision__ResourceConfiguration
abstract: Error (0): accessing abstract class or protected constructor
an application resource as a resource: '_p_boost__optionalT_Xib__Provision__ResourceDescriptor_t'
a hosting resource as one: TypeError (0): Type error in argument 1 of Xib_Provision_ResourceAbstract_id. Expected SWIGTYPE_p_Xib__Provision__Resource
broker exists: array (
  0 => true,
  1 => false,
)
broker left to the interface: Error (0): SWIG director pure virtual method called Xib::Provision::ResourceBroker::newResource
broker compatible read-only issues: TypeError (0): Type error in argument 3 of Xib_Provision_ResourceBrokerAbstract_isResourceConfigurationCompatible. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Provision__Issue_t
-- each remaining call, one row: object, wrapper, arguments, reading of the result, expected
22 rows
a PHP resource from PHP: '_p_boost__shared_ptrT_Xib__Provision__Resource_t'
templates from PHP: Exception (1000000): Type error in argument 0 of getCompatibleResourceConfigurations. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Provision__ResourceTemplate_t
resources from PHP: Exception (1000000): Type error in argument 0 of getResourcesCompatibleWithConfiguration. Expected SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Provision__Resource_t_t
no such resource: Exception (1000000): Type error in argument 0 of getResource. Expected SWIGTYPE_p_Xib__Provision__Resource
broker calls: array (
  0 => 'compatible full-1 xib.full',
  1 => 'get full-1',
  2 => 'templates xib.full',
  3 => 'compatible resources',
  4 => 'get none',
)
reference pushed of a wrong kind: TypeError (0): Type error in argument 2 of Xib_Provision_ResourceReferenceList_push_back. Expected SWIGTYPE_p_Xib__Provision__ResourceReference
at on an empty list: Exception (0): shared list index out of range
requirements of a string list: TypeError (0): Type error in argument 2 of Xib_Provision_ResourceConfiguration_requirementsInfo_set. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Meta__RequirementInfo_t
values of null: TypeError (0): Type error in argument 2 of Xib_Provision_EntryPointVariable_setValues. Expected SWIGTYPE_p_std__vectorT_std__string_t
