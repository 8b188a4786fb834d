--TEST--
An application's resource references and provision scenario driven from PHP through a PHP hosting, one table of calls: each reference's requirement, possibilities and the step chosen for its resource; the scenario's choice options; the scenario applied, the package configuration re-applied, disable and enable, backups and the restored records; a forcible unprovision
--EXTENSIONS--
xib_php
--SKIPIF--
<?php
if (!function_exists('new_xib_hosting_resourcebrokerlist')) echo "skip the hosting broker lists are not in this module";
?>
--FILE--
<?php
require getenv('XIB_PHP_FIXTURES') . '/provision_hosting.inc';

function show($what, $call) {
    try {
        $r = $call();
        if (is_resource($r)) $r = get_resource_type($r);
        echo "$what: ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        $text = preg_replace('/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/', '<uid>', $e->getMessage());
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $text, "\n";
    }
}
function with_setting($app, $id, $value) {
    $map = new_xib_controller_settingsharedmap();
    $factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_provision_applicationresource_serviceinfo($app)));
    $s = xib_controller_settingfactory_getsetting($factory, $id);
    xib_controller_setting_setvalue($s, $value);
    xib_controller_settingsharedmap_insert($map, $id, $s);
    return $map;
}
function stored($facade): array {
    $apps = xib_controller_registry_createapplicationbrowser($facade, new_xib_registry_applicationbrowsefilter());
    xib_registry_applicationbrowser_browse($apps);
    $resources = xib_controller_registry_createresourcebrowser($facade, new_xib_registry_resourcebrowsefilter());
    xib_registry_resourcebrowser_browse($resources);
    return [xib_stringvalues_size(xib_registry_applicationbrowser_getuids($apps)),
            xib_stringvalues_size(xib_registry_resourcebrowser_getuids($resources))];
}

