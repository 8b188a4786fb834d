--TEST--
Registry objects on a registry database: packages, applications, package configurations with settings, resources with properties and references, backups, usage reports, requirements, the accessors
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
function configuration($database) {
    $cfg = new_xib_controller_registryconfiguration();
    xib_controller_registryconfiguration_setdbconnectioninfo($cfg, "", getenv('XIB_PHP_REGISTRY_DRIVER_LIBRARY'),
        getenv('XIB_PHP_REGISTRY_HOST'), getenv('XIB_PHP_REGISTRY_PORT'), $database);
    xib_controller_registryconfiguration_setdbauthinfo($cfg, getenv('XIB_PHP_REGISTRY_USER'),
        getenv('XIB_PHP_REGISTRY_PASSWORD'));
    return $cfg;
}
$cfg = configuration(getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
$meta = getenv('XIB_PHP_FIXTURES') . '/APP-META.xml';
$info = getpackageinfo($meta);

echo "-- package\n";
$package = new_xib_registry_package($cfg, $info);
$tags = new_xib_registry_taglist();
xib_registry_taglist_push($tags, new_xib_registry_tag("origin", "test"));
xib_registry_package_addtags($package, $tags);
xib_registry_package_relocate($package, "/srv/notebook", "/srv/notebook.zip", $meta);
$puid = xib_registry_package_save($package);
$loaded = new_xib_registry_package($cfg);
var_dump(xib_registry_package_load($loaded, $puid), $puid === xib_registry_registryobjectabstract_getuid($loaded),
         xib_registry_package_getname($loaded), xib_registry_package_getversion($loaded),
         xib_registry_package_getfullversion($loaded), xib_registry_package_isaddon($loaded),
         xib_registry_registryobjectabstract_gettype($loaded),
         xib_registry_package_getseries($loaded) === xib_registry_package_getseries($package),
         xib_registry_package_getcontentrooturi($loaded), xib_registry_package_getarchiveuri($loaded),
         xib_registry_package_getmetafileuri($loaded) === $meta);
$got = xib_registry_registryobjectabstract_gettags($loaded);
var_dump(xib_registry_taglist_size($got), xib_registry_tag_first_get(xib_registry_taglist_get($got, 0)));
var_dump(xib_registry_package_load(new_xib_registry_package($cfg), "no-such-uid"));

echo "-- package configuration with settings\n";
$factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_meta_packageinfo_rootservice($info)));
$settings = new_xib_controller_settingsharedmap();
xib_controller_setting_setvalue($name = xib_controller_settingfactory_getsetting($factory, "admin_name"), "root");
xib_controller_settingsharedmap_insert($settings, "admin_name", $name);
$pc = new_xib_registry_packageconfiguration($cfg, $puid);
xib_registry_packageconfiguration_setglobalsettings($pc, $settings);
xib_registry_packageconfiguration_setresourcesettings($pc, "site", $settings);
$pcuid = xib_registry_packageconfiguration_save($pc);
$pc2 = new_xib_registry_packageconfiguration($cfg);
var_dump(xib_registry_packageconfiguration_load($pc2, $pcuid), xib_registry_packageconfiguration_getuid($pc2) === $pcuid);
$global = new_xib_controller_settingsharedmap();
xib_registry_packageconfiguration_getglobalsettings($pc2, $global);
$site = new_xib_controller_settingsharedmap();
xib_registry_packageconfiguration_getresourcesettings($pc2, "site", $site);
var_dump(xib_controller_settingreadonlymap_size($global), xib_controller_settingreadonlymap_size($site));
var_dump(xib_controller_setting_getvalue(xib_controller_settingreadonlymap_getvalue($site, "admin_name"), 0));

echo "-- application\n";
$app = new_xib_registry_application($cfg, $package);
xib_registry_application_setdefaultconfiguration($app, $pcuid);
xib_registry_application_applyconfiguration($app, $pc2);
$auid = xib_registry_application_save($app);
$app2 = new_xib_registry_application($cfg);
var_dump(xib_registry_application_load($app2, $auid), xib_registry_application_getpackageuid($app2) === $puid,
         xib_registry_application_getdefaultconfiguration($app2) === $pcuid,
         xib_registry_application_getmasteruid($app2), xib_registry_application_isenabled($app2),
         xib_registry_registryobjectabstract_getuid($app2) === $auid);

