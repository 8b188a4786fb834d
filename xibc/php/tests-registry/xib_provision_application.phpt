--TEST--
An application provisioned, configured and unprovisioned from PHP through a PHP hosting; what each resource reference requires (the environment the service's URL mapping through the webspace view); a failing deployImage, a throwing error handler and wrong arguments leave the registry as it was
--EXTENSIONS--
xib_php
--SKIPIF--
<?php
// The hosting's broker factory fills its broker list from PHP.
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
        // UIDs differ from run to run.
        $text = preg_replace('/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/', '<uid>', $e->getMessage());
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $text, "\n";
    }
}
function settings_of($app): array {
    $map = xib_provision_applicationresource_settings($app);
    $out = [];
    $keys = xib_controller_settingreadonlymap_getkeys($map);
    for ($i = 0, $n = xib_stringvalues_size($keys); $i < $n; ++$i) {
        $k = xib_stringvalues_get($keys, $i);
        $out[$k] = xib_controller_setting_getvalue(xib_controller_settingreadonlymap_getvalue($map, $k), 0);
    }
    return $out;
}
function with_setting($app, $id, $value) {
    $map = new_xib_controller_settingsharedmap();
    $factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_provision_applicationresource_serviceinfo($app)));
    $s = xib_controller_settingfactory_getsetting($factory, $id);
    xib_controller_setting_setvalue($s, $value);
    xib_controller_settingsharedmap_insert($map, $id, $s);
    return $map;
}
// What the registry holds: applications and resources of any kind.
function stored($facade): array {
    $apps = xib_controller_registry_createapplicationbrowser($facade, new_xib_registry_applicationbrowsefilter());
    xib_registry_applicationbrowser_browse($apps);
    $resources = xib_controller_registry_createresourcebrowser($facade, new_xib_registry_resourcebrowsefilter());
    xib_registry_resourcebrowser_browse($resources);
    return ['applications' => xib_stringvalues_size(xib_registry_applicationbrowser_getuids($apps)),
            'resources' => xib_stringvalues_size(xib_registry_resourcebrowser_getuids($resources))];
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

echo "-- provision\n";
$app = new_xib_provision_application($package, $pc, $context->_cPtr);
show('before', fn() => [xib_provision_applicationresource_isprovisioned($app), stored($facade)]);
xib_provision_applicationresource_setsettings($app, with_setting($app, "title", "Visitors"));
show('short administrator', fn() => xib_provision_applicationresource_setsettings($app, with_setting($app, "admin_name", "ab"), true));
xib_provision_applicationresource_setsettings($app, with_setting($app, "admin_name", "ab"), false);
show('kept unvalidated', fn() => settings_of($app)['admin_name']);
xib_provision_applicationresource_setsettings($app, with_setting($app, "admin_name", "keeper"));
xib_provision_applicationresource_provision($app);
$uid = xib_provision_applicationresource_id($app);
echo implode("\n", $log->lines), "\n";
show('after', fn() => [xib_provision_applicationresource_isprovisioned($app), stored($facade), $context->events]);
show('settings', fn() => settings_of($app));
show('types', fn() => [xib_provision_applicationresource_resourcetype($app) === xib_provision_applicationresource_resourcebasetype($app),
    xib_provision_optresourcedescriptor_isinitialized(xib_provision_applicationresource_resourcedescriptor($app))]);
show('registry records', fn() => [
    xib_registry_resource_getuid(xib_provision_applicationresource_applicationresource($app)) === $uid,
    xib_registry_package_getuid(xib_provision_applicationresource_package($app)) === xib_registry_package_getuid($package),
    xib_meta_packageinfo_name(xib_provision_applicationresource_packageinfo($app)),
    xib_meta_serviceinfo_id(xib_provision_applicationresource_serviceinfo($app))]);

echo "-- handles read back\n";
$byUid = xib_provision_applicationresource_getapplicationresource($uid, $context->_cPtr);
$byRecord = xib_provision_applicationresource_getapplicationresource(xib_provision_applicationresource_applicationresource($app), $context->_cPtr);
$application = xib_provision_application_getapplication($uid, $context->_cPtr);
$byRegistry = xib_provision_application_getapplication(xib_provision_applicationresource_application($app), $context->_cPtr);
show('same instance', fn() => array_map(fn($h) => xib_provision_applicationresource_id($h) === $uid,
    [$byUid, $byRecord, $application, $byRegistry, xib_provision_applicationresource_rootresource($byUid)]));
show('no parent', fn() => [xib_provision_optapplicationresource_isinitialized(xib_provision_applicationresource_parentresource($app)),
    xib_provision_optapplicationresource_isinitialized(xib_provision_applicationresource_parentmasterresource($app)),
    get_resource_type(xib_provision_application_masterapplication($application))]);
show('children', fn() => [xib_provision_applicationresourcereadonlylist_size(xib_provision_applicationresource_childresources($app)),
    xib_provision_applicationresourcereadonlylist_size(xib_provision_applicationresource_childresourcesbyresourcetype($app, "nope"))]);
// A resource made from the application stays a resource, and an application made from that
// resource an application: each keeps its own type over the one shared instance.
$asResource = new_xib_provision_applicationresource($application);
$asApplication = new_xib_provision_application($asResource);
show('kinds kept', fn() => [get_resource_type($asResource), get_resource_type($asApplication),
    xib_provision_applicationresource_id($asResource) === $uid, xib_provision_applicationresource_id($asApplication) === $uid]);
$ctx = xib_provision_applicationresource_context($app);
unset($ctx);
show('context kept', fn() => get_resource_type(xib_provision_applicationresource_context($byUid)));
show('properties', fn() => get_resource_type(xib_provision_applicationresource_properties($app)));
show('not found', fn() => xib_provision_applicationresource_getapplicationresource("no-such-uid", $context->_cPtr));

echo "-- types, counters, updates\n";
show('possible types', fn() => string_list_to_array(xib_provision_applicationresource_possibleresourcetypes(
    xib_provision_applicationresource_packageinfo($app), false, $context->_cPtr)) === [xib_provision_applicationresource_resourcetype($app)]);
show('possible types of null', fn() => xib_provision_applicationresource_possibleresourcetypes(null, false, $context->_cPtr));
show('child types', fn() => string_list_to_array(xib_provision_applicationresource_possiblechildresourcetypes($app, true)));
show('counters', fn() => xib_controller_counterreadonlylist_size(xib_provision_applicationresource_counters($app)));
show('updates', fn() => xib_registry_packagereadonlylist_size(xib_provision_application_updatepackages($application)));
show('update to its own package', fn() => xib_provision_application_update($application, $package));
show('update to null', fn() => xib_provision_application_update($application, null));
show('package configuration changed', fn() => xib_provision_application_changepackageconfiguration($application, $pc));
show('change context of a string', fn() => xib_provision_application_changecontext($application, "context"));

echo "-- entry points\n";
$eps = xib_provision_applicationresource_entrypoints($app);
$ep = xib_provision_entrypointreadonlylist_at($eps, 0);
show('entry', fn() => [xib_provision_entrypointreadonlylist_size($eps), xib_provision_entrypoint_getentryclass($ep),
    xib_provision_entrypoint_getrequestmethod($ep), xib_provision_entrypoint_geturl($ep)]);
$vars = xib_provision_entrypoint_getvariables($ep);
show('variables', fn() => [xib_provision_entrypointvariablemap_size($vars),
    xib_stringvalues_get(xib_provision_entrypointvariable_getvalues(xib_provision_entrypointvariablemap_get($vars, "user")), 0)]);
$who = new_xib_stringvalues();
xib_stringvalues_push($who, "guest");
xib_provision_entrypoint_updatevariablevalues($ep, "user", $who);
show('updated url', fn() => xib_provision_entrypoint_geturl($ep));

echo "-- references and scenario\n";
$refs = xib_provision_applicationresource_referencedresources($app);
for ($i = 0, $n = xib_provision_resourcereferencereadonlylist_size($refs); $i < $n; ++$i) {
    $ref = xib_provision_resourcereferencereadonlylist_at($refs, $i);
    $hosting = xib_provision_resourcereference_hostingresource($ref);
    $broker = $context->factory->brokers[xib_provision_resourcereference_requirementresourcetype($ref)];
    echo xib_provision_resourcereference_requirementresourcetype($ref), ": ",
        var_export([is_object($hosting) && $hosting === ($broker->made[$hosting->id()] ?? null),
                    xib_provision_resourcereference_isresourceprovisioned($ref),
                    xib_provision_resourcereference_isoptional($ref),
                    get_resource_type(xib_provision_resourcereference_resourcebroker($ref)),
                    get_resource_type(xib_provision_resourcereference_resource($ref))], true), "\n";
    // What each reference requires; the environment also the service's URL mapping, read
    // through the webspace view.
    show('  requirements', function () use ($ref) {
        $out = [];
        $list = xib_provision_resourcereference_requirementinfo($ref);
        for ($j = 0; $j < xib_meta_requirementinfolist_size($list); $j++) {
            $r = xib_meta_requirementinfolist_at($list, $j);
            $type = xib_meta_requirementinfo_resourcetype($r);
            if ($type !== 'xib.webspace') {
                $out[] = $type;
                continue;
            }
            $urls = xib_meta_webspacerequirementinfo_urlmapping(new_xib_meta_webspacerequirementinfo($r));
            $url = xib_meta_urlmappinginfolist_at($urls, 0);
            $out[$type] = [xib_meta_urlmappinginfolist_size($urls), xib_meta_urlmappinginfo_defaultprefix($url),
                xib_meta_mappinginfo_path(xib_meta_mappinginfolist_at(xib_meta_urlmappinginfo_mappings($url), 0))];
        }
        return $out;
    });
    $impl = xib_provision_resourcereference_impl_get($ref);
    $twin = new_xib_provision_resourcereference($impl);
    unset($ref);
    show('  twin shares it', fn() => xib_provision_resourcereference_requirementresourcetype($twin));
    show('  impl into an application', fn() => xib_provision_applicationresource_impl_set($app, $impl));
}
$scenario = xib_provision_applicationresource_provisionscenario($app);
show('scenario', fn() => [xib_provision_provisionscenario_ispossible($scenario),
    xib_provision_resourcereferencereadonlylist_size(xib_provision_provisionscenario_resourcereferences($scenario)),
    xib_provision_issuereadonlylist_size(xib_provision_provisionscenario_provisionissues($scenario, new_xib_optstring())),
    xib_stringsharedreadonlylist_size(xib_provision_provisionscenario_possiblerequirementschoiceoptions($scenario))]);
show('scenario impl into a reference', fn() => xib_provision_resourcereference_impl_set($twin, xib_provision_provisionscenario_impl_get($scenario)));

echo "-- configure\n";
$log->lines = [];
xib_provision_applicationresource_setsettings($app, with_setting($app, "title", "Renamed"));
xib_provision_applicationresource_configure($app);
echo implode("\n", $log->lines), "\n";
show('settings', fn() => settings_of($application));

echo "-- backup, restore, clone\n";
$log->lines = [];
$backup = xib_provision_application_createapplicationbackup($app);
xib_provision_applicationresource_setsettings($app, with_setting($app, "title", "Changed after the backup"));
show('changed', fn() => settings_of(xib_provision_application_getapplication($uid, $context->_cPtr))['title']);
$restored = xib_provision_application_restoreapplicationbackup($app, $backup);
show('restored', fn() => [xib_provision_restoredapplicationresourcereadonlylist_size($restored),
    xib_provision_applicationresource_id(xib_provision_restoredapplicationresource_getapplicationresource(
        xib_provision_restoredapplicationresourcereadonlylist_at($restored, 0))) === $uid,
    settings_of(xib_provision_application_getapplication($uid, $context->_cPtr))['title'], stored($facade)]);
$cloned = xib_provision_application_cloneapplicationbackup(new_xib_provision_application($package, $pc, $context->_cPtr), $backup);
$copy = xib_provision_restoredapplicationresource_getapplicationresource(xib_provision_restoredapplicationresourcereadonlylist_at($cloned, 0));
show('cloned', fn() => [xib_provision_applicationresource_id($copy) !== $uid, settings_of($copy)['title'], stored($facade)]);
show('restore of null', fn() => xib_provision_application_restoreapplicationbackup($app, null));
show('restore into another application', fn() => xib_provision_application_restoreapplicationbackup(
    new_xib_provision_application($copy), $backup));
xib_provision_application_removeapplicationbackup($app, $backup);
show('backup removed', fn() => xib_controller_registry_getapplicationbackup($facade, xib_registry_registryobjectabstract_getuid($backup)));
xib_provision_applicationresource_unprovision($copy);
echo implode("\n", $log->lines), "\n";

echo "-- an error handler that throws in the middle of a call\n";
set_error_handler(function ($no, $text) { throw new ErrorException($text, 0, $no); });
$log->lines = [];
$log->warnInScript = true;
show('configure', fn() => xib_provision_applicationresource_configure($app));
$log->warnInScript = false;
show('conversion', fn() => xib_provision_applicationresource_restorebackup($app, []));
show('child of an array type', fn() => xib_provision_applicationresource_newchildresource($app, []));
$second = new_xib_provision_application($package, $pc, $context->_cPtr);
$before = stored($facade);
$log->warnInScript = true;
show('provision', fn() => xib_provision_applicationresource_provision($second));
$log->warnInScript = false;
restore_error_handler();
show('nothing half-stored', fn() => [stored($facade) === $before, xib_provision_applicationresource_isprovisioned($second)]);

echo "-- deployImage fails\n";
$third = new_xib_provision_application($package, $pc, $context->_cPtr);
$log->failDeploy = new RuntimeException("no space left on the web server");
$log->lines = [];
show('provision', fn() => xib_provision_applicationresource_provision($third));
$log->failDeploy = null;
show('nothing stored', fn() => [stored($facade) === $before, xib_provision_applicationresource_isprovisioned($third)]);
// The undoing of the failed provision meets a second failure of the panel's code.
$context->failEvents = new LogicException("the panel's event log is full");
$log->failDeploy = new RuntimeException("no space left on the web server");
show('provision, undo fails too', fn() => xib_provision_applicationresource_provision($third));
$log->failDeploy = $context->failEvents = null;
show('still nothing stored', fn() => [stored($facade) === $before, xib_provision_applicationresource_isprovisioned($third)]);
show('the first one intact', fn() => settings_of(xib_provision_application_getapplication($uid, $context->_cPtr))['title']);

echo "-- wrong arguments\n";
show('provision of a context', fn() => xib_provision_applicationresource_provision($context->_cPtr));
show('provision with a package as configuration', fn() => xib_provision_applicationresource_provision($app, $package, new_xib_optstring()));
show('new of a string context', fn() => new_xib_provision_application($package, $pc, "context"));
show('getapplication of a package', fn() => xib_provision_application_getapplication($package, $context->_cPtr));
show('settings of a list', fn() => xib_provision_applicationresource_setsettings($app, new_xib_stringsharedlist()));
show('unprovision with a string', fn() => xib_provision_applicationresource_unprovision($app, "force"));

echo "-- unprovision\n";
$log->lines = [];
$context->events = [];
xib_provision_applicationresource_unprovision($app);
echo implode("\n", $log->lines), "\n";
show('after', fn() => [xib_provision_applicationresource_isprovisioned($app), stored($facade), $context->events]);
show('gone', fn() => xib_provision_application_getapplication($uid, $context->_cPtr) === null);
?>
--EXPECT--
-- provision
before: array (
  0 => false,
  1 => 
  array (
    'applications' => 0,
    'resources' => 0,
  ),
)
short administrator: Exception (0): invalid values passed for settings of application resource; details for setting with id 'admin_name': Value must be at least 3 characters long.
kept unvalidated: 'ab'
provision TestEnvironment
provision TestDatabase
deploy ZIP guestbook-2.0.zip
run configure install title=Visitors db=book_main
after: array (
  0 => true,
  1 => 
  array (
    'applications' => 1,
    'resources' => 1,
  ),
  2 => 
  array (
    0 => 'provisioned',
  ),
)
settings: array (
  'admin_name' => 'keeper',
  'title' => 'Visitors (installed)',
)
types: array (
  0 => true,
  1 => false,
)
registry records: array (
  0 => true,
  1 => true,
  2 => 'guestbook',
  3 => 'book',
)
-- handles read back
same instance: array (
  0 => true,
  1 => true,
  2 => true,
  3 => true,
  4 => true,
)
no parent: array (
  0 => false,
  1 => false,
  2 => '_p_boost__optionalT_Xib__Provision__Application_t',
)
children: array (
  0 => 0,
  1 => 0,
)
kinds kept: array (
  0 => '_p_Xib__Provision__ApplicationResource',
  1 => '_p_Xib__Provision__Application',
  2 => true,
  3 => true,
)
context kept: '_p_Xib__Hosting__Context'
properties: '_p_std__multimapT_std__string_std__string_t'
not found: Exception (0): Resource with UID 'no-such-uid' not found.
-- types, counters, updates
possible types: true
possible types of null: TypeError (0): Type error in argument 1 of Xib_Provision_ApplicationResource_possibleResourceTypes. Expected SWIGTYPE_p_Xib__Meta__PackageInfo
child types: array (
)
counters: 0
updates: 0
update to its own package: Exception (0): upgrade of application with id <uid> to package with id <uid> is not possible
update to null: TypeError (0): Type error in argument 2 of Xib_Provision_Application_update. Expected SWIGTYPE_p_Xib__Registry__Package
package configuration changed: NULL
change context of a string: TypeError (0): Type error in argument 2 of Xib_Provision_Application_changeContext. Expected SWIGTYPE_p_Xib__Hosting__Context
-- entry points
entry: array (
  0 => 1,
  1 => 'control-panel',
  2 => 'POST',
  3 => '/Visitors (installed)/admin?user=keeper',
)
variables: array (
  0 => 2,
  1 => 'keeper',
)
updated url: '/Visitors (installed)/admin?user=guest'
-- references and scenario
xib.environment: array (
  0 => true,
  1 => true,
  2 => false,
  3 => '_p_boost__shared_ptrT_Xib__Provision__ResourceBroker_t',
  4 => '_p_boost__shared_ptrT_Xib__Provision__Resource_t',
)
  requirements: array (
  0 => 'xib.php',
  'xib.webspace' => 
  array (
    0 => 1,
    1 => 'guestbook',
    2 => 'htdocs',
  ),
)
  twin shares it: 'xib.environment'
  impl into an application: TypeError (0): Type error in argument 2 of Xib_Provision_ApplicationResource_impl_set. Expected the implementation of Xib::Provision::ApplicationResource, not that of Xib::Provision::ResourceReference
xib.database: array (
  0 => true,
  1 => true,
  2 => false,
  3 => '_p_boost__shared_ptrT_Xib__Provision__ResourceBroker_t',
  4 => '_p_boost__shared_ptrT_Xib__Provision__Resource_t',
)
  requirements: array (
  0 => 'xib.database',
)
  twin shares it: 'xib.database'
  impl into an application: TypeError (0): Type error in argument 2 of Xib_Provision_ApplicationResource_impl_set. Expected the implementation of Xib::Provision::ApplicationResource, not that of Xib::Provision::ResourceReference
scenario: array (
  0 => true,
  1 => 2,
  2 => 0,
  3 => 0,
)
scenario impl into a reference: TypeError (0): Type error in argument 2 of Xib_Provision_ResourceReference_impl_set. Expected the implementation of Xib::Provision::ResourceReference, not that of Xib::Provision::ProvisionScenario
-- configure
run configure configure title=Renamed db=book_main
settings: array (
  'admin_name' => 'keeper',
  'title' => 'Renamed',
)
-- backup, restore, clone
changed: 'Changed after the backup'
restored: array (
  0 => 1,
  1 => true,
  2 => 'Renamed',
  3 => 
  array (
    'applications' => 1,
    'resources' => 1,
  ),
)
cloned: array (
  0 => true,
  1 => 'Renamed',
  2 => 
  array (
    'applications' => 2,
    'resources' => 2,
  ),
)
restore of null: TypeError (0): Type error in argument 2 of Xib_Provision_Application_restoreApplicationBackup. Expected SWIGTYPE_p_Xib__Registry__ApplicationBackup
restore into another application: Exception (0): not a backup of this application
backup removed: Exception (0): Application backup with UID '<uid>' not found.
provision TestEnvironment
provision TestDatabase
run configure remove title=Renamed db=book_main
unprovision TestEnvironment
unprovision TestDatabase
-- an error handler that throws in the middle of a call
configure: Exception (1000000): Array to string conversion
conversion: ErrorException (0): Array to string conversion
child of an array type: ErrorException (0): Array to string conversion
provision: Exception (1000000): Array to string conversion
nothing half-stored: array (
  0 => true,
  1 => false,
)
-- deployImage fails
provision: Exception (1000000): no space left on the web server
nothing stored: array (
  0 => true,
  1 => false,
)
provision, undo fails too: Exception (1000000): no space left on the web server
still nothing stored: array (
  0 => true,
  1 => false,
)
the first one intact: 'Renamed'
-- wrong arguments
provision of a context: TypeError (0): No matching function for overloaded 'Xib_Provision_ApplicationResource_provision'
provision with a package as configuration: TypeError (0): No matching function for overloaded 'Xib_Provision_ApplicationResource_provision'
new of a string context: TypeError (0): No matching function for overloaded 'new_Xib_Provision_Application'
getapplication of a package: TypeError (0): No matching function for overloaded 'Xib_Provision_Application_getApplication'
settings of a list: TypeError (0): No matching function for overloaded 'Xib_Provision_ApplicationResource_setSettings'
unprovision with a string: TypeError (0): No matching function for overloaded 'Xib_Provision_ApplicationResource_unprovision'
-- unprovision
run configure remove title=Renamed db=book_main
unprovision TestEnvironment
unprovision TestDatabase
after: array (
  0 => false,
  1 => 
  array (
    'applications' => 0,
    'resources' => 0,
  ),
  2 => 
  array (
    0 => 'unprovisioned',
  ),
)
gone: Exception (0): Resource with UID '<uid>' not found.
