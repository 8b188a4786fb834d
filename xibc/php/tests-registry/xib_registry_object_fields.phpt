--TEST--
Registry objects on a registry database: the package's and resource's getters, the tag operations of every kind, resource backups and requirements, one table each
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
foreach (['package' => $package, 'resource' => $res, 'resourcebackup' => $backup, 'registryobjectabstract' => $res] as $kind => $object) {
    $get = "xib_registry_{$kind}_gettags";
    if (!function_exists($get)) $get = 'xib_registry_registryobjectabstract_gettags';
    check([
        [$object, "xib_registry_{$kind}_cleartags", [], null, null],
        [$object, "xib_registry_{$kind}_addtags", [$tags([['a', '1']])], null, null],
        [$object, $get, [], $read, ['a=1']],
        [$object, "xib_registry_{$kind}_settags", [$tags([['b', '2'], ['c', '3']])], null, null],
        [$object, $get, [], $read, ['b=2', 'c=3']],
        [$object, "xib_registry_{$kind}_cleartags", [], null, null],
        [$object, $get, [], $read, []],
    ], $called);
}

// A requirement's fields as set, before it is saved.
$req = new_xib_registry_resourcerequirement($cfg);
$fields = [['uid', $ruid], ['type', 'xib.database'], ['name', 'main'], ['branch', 'db']];
foreach ($fields as [$field, $value]) {
    ("xib_registry_resourcerequirement_set$field")($req, $value);
    check([[$req, "xib_registry_resourcerequirement_get$field", [], null, $value]], $called);
    $called["set$field"] = true;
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
echo count($called), " functions checked\n";
?>
--EXPECT--
xib_registry_resourcerequirement_save: Function is obsolete.
xib_registry_resourcerequirement_remove: Operation not allowed for object in transient state.
62 functions checked