echo "-- resource\n";
$res = new_xib_registry_resource($cfg, $app, "site");
show('reference on an unsaved resource', fn() => xib_registry_resource_addresourcereference($res,
    new_xib_registry_resourcereference("ext-uid", "database")));
xib_registry_resource_save($res);
$props = new_xib_registry_propertyset();
$quota = xib_registry_property_setvalue(new_xib_registry_property("quota"), "250");
std_propertyset_insert($props, $quota);
xib_registry_resource_setproperties($res, $props);
$other = new_xib_registry_resource($cfg, $app, "site");
$ouid = xib_registry_resource_save($other);
$link = new_xib_registry_resourcereference($ouid, xib_registry_resource_getresourcetype($other));
xib_registry_resourcereference_setrequirementid($link, "db");
xib_registry_resource_addresourcereference($res, $link);
$ruid = xib_registry_resource_save($res);
$res2 = new_xib_registry_resource($cfg);
var_dump(xib_registry_resource_load($res2, $ruid), xib_registry_resource_getapplicationuid($res2) === $auid,
         xib_registry_resource_getserviceid($res2), xib_registry_resource_getparentuid($res2),
         xib_registry_property_getvalue(xib_registry_propertyset_getbyname(xib_registry_resource_getproperties($res2), "quota"), 0),
         xib_registry_resourcereference_getuid(xib_registry_resourcereferencelist_get(
             xib_registry_resource_getresourcereferences($res2), 0)) === $ouid);
var_dump(xib_registry_application_getresourcepropertyaggregatedvalue($app, "site", "quota", ""));
$child = new_xib_registry_resource($cfg, $res2, "site");
xib_registry_resource_save($child);
var_dump(xib_registry_resource_getparentuid($child) === $ruid);
xib_registry_resource_disable($res2);
xib_registry_resource_save($res2);
var_dump(xib_registry_registryobjectabstract_isenabled($res2));

echo "-- backups\n";
$abackup = new_xib_registry_applicationbackup($cfg, $app);
xib_registry_applicationbackup_setbackupid($abackup, "panel-7");
$abuid = xib_registry_applicationbackup_save($abackup);
$rbackup = new_xib_registry_resourcebackup($cfg, $res2);
$rbuid = xib_registry_resourcebackup_save($rbackup);
$rb2 = new_xib_registry_resourcebackup($cfg);
$ab2 = new_xib_registry_applicationbackup($cfg);
var_dump(xib_registry_applicationbackup_load($ab2, $abuid), xib_registry_applicationbackup_getbackupid($ab2),
         xib_registry_applicationbackup_getapplicationuid($ab2) === $auid,
         xib_registry_resourcebackup_load($rb2, $rbuid), xib_registry_resourcebackup_getresourceuid($rb2) === $ruid,
         xib_registry_resourcebackup_getserviceid($rb2),
         std_propertyset_size(xib_registry_resourcebackup_getproperties($rb2)) > 0);

echo "-- usage report and counters\n";
$report = new_xib_registry_resourceusagereport($cfg, $ruid);
$set = new_xib_registry_usagecounterset();
$disk = new_xib_registry_usagecounter("disk", "MB");
xib_registry_usagecounter_setlimit($disk, 3000000000);
xib_registry_usagecounterset_insert($set, $disk);
xib_registry_resourceusagereport_setcounters($report, $set);
xib_registry_resourceusagereport_setpollinterval($report, 60);
$id = xib_registry_resourceusagereport_save($report);
$report2 = new_xib_registry_resourceusagereport($cfg);
var_dump(is_int($id), xib_registry_resourceusagereport_load($report2, $id),
         xib_registry_resourceusagereport_getresourceuid($report2) === $ruid,
         xib_registry_resourceusagereport_getpollinterval($report2),
         xib_registry_usagecounter_getlimit(xib_registry_usagecounterset_get(
             xib_registry_resourceusagereport_getcounters($report2), $disk)));
$counter = new_xib_registry_resourceusagecounter($cfg);
show('counter setlimit(0)', fn() => xib_registry_resourceusagecounter_setlimit($counter, 0));
xib_registry_resourceusagecounter_setlimit($counter, 2147483648);
var_dump(xib_registry_resourceusagecounter_getlimit($counter));

