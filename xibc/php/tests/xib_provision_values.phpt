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
show('string field from array', fn() => xib_provision_resourcetemplate_xml_set($tpl, []));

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
class PlainResource {}
$r = new_xib_provision_resourceabstract(new PlainResource());
show('id of a PHP resource without the method', fn() => xib_provision_resourceabstract_id($r));
show('configure', fn() => xib_provision_resourceabstract_configure($r, $cfg));
show('provision null configuration', fn() => xib_provision_resourceabstract_provision($r, null, new_xib_optstring()));
show('createbackup', fn() => xib_provision_resourceabstract_createbackup($r));
show('abstract', fn() => new_xib_provision_resourceabstract(null));
show('an application resource as a resource', fn() => xib_provision_resourceabstract_resourcedescriptor($empty));
$b = new_xib_provision_resourcebrokerabstract(new PlainResource());
show('broker exists', fn() => xib_provision_resourcebrokerabstract_resourceexists($b, "x"));
show('broker compatible', fn() => xib_provision_resourcebrokerabstract_isresourceconfigurationcompatible($b, $cfg, new_xib_provision_issuelist()));
show('broker compatible read-only issues', fn() => xib_provision_resourcebrokerabstract_isresourceconfigurationcompatible($b, $cfg, new_xib_provision_issuereadonlylist()));
?>
--EXPECT--
