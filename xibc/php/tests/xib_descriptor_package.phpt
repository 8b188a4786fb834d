--TEST--
Descriptor model: the sample package (testing/packages/hello 1.1) read whole: package, services and children, setting groups, scripts, upgrades, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
$p = getpackageinfo(getenv('XIB_PHP_SAMPLE_PACKAGES') . '/hello/1.1/APP-META.xml');
$root = xib_meta_packageinfo_rootservice($p);
$keys = function ($map) {
    $k = xib_controller_settingmetamap_getkeys($map);
    $out = [];
    for ($i = 0; $i < xib_stringvalues_size($k); $i++) $out[] = xib_stringvalues_get($k, $i);
    sort($out);
    return $out;
};
$ids = function ($services) {
    $out = [];
    for ($i = 0; $i < xib_meta_serviceinfolist_size($services); $i++) $out[] = xib_meta_serviceinfo_id(xib_meta_serviceinfolist_at($services, $i));
    return $out;
};
$groups = function ($l) {
    $out = [];
    for ($i = 0; $i < xib_meta_settinggrouplist_size($l); $i++) $out[] = xib_meta_settinggroup_name(xib_meta_settinggrouplist_at($l, $i), 'en');
    return $out;
};
$vector = function ($v) {
    $out = [];
    for ($i = 0; $i < xib_stringvalues_size($v); $i++) $out[] = xib_stringvalues_get($v, $i);
    return $out;
};
$names = new_xib_stringvalues();
foreach (['configure', 'backup', 'usage'] as $n) xib_stringvalues_push($names, $n);
$scripts = xib_meta_serviceinfo_scripts($root, $names);
$script = fn($i) => xib_meta_scriptinfolist_at($scripts, $i);
$greeting = xib_meta_settinggrouplist_at(xib_meta_serviceinfo_settinggroups($root), 0);
$upgrade = xib_meta_updateinfolist_at(xib_meta_packageinfo_updates($p), 0);
$note = xib_meta_serviceinfolist_at(xib_meta_serviceinfo_childservices($root), 0);
// Groups in groups, global and of a service (the sample has neither).
$nested = getpackageinfo(__DIR__ . '/fixtures/groups/APP-META.xml');
$site = xib_meta_settinggrouplist_at(xib_meta_serviceinfo_settinggroups(xib_meta_packageinfo_rootservice($nested)), 0);
$mail = xib_meta_settinggrouplist_at(xib_meta_packageinfo_globalsettinggroups($nested), 0);
// [object, function, extra arguments, read the result, expected] — what the descriptor states.
$table = [
    [$p, 'xib_meta_packageinfo_id', [], null, '5e0c9b3a-7d41-4f2e-8a16-0b9d2c7e4f10'],
    [$p, 'xib_meta_packageinfo_specversion', [], null, '1.2'],
    [$p, 'xib_meta_packageinfo_homepage', [], null, ''],
    [$p, 'xib_meta_packageinfo_masterid', [], null, ''],
    [$p, 'xib_meta_packageinfo_mastermatch', [], null, ''],
    [$p, 'xib_meta_packageinfo_packagedate', [], null, ''],
    [$p, 'xib_meta_packageinfo_servicesrecursive', [], $ids, ['hello', 'note']],
    [$p, 'xib_meta_packageinfo_globalsettinggroups', [], $groups, []],
    [$p, 'xib_meta_packageinfo_globalsettingsmetarecursive', [], $keys, ['mirrors']],
    // The top-level service's two: PHP and the database.
    [$p, 'xib_meta_packageinfo_requirements', [], 'xib_meta_requirementinfolist_size', 2],
    [$root, 'xib_meta_serviceinfo_childservices', [], $ids, ['note']],
    [$root, 'xib_meta_serviceinfo_settinggroups', [], $groups, ['Greeting']],
    [$root, 'xib_meta_serviceinfo_settingsetmetarecursive', [], $keys, ['admin_password', 'greeting', 'instance_no', 'title']],
    [$root, 'xib_meta_serviceinfo_serviceclasses', [], $vector, ['service']],
    [$note, 'xib_meta_serviceinfo_serviceclasses', [], $vector, ['memo']],
    [$note, 'xib_meta_serviceinfo_settingsetmetarecursive', [], $keys, ['color', 'text']],
    [$greeting, 'xib_meta_settinggroup_name', ['en'], null, 'Greeting'],
    [$greeting, 'xib_meta_settinggroup_groupclass', [], null, ''],
    [$greeting, 'xib_meta_settinggroup_settingsetmeta', [], $keys, ['admin_password', 'greeting', 'instance_no', 'title']],
    [$greeting, 'xib_meta_settinggroup_settingsetmetarecursive', [], $keys, ['admin_password', 'greeting', 'instance_no', 'title']],
    [$greeting, 'xib_meta_settinggroup_settinggroups', [], $groups, []],
    // The empty global group is left out; the nested groups' settings count in the recursive maps.
    [$nested, 'xib_meta_packageinfo_globalsettinggroups', [], $groups, ['Mail']],
    [$nested, 'xib_meta_packageinfo_globalsettingsmetarecursive', [], $keys, ['per_hour', 'region', 'relay']],
    [$mail, 'xib_meta_settinggroup_settinggroups', [], $groups, ['Mail limits']],
    [$mail, 'xib_meta_settinggroup_settingsetmeta', [], $keys, ['relay']],
    [$mail, 'xib_meta_settinggroup_settingsetmetarecursive', [], $keys, ['per_hour', 'relay']],
    [$site, 'xib_meta_settinggroup_settinggroups', [], $groups, ['Colours', 'Fonts']],
    [$site, 'xib_meta_settinggroup_settingsetmeta', [], $keys, ['title']],
    [$site, 'xib_meta_settinggroup_settingsetmetarecursive', [], $keys, ['back', 'font', 'fore', 'title']],
    [$script(0), 'xib_meta_scriptinfo_name', [], null, 'configure'],
    [$script(0), 'xib_meta_scriptinfo_language', [], null, 'sh'],
    [$script(0), 'xib_meta_scriptinfo_isstructuredoutput', [], null, true],
    [$script(0), 'xib_meta_scriptinfo_isbinary', [], null, false],
    [$script(0), 'xib_meta_scriptinfo_isprivileged', [], null, false],
    [$script(0), 'xib_meta_scriptinfo_isstatuscontrol', [], null, false],
    [$script(0), 'xib_meta_scriptinfo_issufficient', [], null, false],
    [$script(1), 'xib_meta_scriptinfo_name', [], null, 'backup'],
    [$script(1), 'xib_meta_scriptinfo_isstructuredoutput', [], null, false],
    [$script(2), 'xib_meta_scriptinfo_name', [], null, 'usage'],
    [$script(2), 'xib_meta_scriptinfo_pollinterval', [], null, '15m'],
    [$upgrade, 'xib_meta_updateinfo_type', [], null, Xib_Meta_UpdateInfo_UPDATETYPE_UPGRADE],
    [$upgrade, 'xib_meta_updateinfo_match', [], null, "version = '1.0' and release = '1'"],
    [$upgrade, 'xib_meta_updateinfo_recommended', [], null, false],
];
$called = [];
foreach ($table as [$object, $function, $args, $read, $expected]) {
    $result = $function($object, ...$args);
    $got = $read === null ? $result : $read($result);
    $called[$function] = true;
    if ($got !== $expected) echo "$function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
var_dump(xib_meta_scriptinfolist_size($scripts), xib_meta_serviceinfo_singular($root) === xib_meta_serviceinfo_singular($note),
         in_array(xib_meta_updateinfo_mode($upgrade), [Xib_Meta_UpdateInfo_MODETYPE_MANAGED, Xib_Meta_UpdateInfo_MODETYPE_BACKUP, Xib_Meta_UpdateInfo_MODETYPE_SIMPLE], true));
// Each list made empty from PHP and read from a descriptor: the sample has no change log and one
// resource counter ("greetings"), the aspects fixture one change-log version and two counters.
// [list, list read from a descriptor, entries the descriptor states]
$other = getpackageinfo(__DIR__ . '/fixtures/aspects/APP-META.xml');
$lists = [
    ['changelogentrylist', xib_meta_presentationinfo_changelog(xib_meta_packageinfo_presentation($other)), 1],
    ['changelogentrylist', xib_meta_presentationinfo_changelog(xib_meta_packageinfo_presentation($p)), 0],
    ['scriptinfolist', $scripts, 3],
    ['counterlist', xib_meta_serviceinfo_counters(xib_meta_packageinfo_rootservice($other)), 2],
    ['counterlist', xib_meta_serviceinfo_counters($root), 1],
];
foreach ($lists as [$list, $filled, $size]) {
    foreach (['new' => [("new_xib_meta_$list")(), 0], 'descriptor' => [$filled, $size]] as $from => [$l, $n]) {
        $got = [("xib_meta_{$list}_isempty")($l), ("xib_meta_{$list}_size")($l)];
        if ($got !== [$n === 0, $n]) echo "$list from $from: ", var_export($got, true), " instead of ", var_export([$n === 0, $n], true), "\n";
    }
    $called["new_xib_meta_$list"] = $called["xib_meta_{$list}_isempty"] = $called["xib_meta_{$list}_size"] = true;
}
echo count($called), " functions checked\n";
?>
--EXPECT--
int(3)
bool(true)
bool(true)
39 functions checked