echo "-- requirements\n";
$req = new_xib_registry_resourcerequirement($cfg);
var_dump(xib_registry_resourcerequirement_load($req, 5), xib_registry_resourcerequirement_load($req, "5"));
show('load(5.0)', fn() => xib_registry_resourcerequirement_load($req, 5.0));
show('requirement save', fn() => xib_registry_resourcerequirement_save($req));

echo "-- dispatchers and argument checks\n";
$cases = [
    'resource(cfg, null, "x")' => fn() => new_xib_registry_resource($cfg, null, "x"),
    'resource(cfg, app, 1)' => fn() => new_xib_registry_resource($cfg, $app, 1),
    'resource(cfg, null)' => fn() => new_xib_registry_resource($cfg, null),
    'resource()' => fn() => new_xib_registry_resource(),
    'package(cfg, null)' => fn() => new_xib_registry_package($cfg, null),
    'application(cfg, null)' => fn() => new_xib_registry_application($cfg, null),
    'application("x")' => fn() => new_xib_registry_application("x"),
    'applicationbackup(cfg, null)' => fn() => new_xib_registry_applicationbackup($cfg, null),
    'packageconfiguration(cfg, null)' => fn() => new_xib_registry_packageconfiguration($cfg, null),
    'packageconfiguration(cfg, 42)' => fn() => new_xib_registry_packageconfiguration($cfg, 42),
    'packageservice(cfg, null)' => fn() => new_xib_registry_packageservice($cfg, null),
    'getuid(tag list)' => fn() => xib_registry_registryobjectabstract_getuid($tags),
    'getuid(null)' => fn() => xib_registry_registryobjectabstract_getuid(null),
    'addtags(app, null)' => fn() => xib_registry_application_addtags($app, null),
    'gettags(package configuration)' => fn() => xib_registry_application_gettags($pc),
    'getglobalsettings(pc, read-only map)' => fn() => xib_registry_packageconfiguration_getglobalsettings($pc, new_xib_controller_settingreadonlymap()),
    'packageaccessor(1)' => fn() => new_xib_registry_packageaccessor(1),
    'getresource tags of an unsaved resource' => fn() => xib_registry_resource_gettags(new_xib_registry_resource($cfg)),
];
foreach ($cases as $what => $call) show($what, $call);
var_dump(xib_registry_packageservice_getserviceclass(new_xib_registry_packageservice($cfg)));

echo "-- an error handler that throws during an argument's conversion\n";
set_error_handler(function ($no, $message) use (&$victim) {
    $victim = null;  // the last reference to the object of argument 1
    throw new RuntimeException("handler: $message");
});
$victim = new_xib_registry_application($cfg);
show('setpackageuid(app, array)', fn() => xib_registry_application_setpackageuid($victim, []));
restore_error_handler();

echo "-- a database that does not exist\n";
$nowhere = configuration("xibphp_no_such_database");
show('save', fn() => xib_registry_package_save(new_xib_registry_package($nowhere, $info)));

echo "-- accessors\n";
$ra = new_xib_registry_resourceaccessor();
$fresh = new_xib_registry_resource($cfg, $app, "site");
xib_registry_resourceaccessor_setuid($ra, $fresh, "0b9f6f2c-4d1e-4a57-8d0b-1c2e3f405162");
var_dump(xib_registry_resource_save($fresh));
xib_registry_resourceaccessor_removeall($ra, $cfg);
xib_registry_resourcebackupaccessor_removeall(new_xib_registry_resourcebackupaccessor(), $cfg);
xib_registry_applicationbackupaccessor_removeall(new_xib_registry_applicationbackupaccessor(), $cfg);
xib_registry_applicationaccessor_removeall(new_xib_registry_applicationaccessor(), $cfg);
xib_registry_packageconfigurationaccessor_removeall(new_xib_registry_packageconfigurationaccessor(), $cfg);
xib_registry_packageaccessor_removeall(new_xib_registry_packageaccessor(), $cfg);
var_dump(xib_registry_resource_load(new_xib_registry_resource($cfg), $ruid),
         xib_registry_application_load(new_xib_registry_application($cfg), $auid),
         xib_registry_packageconfiguration_load(new_xib_registry_packageconfiguration($cfg), $pcuid),
         xib_registry_package_load(new_xib_registry_package($cfg), $puid));