$cfg = test_registry_configuration(getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
$facade = new_xib_controller_registry($cfg);
$meta = getenv('XIB_PHP_FIXTURES') . '/provision/APP-META.xml';
$package = new_xib_registry_package($cfg, getpackageinfo($meta));
xib_registry_package_relocate($package, "/srv/guestbook", "/srv/guestbook-2.0.zip", $meta);
xib_registry_package_save($package);
$pc = xib_controller_registry_newpackageconfiguration($facade, $package);
xib_registry_packageconfiguration_save($pc);
[$context, $log] = test_hosting($cfg);

$app = new_xib_provision_application($package, $pc, $context->_cPtr);
xib_provision_applicationresource_setsettings($app, with_setting($app, "admin_name", "keeper"));
$scenario = xib_provision_applicationresource_provisionscenario($app);
$refs = xib_provision_provisionscenario_resourcereferences($scenario);
$env = xib_provision_resourcereferencereadonlylist_at($refs, 0);
$db = xib_provision_resourcereferencereadonlylist_at($refs, 1);
$refList = new_xib_provision_resourcereferencelist();
$none = new_xib_stringsharedlist();
$other = xib_provision_applicationresource_provisionscenario(new_xib_provision_application($package, $pc, $context->_cPtr));
$optional = fn($o) => xib_optstring_isinitialized($o) ? xib_optstring_getvalue($o) : null;

echo "-- references and scenario before provisioning\n";
$table = [
    [$env, 'xib_provision_resourcereference_requirementid', [], $optional, ''],
    [$db, 'xib_provision_resourcereference_requirementid', [], $optional, 'main'],
    [$env, 'xib_provision_resourcereference_ispossible', [], null, true],
    [$env, 'xib_provision_resourcereference_provisionissues', [new_xib_optstring()], 'xib_provision_issuereadonlylist_size', 0],
    [$env, 'xib_provision_resourcereference_possiblehostingresources', [], 'xib_hosting_resourcereadonlylist_size', 0],
    [$env, 'xib_provision_resourcereference_possibleresources', [], fn($l) => get_resource_type($l),
        '_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Provision__Resource_t_t'],
    [$db, 'xib_provision_resourcereference_settoprovisionresource', [], null, null],
    [$db, 'xib_provision_resourcereference_setnottoprovisionresource', [], null, 'Exception: impossible not to provision non-optional resource'],
    [$db, 'xib_provision_resourcereference_settoconfigureresource', [], null, 'Exception: resource is not provisioned'],
    [$db, 'xib_provision_resourcereference_settounprovisionresource', [], null,
        'Exception: non-optional resource can not be unprovisioned for application resource'],
    [$db, 'xib_provision_resourcereference_settoreprovisionresource', [], null,
        'Exception: resource is not provisioned or was already unprovisioned'],
    [$db, 'xib_provision_resourcereference_settoprovisionresource', [], fn() => xib_provision_resourcereference_ispossible($db), true],
    [$refList, 'xib_provision_resourcereferencelist_push_back', [$db],
        fn() => xib_provision_resourcereference_requirementresourcetype(xib_provision_resourcereferencereadonlylist_at($refList, 0)), 'xib.database'],
    [$scenario, 'xib_provision_provisionscenario_selectedrequirementschoiceoptions', [], 'string_list_to_array', []],
    [$scenario, 'xib_provision_provisionscenario_selectrequirementschoiceoptions', [$none],
        fn() => string_list_to_array(xib_provision_provisionscenario_selectedrequirementschoiceoptions($scenario)), []],
    [$other, 'xib_provision_provisionscenario_impl_set', [xib_provision_provisionscenario_impl_get($scenario)],
        fn() => xib_provision_resourcereferencereadonlylist_size(xib_provision_provisionscenario_resourcereferences($other)), 2],
    // Not yet in the registry: applying the scenario does nothing.
    [$app, 'xib_provision_applicationresource_applyprovisionscenario', [], fn() => [xib_provision_applicationresource_isprovisioned($app), stored($facade)], [false, [0, 0]]],
];
$run = function (array $table) {
    foreach ($table as [$object, $wrapper, $args, $read, $expected]) {
        try {
            $result = $wrapper($object, ...$args);
            $got = $read === null ? $result : $read($result);
        } catch (Throwable $e) {
            $got = get_class($e) . ": " . $e->getMessage();
        }
        if ($got !== $expected) echo "$wrapper: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
    }
    echo count($table), " rows\n";
};
$run($table);
echo implode("\n", $log->lines), "\n";

echo "-- after provisioning\n";
xib_provision_applicationresource_provision($app);
$log->lines = [];
$scenario = xib_provision_applicationresource_provisionscenario($app);
$db = xib_provision_resourcereferencereadonlylist_at(xib_provision_provisionscenario_resourcereferences($scenario), 1);
$application = xib_provision_application_getapplication(xib_provision_applicationresource_id($app), $context->_cPtr);
$refs = xib_provision_applicationresource_referencedresources($app);
$env = xib_provision_resourcereferencereadonlylist_at($refs, 0);
$hosting = xib_provision_resourcereference_hostingresource($env);
$backup = xib_provision_application_createapplicationbackup($app);
$restored = xib_provision_restoredapplicationresourcereadonlylist_at(xib_provision_application_restoreapplicationbackup($app, $backup), 0);
$copy = new_xib_provision_restoredapplicationresource($restored);
// The hosting resource as the library holds it: a shared pointer, taken from a hosting list.
$hostings = new_xib_hosting_resourcelist();
xib_hosting_resourcelist_push_back($hostings, $hosting->_cPtr);
$hostingPtr = xib_hosting_resourcereadonlylist_at($hostings, 0);
$picked = new_xib_stringsharedlist();
xib_stringsharedlist_push_back($picked, "mysql-or-pgsql");
$table = [
    [$db, 'xib_provision_resourcereference_settoreprovisionresource', [], null, null],
    [$app, 'xib_provision_applicationresource_applyprovisionscenario', [], fn() => [xib_provision_applicationresource_isprovisioned($app), stored($facade)], [true, [1, 1]]],
    [$app, 'xib_provision_applicationresource_packageconfiguration', [],
        fn($p) => xib_registry_packageconfiguration_getuid($p) === xib_registry_packageconfiguration_getuid($pc), true],
    [$application, 'xib_provision_application_applypackageconfiguration', [false], null, null],
    [$env, 'xib_provision_resourcereference_sethostingresource', [$hostingPtr],
        fn() => xib_provision_resourcereference_hostingresource($env) === $hosting, true],
    // The PHP hosting resource object itself, as a hosting list's push_back takes it.
    [$env, 'xib_provision_resourcereference_sethostingresource', [$hosting],
        fn() => xib_provision_resourcereference_hostingresource($env) === $hosting, true],
    [$env, 'xib_provision_resourcereference_setresource', [xib_provision_resourcereference_resource($env)],
        fn() => xib_provision_resourcereference_isresourceprovisioned($env), true],
    [$scenario, 'xib_provision_provisionscenario_selectrequirementschoiceoptions', [$picked],
        fn() => string_list_to_array(xib_provision_provisionscenario_selectedrequirementschoiceoptions($scenario)), ["mysql-or-pgsql"]],
    // A child add-on is only planned: the type is checked when it is provisioned.
    [$app, 'xib_provision_applicationresource_newchildaddonresource', [$package, $pc, "xib.addon"],
        fn($c) => [xib_provision_applicationresource_resourcetype($c), xib_provision_applicationresource_isprovisioned($c),
                   xib_provision_applicationresource_id(xib_provision_optapplicationresource_getvalue(xib_provision_applicationresource_parentresource($c)))
                   === xib_provision_applicationresource_id($app)], ["xib.addon", false, true]],
    [$app, 'xib_provision_applicationresource_removebackup', [xib_registry_registryobjectabstract_getuid($backup)], function () use ($facade, $backup) {
        try {
            xib_controller_registry_getapplicationbackup($facade, xib_registry_registryobjectabstract_getuid($backup));
            return "kept";
        } catch (Exception $e) {
            return "gone";
        }
    }, "gone"],
    [$app, 'xib_provision_applicationresource_disable', [], null, null],
    [$app, 'xib_provision_applicationresource_enable', [], null, null],
    [$restored, 'xib_provision_restoredapplicationresource_getapplicationresourcebackup', [],
        fn($b) => xib_registry_resourcebackup_getresourceuid($b) === xib_provision_applicationresource_id($app), true],
    [$restored, 'xib_provision_restoredapplicationresource_applicationresourcebackup_get', [],
        fn($b) => xib_registry_resourcebackup_getresourceuid($b) === xib_provision_applicationresource_id($app), true],
    [$copy, 'xib_provision_restoredapplicationresource_applicationresource_set', [$application],
        fn() => xib_provision_applicationresource_id(xib_provision_restoredapplicationresource_getapplicationresource($copy)) === xib_provision_applicationresource_id($app), true],
    [$copy, 'xib_provision_restoredapplicationresource_applicationresourcebackup_set',
        [xib_provision_restoredapplicationresource_getapplicationresourcebackup($restored)],
        fn() => xib_registry_resourcebackup_getuid(xib_provision_restoredapplicationresource_applicationresourcebackup_get($copy))
            === xib_registry_resourcebackup_getuid(xib_provision_restoredapplicationresource_applicationresourcebackup_get($restored)), true],
    // The restored record's resource, read as the field: the resource the backup was made of.
    [$restored, 'xib_provision_restoredapplicationresource_applicationresource_get', [],
        fn($r) => [xib_provision_applicationresource_id($r), xib_provision_applicationresource_id($r)
            === xib_provision_applicationresource_id(xib_provision_restoredapplicationresource_getapplicationresource($restored))],
        [xib_provision_applicationresource_id($app), true]],
    // A backup of the application: the UID of the registry's record, which names the application.
    [$app, 'xib_provision_applicationresource_createbackup', [], fn($uid) => [is_string($uid) && $uid !== '',
        xib_registry_applicationbackup_getapplicationuid(xib_controller_registry_getapplicationbackup($facade, $uid))
            === xib_registry_application_getuid(xib_provision_applicationresource_application($app))], [true, true]],
];
$run($table);
echo implode("\n", $log->lines), "\n";

echo "-- refused or failing calls\n";
show('order constraints of a list of strings', fn() => xib_provision_provisionscenario_setresourcesprovisionorderconstraints($scenario, $none));
show('add-on of a string package', fn() => xib_provision_applicationresource_newchildaddonresource($app, "p", $pc, "xib.addon"));
show('remove an unknown backup', fn() => xib_provision_applicationresource_removebackup($app, "no-such-backup"));
show('resource of a string', fn() => xib_provision_resourcereference_setresource($env, "r"));
show('hosting resource of null', fn() => xib_provision_resourcereference_sethostingresource($env, null));
show('scenario impl of a reference', fn() => xib_provision_provisionscenario_impl_set($scenario, xib_provision_resourcereference_impl_get($env)));

echo "-- forcibly unprovisioned\n";
$log->lines = [];
$context->events = [];
xib_provision_applicationresource_unprovisionforcibly($app);
echo implode("\n", $log->lines), "\n";
show('after', fn() => [xib_provision_applicationresource_isprovisioned($app), stored($facade), $context->events]);
?>
--EXPECT--
-- references and scenario before provisioning
17 rows

-- after provisioning
18 rows
unprovision TestDatabase
provision TestDatabase
run configure configure title=Notes (installed) db=book_main
run configure disable title=Notes (installed) db=book_main
run configure enable title=Notes (installed) db=book_main
-- refused or failing calls
order constraints of a list of strings: TypeError (0): Type error in argument 2 of Xib_Provision_ProvisionScenario_setResourcesProvisionOrderConstraints. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Provision__ResourcesProvisionOrderConstraint_t
add-on of a string package: TypeError (0): Type error in argument 2 of Xib_Provision_ApplicationResource_newChildAddonResource. Expected SWIGTYPE_p_Xib__Registry__Package
remove an unknown backup: Exception (0): Application backup with UID 'no-such-backup' not found.
resource of a string: TypeError (0): No matching function for overloaded 'Xib_Provision_ResourceReference_setResource'
hosting resource of null: TypeError (0): Type error in argument 2 of Xib_Provision_ResourceReference_setHostingResource. Expected SWIGTYPE_p_boost__shared_ptrT_Xib__Hosting__Resource_t
scenario impl of a reference: TypeError (0): Type error in argument 2 of Xib_Provision_ProvisionScenario_impl_set. Expected the implementation of Xib::Provision::ProvisionScenario, not that of Xib::Provision::ResourceReference
-- forcibly unprovisioned
run configure remove title=Notes (installed) db=book_main
unprovision TestEnvironment
unprovision TestDatabase
after: array (
  0 => false,
  1 => 
  array (
    0 => 0,
    1 => 0,
  ),
  2 => 
  array (
    0 => 'unprovisioned',
  ),
)
