--TEST--
Registry objects on a registry database: the package's and resource's getters, the tag operations of every kind, resource backups and requirements, requirement backups and usage counters saved, loaded and removed, one table each
--EXTENSIONS--
xib_php
--FILE--
<?php
function configuration($database) {
    $cfg = new_xib_controller_registryconfiguration();
    xib_controller_registryconfiguration_setdbconnectioninfo($cfg, "", getenv('XIB_PHP_REGISTRY_DRIVER_LIBRARY'),
        getenv('XIB_PHP_REGISTRY_HOST'), getenv('XIB_PHP_REGISTRY_PORT'), $database);
    xib_controller_registryconfiguration_setdbauthinfo($cfg, getenv('XIB_PHP_REGISTRY_USER'),
        getenv('XIB_PHP_REGISTRY_PASSWORD'));
    return $cfg;
}
function check(array $table, array &$called): void {
    foreach ($table as [$object, $function, $args, $read, $expected]) {
        $result = $function($object, ...$args);
        $got = $read === null ? $result : $read($result);
        $called[$function] = true;
        if ($got !== $expected) echo "$function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
    }
}
$cfg = configuration(getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
$meta = getenv('XIB_PHP_FIXTURES') . '/APP-META.xml';
$info = getpackageinfo($meta);
$called = [];

// The package as the descriptor states it (Notebook 3.2-4, standard 1.1), saved and read back.
$package = new_xib_registry_package($cfg, $info);
xib_registry_package_relocate($package, "/srv/notebook", "/srv/notebook.zip", $meta);
$puid = xib_registry_package_save($package);
$loaded = new_xib_registry_package($cfg);
xib_registry_package_load($loaded, $puid);
check([
    [$loaded, 'xib_registry_package_getpackageid', [], null, xib_meta_packageinfo_id($info)],
    [$loaded, 'xib_registry_package_getrelease', [], null, '4'],
    [$loaded, 'xib_registry_package_getspecversion', [], null, xib_meta_packageinfo_specversion($info)],
    [$loaded, 'xib_registry_package_getcommercialname', [], null, xib_registry_package_getcommercialname($package)],
    [$loaded, 'xib_registry_package_getmasterseries', [], null, xib_registry_package_getmasterseries($package)],
    [$loaded, 'xib_registry_package_getsourceuri', [], null, xib_registry_package_getsourceuri($package)],
    [$loaded, 'xib_registry_package_gettype', [], null, xib_registry_registryobjectabstract_gettype($package)],
    [$loaded, 'xib_registry_package_isenabled', [], null, true],
], $called);

// An application and a resource of it, and a backup of the resource.
$pc = new_xib_registry_packageconfiguration($cfg, $puid);
$pcuid = xib_registry_packageconfiguration_save($pc);
$app = new_xib_registry_application($cfg, $package);
xib_registry_application_setdefaultconfiguration($app, $pcuid);
xib_registry_application_save($app);
$res = new_xib_registry_resource($cfg, $app, "site");
$ruid = xib_registry_resource_save($res);
$abackup = new_xib_registry_applicationbackup($cfg, $app);
$abuid = xib_registry_applicationbackup_save($abackup);
$backup = new_xib_registry_resourcebackup($cfg, $res);
xib_registry_resourcebackup_setbackupid($backup, "panel-9");
$rbuid = xib_registry_resourcebackup_save($backup);
$rb = new_xib_registry_resourcebackup($cfg);
xib_registry_resourcebackup_load($rb, $rbuid);
check([
    [$res, 'xib_registry_resource_gettype', [], null, xib_registry_registryobjectabstract_gettype($res)],
    [$res, 'xib_registry_resource_isenabled', [], null, true],
    [$rb, 'xib_registry_resourcebackup_getuid', [], null, $rbuid],
    [$rb, 'xib_registry_resourcebackup_getbackupid', [], null, 'panel-9'],
    [$rb, 'xib_registry_resourcebackup_getresourceuid', [], null, $ruid],
    [$rb, 'xib_registry_resourcebackup_getparentresourceuid', [], null, ''],
    [$rb, 'xib_registry_resourcebackup_getparentbackupuid', [], null, ''],
    [$rb, 'xib_registry_resourcebackup_gettype', [], null, xib_registry_registryobjectabstract_gettype($backup)],
    [$rb, 'xib_registry_resourcebackup_isenabled', [], null, true],
], $called);

// Tags through every kind's own operations and the common face: add, set (replaces), clear.
$tags = function (array $pairs) {
    $l = new_xib_registry_taglist();
    foreach ($pairs as [$k, $v]) xib_registry_taglist_push($l, new_xib_registry_tag($k, $v));
    return $l;
};
$read = function ($l) {
    $out = [];
    for ($i = 0; $i < xib_registry_taglist_size($l); $i++) {
        $t = xib_registry_taglist_get($l, $i);
        $out[] = xib_registry_tag_first_get($t) . '=' . xib_registry_tag_second_get($t);
    }
    sort($out);
    return $out;
};
foreach ([
    [$package, 'xib_registry_package_cleartags', 'xib_registry_package_addtags', 'xib_registry_package_gettags', 'xib_registry_package_settags'],
    [$res, 'xib_registry_resource_cleartags', 'xib_registry_resource_addtags', 'xib_registry_resource_gettags', 'xib_registry_resource_settags'],
    [$backup, 'xib_registry_resourcebackup_cleartags', 'xib_registry_resourcebackup_addtags', 'xib_registry_resourcebackup_gettags', 'xib_registry_resourcebackup_settags'],
    [$res, 'xib_registry_registryobjectabstract_cleartags', 'xib_registry_registryobjectabstract_addtags', 'xib_registry_registryobjectabstract_gettags', 'xib_registry_registryobjectabstract_settags'],
    [$app, 'xib_registry_application_cleartags', 'xib_registry_application_addtags', 'xib_registry_application_gettags', 'xib_registry_application_settags'],
    [$abackup, 'xib_registry_applicationbackup_cleartags', 'xib_registry_applicationbackup_addtags', 'xib_registry_applicationbackup_gettags', 'xib_registry_applicationbackup_settags'],
] as [$object, $clear, $add, $get, $set]) {
    check([
        [$object, $clear, [], null, null],
        [$object, $add, [$tags([['a', '1']])], null, null],
        [$object, $get, [], $read, ['a=1']],
        [$object, $set, [$tags([['b', '2'], ['c', '3']])], null, null],
        [$object, $get, [], $read, ['b=2', 'c=3']],
        [$object, $clear, [], null, null],
        [$object, $get, [], $read, []],
    ], $called);
}

// A requirement's fields as set, before it is saved.
$req = new_xib_registry_resourcerequirement($cfg);
foreach ([
    ['xib_registry_resourcerequirement_setuid', 'xib_registry_resourcerequirement_getuid', $ruid],
    ['xib_registry_resourcerequirement_settype', 'xib_registry_resourcerequirement_gettype', 'xib.database'],
    ['xib_registry_resourcerequirement_setname', 'xib_registry_resourcerequirement_getname', 'main'],
    ['xib_registry_resourcerequirement_setbranch', 'xib_registry_resourcerequirement_getbranch', 'db'],
] as [$set, $get, $value]) {
    check([[$req, $set, [$value], null, null], [$req, $get, [], null, $value]], $called);
}
// Requirements are written by the resources they belong to: saving one alone is refused as
// obsolete, removing one never saved as transient, and a number names none.
foreach (['xib_registry_resourcerequirement_save', 'xib_registry_resourcerequirement_remove'] as $function) {
    try {
        $function($req);
        echo "$function: no exception\n";
    } catch (Exception $e) {
        echo "$function: ", $e->getMessage(), "\n";
    }
    $called[$function] = true;
}
check([[new_xib_registry_resourcerequirement($cfg), 'xib_registry_resourcerequirement_load', ["999999"], null, false]], $called);

// A usage counter's value and a requirement backup's backup id as set; an application's UID
// given through the accessor before it is saved.
$counter = new_xib_registry_resourceusagecounter($cfg);
$rbackupReq = new_xib_registry_resourcerequirementbackup($cfg);
$fresh = new_xib_registry_application($cfg, $package);
xib_registry_applicationaccessor_setuid(new_xib_registry_applicationaccessor(), $fresh, "0c6a1f3e-5b2d-4e8f-9a10-2b3c4d5e6f70");
check([
    [$counter, 'xib_registry_resourceusagecounter_setvalue', [42], null, null],
    [$counter, 'xib_registry_resourceusagecounter_getvalue', [], null, 42],
    [$counter, 'xib_registry_resourceusagecounter_getcounterid', [], null, ''],
    [$counter, 'xib_registry_resourceusagecounter_getunit', [], null, ''],
    [$rbackupReq, 'xib_registry_resourcerequirementbackup_setbackupid', ['panel-9'], null, null],
    [$rbackupReq, 'xib_registry_resourcerequirementbackup_getbackupid', [], null, 'panel-9'],
    [$rbackupReq, 'xib_registry_resourcerequirementbackup_getuid', [], null, ''],
    [$rbackupReq, 'xib_registry_resourcerequirementbackup_getname', [], null, ''],
    [$rbackupReq, 'xib_registry_resourcerequirementbackup_getresourcebackupuid', [], null, ''],
    [$fresh, 'xib_registry_registryobjectabstract_getuid', [], null, "0c6a1f3e-5b2d-4e8f-9a10-2b3c4d5e6f70"],
], $called);
// Removal: a resource backup, a usage report and a package without applications are gone
// from the registry once removed; a backup of a resource alone belongs to no application backup.
$report = new_xib_registry_resourceusagereport($cfg, $ruid);
$reportId = xib_registry_resourceusagereport_save($report);
$spare = new_xib_registry_package($cfg, getpackageinfo(getenv('XIB_PHP_FIXTURES') . '/aspects/APP-META.xml'));
xib_registry_package_setdefaultconfiguration($spare, "");
$spareUid = xib_registry_package_save($spare);
check([
    [$rb, 'xib_registry_resourcebackup_getapplicationbackupuid', [], null, ''],
    [$rb, 'xib_registry_resourcebackup_remove', [], null, null],
    [new_xib_registry_resourcebackup($cfg), 'xib_registry_resourcebackup_load', [$rbuid], null, false],
    [$report, 'xib_registry_resourceusagereport_getlastupdatedelay', [], 'is_int', true],
    [$report, 'xib_registry_resourceusagereport_remove', [], null, null],
    [new_xib_registry_resourceusagereport($cfg), 'xib_registry_resourceusagereport_load', [$reportId], null, false],
    [$spare, 'xib_registry_package_remove', [], null, null],
    [new_xib_registry_package($cfg), 'xib_registry_package_load', [$spareUid], null, false],
], $called);

// A requirement backup is written by the backup of a resource that refers to a resource of no
// application: read through a browser, its external id saved and loaded back, then removed.
// One made alone belongs to no resource backup: its save and remove are refused.
$base = new_xib_registry_resource($cfg);
xib_registry_resource_setresourcetype($base, "xib.database");
$baseUid = xib_registry_resource_save($base);
$dependent = new_xib_registry_resource($cfg, $app, "db-user");
xib_registry_resource_save($dependent);
$link = new_xib_registry_resourcereference($baseUid, "xib.database");
xib_registry_resourcereference_setrequirementid($link, "main");
xib_registry_resource_addresourcereference($dependent, $link);
xib_registry_resource_save($dependent);
$withLink = new_xib_registry_resourcebackup($cfg, $dependent);
$withLinkUid = xib_registry_resourcebackup_save($withLink);
$filter = new_xib_registry_resourcerequirementbackupbrowsefilter();
xib_registry_resourcerequirementbackupbrowsefilter_resourcebackupuid($filter, $withLinkUid);
$browser = xib_controller_registry_createresourcerequirementbackupbrowser(new_xib_controller_registry($cfg), $filter);
xib_registry_resourcerequirementbackupbrowser_browse($browser);
$reqBackup = xib_registry_resourcerequirementbackupbrowser_next($browser);
$reloaded = new_xib_registry_resourcerequirementbackup($cfg);
$gone = new_xib_registry_resourcerequirementbackup($cfg);
$fields = fn($o) => [xib_registry_resourcerequirementbackup_getuid($o), xib_registry_resourcerequirementbackup_gettype($o),
    xib_registry_resourcerequirementbackup_getname($o), xib_registry_resourcerequirementbackup_getresourcebackupuid($o),
    xib_registry_resourcerequirementbackup_getbackupid($o)];
check([
    [$reqBackup, 'xib_registry_resourcerequirementbackup_gettype', [], null, 'xib.database'],
    [$reqBackup, 'xib_registry_resourcerequirementbackup_setbackupid', ['ext-7'], null, null],
    [$reqBackup, 'xib_registry_resourcerequirementbackup_save', [], null, $baseUid],
    [$reloaded, 'xib_registry_resourcerequirementbackup_load', [$baseUid], null, true],
    [$reloaded, 'xib_registry_resourcerequirementbackup_getname', [], null, 'main'],
], $called);
if ($fields($reloaded) !== [$baseUid, 'xib.database', 'main', $withLinkUid, 'ext-7']) {
    echo "reloaded requirement backup: ", var_export($fields($reloaded), true), "\n";
}
check([
    [$reloaded, 'xib_registry_resourcerequirementbackup_remove', [], null, null],
    [$gone, 'xib_registry_resourcerequirementbackup_load', [$baseUid], null, false],
], $called);
foreach (['save', 'remove'] as $operation) {
    try {
        ("xib_registry_resourcerequirementbackup_$operation")(new_xib_registry_resourcerequirementbackup($cfg));
        echo "requirement backup $operation: no exception\n";
    } catch (Exception $e) {
        echo "requirement backup $operation: ", $e->getMessage(), "\n";
    }
}

// A usage counter is written by its report: found by its row id, changed, saved, loaded back,
// removed. One made alone has no report: its save is refused and its remove too.
$counters = new_xib_registry_usagecounterset();
$made = new_xib_registry_usagecounter("calls", "n");
xib_registry_usagecounter_setvalue($made, 5);
xib_registry_usagecounterset_insert($counters, $made);
$withCounters = new_xib_registry_resourceusagereport($cfg, $ruid);
xib_registry_resourceusagereport_setcounters($withCounters, $counters);
xib_registry_resourceusagereport_save($withCounters);
$stored = new_xib_registry_resourceusagecounter($cfg);
for ($id = 1; $id <= 100 && !(xib_registry_resourceusagecounter_load($stored, $id)
        && xib_registry_resourceusagecounter_getcounterid($stored) === 'calls'); $id++);
$again = new_xib_registry_resourceusagecounter($cfg);
check([
    [$stored, 'xib_registry_resourceusagecounter_getvalue', [], null, 5],
    [$stored, 'xib_registry_resourceusagecounter_getunit', [], null, 'n'],
    [$stored, 'xib_registry_resourceusagecounter_setvalue', [6], null, null],
    [$stored, 'xib_registry_resourceusagecounter_save', [], null, $id],
    [$again, 'xib_registry_resourceusagecounter_load', [$id], null, true],
    [$again, 'xib_registry_resourceusagecounter_getvalue', [], null, 6],
    [$again, 'xib_registry_resourceusagecounter_remove', [], null, null],
    [new_xib_registry_resourceusagecounter($cfg), 'xib_registry_resourceusagecounter_load', [$id], null, false],
], $called);
foreach (['save', 'remove'] as $operation) {
    try {
        ("xib_registry_resourceusagecounter_$operation")(new_xib_registry_resourceusagecounter($cfg));
        echo "usage counter $operation: no exception\n";
    } catch (Exception $e) {
        echo "usage counter $operation: ", $e->getMessage(), "\n";
    }
}
// Package configuration: settings merged from an unsaved one into another (a setting the target
// has keeps its value, one it lacks is added), saved, read
// back for the package's own version (the same as for the whole series, one package here) and
// for a version the series lacks (nothing), preloaded, removed; removing one never saved is
// refused.
$factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_meta_packageinfo_rootservice($info)));
$admin = xib_controller_settingfactory_getsetting($factory, "admin_name");
xib_controller_setting_setvalue($admin, "root");
$given = new_xib_controller_settingsharedmap();
xib_controller_settingsharedmap_insert($given, "admin_name", $admin);
xib_controller_setting_setvalue($email = xib_controller_settingfactory_getsetting($factory, "admin_email"), "root@example.com");
xib_controller_settingsharedmap_insert($given, "admin_email", $email);
$source = new_xib_registry_packageconfiguration($cfg, $puid);
xib_registry_packageconfiguration_setglobalsettings($source, $given);
xib_registry_packageconfiguration_setresourcesettings($source, "site", $given);
$kept = new_xib_controller_settingsharedmap();
$own = xib_controller_settingfactory_getsetting($factory, "admin_name");
xib_controller_setting_setvalue($own, "keep");
xib_controller_settingsharedmap_insert($kept, "admin_name", $own);
$merged = new_xib_registry_packageconfiguration($cfg, $puid);
xib_registry_packageconfiguration_setresourcesettings($merged, "site", $kept);
xib_registry_packageconfiguration_mergesettings($merged, $source);
$called['xib_registry_packageconfiguration_mergesettings'] = true;
$mergedUid = xib_registry_packageconfiguration_save($merged);
$back = new_xib_registry_packageconfiguration($cfg);
xib_registry_packageconfiguration_load($back, $mergedUid);
$settings = function ($function, ...$args) use ($back, &$called) {
    $map = new_xib_controller_settingsharedmap();
    $function($back, ...[...$args, $map]);
    $called[$function] = true;
    $out = [];
    $keys = xib_controller_settingreadonlymap_getkeys($map);
    for ($i = 0; $i < xib_stringvalues_size($keys); $i++) {
        $s = xib_controller_settingreadonlymap_getvalue($map, $key = xib_stringvalues_get($keys, $i));
        $out[$key] = xib_controller_setting_size($s) ? xib_controller_setting_getvalue($s, 0) : null;
    }
    ksort($out);
    return $out;
};
$full = xib_registry_package_getfullversion($package);
$rows = [
    ['xib_registry_packageconfiguration_getglobalsettingsforpackage', [$full], $settings('xib_registry_packageconfiguration_getglobalsettings')],
    ['xib_registry_packageconfiguration_getresourcesettingsforpackage', [$full, 'site'], $settings('xib_registry_packageconfiguration_getresourcesettings', 'site')],
    ['xib_registry_packageconfiguration_getglobalsettingsforpackage', ['0.0-0'], []],
    ['xib_registry_packageconfiguration_getresourcesettingsforpackage', ['0.0-0', 'site'], []],
];
foreach ($rows as [$function, $args, $expected]) {
    $got = $settings($function, ...$args);
    if ($got !== $expected) echo "$function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
$mergedValues = $settings('xib_registry_packageconfiguration_getresourcesettingsforpackage', $full, 'site');
if ($mergedValues !== ['admin_email' => 'root@example.com', 'admin_name' => 'keep']) {
    echo "merged settings: ", var_export($mergedValues, true), "\n";
}
check([
    [$back, 'xib_registry_packageconfiguration_getseries', [], null, (string) xib_registry_package_getseries($package)],
    [new_xib_registry_packageconfiguration($cfg), 'xib_registry_packageconfiguration_getseries', [], null, '0'],
    [$back, 'xib_registry_packageconfiguration_preloadallsettings', [], null, null],
    [$back, 'xib_registry_packageconfiguration_remove', [], null, null],
    [new_xib_registry_packageconfiguration($cfg), 'xib_registry_packageconfiguration_load', [$mergedUid], null, false],
], $called);
try {
    xib_registry_packageconfiguration_remove(new_xib_registry_packageconfiguration($cfg, $puid));
    echo "package configuration remove: no exception\n";
} catch (Exception $e) {
    echo "package configuration remove: ", $e->getMessage(), "\n";
}

// An application backup read back; an application's kind; a resource moved to an application,
// its references replaced by a list and then by none, and enabled again after being disabled.
$ab = new_xib_registry_applicationbackup($cfg);
xib_registry_applicationbackup_load($ab, $abuid);
$moved = new_xib_registry_resource($cfg);
xib_registry_resource_setresourcetype($moved, "xib.database");
$refs = new_xib_registry_resourcereferencelist();
xib_registry_resourcereferencelist_push($refs, $link);
$reload = function ($resource) use ($cfg) {
    xib_registry_resource_save($resource);
    $again = new_xib_registry_resource($cfg);
    xib_registry_resource_load($again, xib_registry_resource_getuid($resource));
    return $again;
};
$refUids = function ($resource) {
    $l = xib_registry_resource_getresourcereferences($resource);
    $out = [];
    for ($i = 0; $i < xib_registry_resourcereferencelist_size($l); $i++) {
        $out[] = xib_registry_resourcereference_getuid(xib_registry_resourcereferencelist_get($l, $i));
    }
    return $out;
};
$auid = xib_registry_application_getuid($app);
check([
    [$ab, 'xib_registry_applicationbackup_getuid', [], null, $abuid],
    [$ab, 'xib_registry_applicationbackup_getpackageuid', [], null, $puid],
    [$ab, 'xib_registry_applicationbackup_gettype', [], null, xib_registry_registryobjectabstract_gettype($abackup)],
    [$ab, 'xib_registry_applicationbackup_isenabled', [], null, true],
    [$ab, 'xib_registry_applicationbackup_getproperties', [], 'std_propertyset_size',
        std_propertyset_size(xib_registry_applicationbackup_getproperties($abackup))],
    [$app, 'xib_registry_application_gettype', [], null, xib_registry_registryobjectabstract_gettype($app)],
    [$moved, 'xib_registry_resource_setapplicationuid', [$auid], null, null],
    [$moved, 'xib_registry_resource_setresourcereferences', [$refs], null, null],
    [$moved, 'xib_registry_resource_disable', [], null, null],
], $called);
$stored = $reload($moved);
check([
    [$stored, 'xib_registry_resource_getapplicationuid', [], null, $auid],
    [$stored, 'xib_registry_resource_isenabled', [], null, false],
    [$stored, 'xib_registry_resource_getresourcereferences', [], fn($l) => $refUids($stored), [$baseUid]],
    [$stored, 'xib_registry_resource_setresourcereferences', [new_xib_registry_resourcereferencelist()], null, null],
    [$stored, 'xib_registry_resource_enable', [], null, null],
], $called);
$stored = $reload($stored);
check([
    [$stored, 'xib_registry_resource_isenabled', [], null, true],
    [$stored, 'xib_registry_resource_getresourcereferences', [], fn($l) => $refUids($stored), []],
], $called);
echo count($called), " functions checked\n";
?>
--EXPECT--
xib_registry_resourcerequirement_save: Function is obsolete.
xib_registry_resourcerequirement_remove: Operation not allowed for object in transient state.
requirement backup save: A resource requirement backup is made by its resource backup; this one belongs to none.
requirement backup remove: Operation not allowed for object in transient state.
usage counter save: Usage report with id '0' not found.
usage counter remove: Operation not allowed for object in transient state.
package configuration remove: Operation not allowed for object in transient state.
98 functions checked