?>
--EXPECTF--
-- package
bool(true)
bool(true)
string(8) "Notebook"
string(3) "3.2"
string(5) "3.2-4"
bool(false)
string(11) "xib.package"
bool(true)
string(13) "/srv/notebook"
string(17) "/srv/notebook.zip"
bool(true)
int(1)
string(6) "origin"
bool(false)
-- package configuration with settings
bool(true)
bool(true)
int(0)
int(1)
string(4) "root"
-- application
bool(true)
bool(true)
bool(true)
string(0) ""
bool(true)
bool(true)
-- resource
reference on an unsaved resource: Exception (0): Operation not allowed for object in transient state.
bool(true)
bool(true)
string(4) "site"
string(0) ""
string(3) "250"
bool(true)
int(250)
bool(true)
bool(false)
-- backups
bool(true)
string(7) "panel-7"
bool(true)
bool(true)
bool(true)
string(4) "site"
bool(true)
-- usage report and counters
bool(true)
bool(true)
bool(true)
int(60)
string(10) "3000000000"
counter setlimit(0): Exception (0): Counter limit should be a positive decimal.
string(10) "2147483648"
-- requirements
bool(false)
bool(false)
load(5.0): TypeError (0): No matching function for overloaded 'Xib_Registry_ResourceRequirement_load'
requirement save: Exception (0): Function is obsolete.
-- dispatchers and argument checks
resource(cfg, null, "x"): TypeError (0): Type error in argument 2 of new_Xib_Registry_Resource. Expected SWIGTYPE_p_Xib__Registry__Resource
resource(cfg, app, 1): TypeError (0): No matching function for overloaded 'new_Xib_Registry_Resource'
resource(cfg, null): TypeError (0): Type error in argument 2 of new_Xib_Registry_Resource. Expected SWIGTYPE_p_ResourceDBOSP
resource(): TypeError (0): No matching function for overloaded 'new_Xib_Registry_Resource'
package(cfg, null): TypeError (0): Type error in argument 2 of new_Xib_Registry_Package. Expected SWIGTYPE_p_Xib__Meta__PackageInfo
application(cfg, null): TypeError (0): Type error in argument 2 of new_Xib_Registry_Application. Expected SWIGTYPE_p_Xib__Registry__Package
application("x"): TypeError (0): No matching function for overloaded 'new_Xib_Registry_Application'
applicationbackup(cfg, null): TypeError (0): Type error in argument 2 of new_Xib_Registry_ApplicationBackup. Expected SWIGTYPE_p_Xib__Registry__Application
packageconfiguration(cfg, null): TypeError (0): Type error in argument 2 of new_Xib_Registry_PackageConfiguration. Expected SWIGTYPE_p_PackageConfigurationDBOSP
packageconfiguration(cfg, 42): TypeError (0): No matching function for overloaded 'new_Xib_Registry_PackageConfiguration'
packageservice(cfg, null): TypeError (0): Type error in argument 2 of new_Xib_Registry_PackageService. Expected SWIGTYPE_p_PackageServiceDBOSP
getuid(tag list): TypeError (0): Type error in argument 1 of Xib_Registry_RegistryObjectAbstract_getUID. Expected SWIGTYPE_p_Xib__Registry__RegistryObject
getuid(null): TypeError (0): this pointer is NULL
addtags(app, null): TypeError (0): Type error in argument 2 of Xib_Registry_Application_addTags. Expected SWIGTYPE_p_std__vectorT_Xib__Registry__Tag_t
gettags(package configuration): TypeError (0): Type error in argument 1 of Xib_Registry_Application_getTags. Expected SWIGTYPE_p_Xib__Registry__Application
getglobalsettings(pc, read-only map): TypeError (0): Type error in argument 2 of Xib_Registry_PackageConfiguration_getGlobalSettings. Expected SWIGTYPE_p_Xib__Util__SharedModifiableMapT_std__string_Xib__Controller__Setting_t
packageaccessor(1): ArgumentCountError (0): new_xib_registry_packageaccessor() expects exactly 0 arguments, 1 given
getresource tags of an unsaved resource: Exception (0): Operation not allowed for object in transient state.
string(0) ""
-- an error handler that throws during an argument's conversion
setpackageuid(app, array): RuntimeException (0): handler: Array to string conversion
-- a database that does not exist
save: Exception (0): %sUnknown database 'xibphp_no_such_database'
-- accessors
string(36) "0b9f6f2c-4d1e-4a57-8d0b-1c2e3f405162"
bool(false)
bool(false)
bool(false)
bool(false)
