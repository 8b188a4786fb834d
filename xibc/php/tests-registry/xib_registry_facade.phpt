--TEST--
Registry facade on a registry database: lookups, new objects, browsers over filters (each criterion of each filter, one table), usage reports, sequences; an empty facade; the mass encrypter's key; upgradable packages, add-ons, requirement lookups and the scoped duplicate searches in one table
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
$cfg = new_xib_controller_registryconfiguration();
xib_controller_registryconfiguration_setdbconnectioninfo($cfg, "", getenv('XIB_PHP_REGISTRY_DRIVER_LIBRARY'),
    getenv('XIB_PHP_REGISTRY_HOST'), getenv('XIB_PHP_REGISTRY_PORT'),
    getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
xib_controller_registryconfiguration_setdbauthinfo($cfg, getenv('XIB_PHP_REGISTRY_USER'), getenv('XIB_PHP_REGISTRY_PASSWORD'));
$meta = getenv('XIB_PHP_FIXTURES') . '/APP-META.xml';
$info = getpackageinfo($meta);
function tagged($name, $value) {
    $tags = new_xib_registry_taglist();
    xib_registry_taglist_push($tags, new_xib_registry_tag($name, $value));
    return $tags;
}

echo "-- an empty facade\n";
$empty = new_xib_controller_registry();
show('getpackage', fn() => xib_controller_registry_getpackage($empty, "x"));
show('createpackagebrowser', fn() => xib_controller_registry_createpackagebrowser($empty, new_xib_registry_packagebrowsefilter()));
show('registry(null)', fn() => new_xib_controller_registry(null));
show('registry(cfg, 1)', fn() => new_xib_controller_registry($cfg, 1));

echo "-- objects through the facade\n";
$package = new_xib_registry_package($cfg, $info);
xib_registry_package_relocate($package, "/srv/notebook", "/srv/notebook.zip", $meta);
xib_registry_package_addtags($package, tagged("origin", "facade"));
$puid = xib_registry_package_save($package);
// The facade keeps its own handle on the configuration.
$registry = new_xib_controller_registry($cfg);
$cfgKept = $cfg;
unset($cfg);
$p = xib_controller_registry_getpackage($registry, $puid);
var_dump(xib_registry_package_getname($p));
show('getpackage(nope)', fn() => xib_controller_registry_getpackage($registry, "nope"));
show('getapplication(nope)', fn() => xib_controller_registry_getapplication($registry, "nope"));
$pc = xib_controller_registry_newpackageconfiguration($registry, $p);
$pcuid = xib_registry_packageconfiguration_save($pc);
$app = xib_controller_registry_newapplication($registry, $p);
xib_registry_application_setdefaultconfiguration($app, $pcuid);
xib_registry_application_addtags($app, tagged("stage", "test"));
$auid = xib_registry_application_save($app);
$top = xib_controller_registry_newapplicationresource($registry, $app, "site");
xib_registry_resource_addtags($top, tagged("role", "top"));
$tuid = xib_registry_resource_save($top);
$sub = xib_controller_registry_newsubresource($registry, $top, "site");
$suid = xib_registry_resource_save($sub);
var_dump(xib_registry_application_getpackageuid(xib_controller_registry_getapplication($registry, $auid)) === $puid,
         xib_registry_resource_getparentuid(xib_controller_registry_getresource($registry, $suid)) === $tuid,
         xib_registry_packageconfiguration_getuid(xib_controller_registry_getpackageconfiguration($registry, $pcuid)) === $pcuid);
$backup = xib_controller_registry_newapplicationbackup($registry, $app);
$abuid = xib_registry_applicationbackup_save($backup);
$rbuid = xib_registry_resourcebackup_save(xib_controller_registry_newresourcebackup($registry, $top));
var_dump(xib_registry_applicationbackup_getapplicationuid(xib_controller_registry_getapplicationbackup($registry, $abuid)) === $auid,
         xib_registry_resourcebackup_getresourceuid(xib_controller_registry_getresourcebackup($registry, $rbuid)) === $tuid,
         xib_registry_packagereadonlylist_size(xib_controller_registry_getpackageupgrades($registry, $p)),
         xib_registry_packagereadonlylist_size(xib_controller_registry_getapplicationupgrades($registry, $auid)));
$s1 = xib_controller_registry_getsequence($registry, "xibphp_seq");
var_dump(xib_controller_registry_getsequence($registry, "xibphp_seq") - $s1);
$report = xib_controller_registry_updateresourceusagereport($registry, $tuid, new_xib_controller_counterlist());
var_dump(xib_registry_resourceusagereport_getresourceuid($report) === $tuid,
         xib_registry_resourceusagereport_getresourceuid(xib_controller_registry_getresourceusagereport($registry, $tuid)) === $tuid);
show('duplicates(null range)', fn() => xib_controller_registry_findglobalscopesettingduplicates($registry, null, "x"));

echo "-- browsers over filters\n";
$f = new_xib_registry_packagebrowsefilter();
xib_registry_packagebrowsefilter_uid($f, $puid);
$b = xib_controller_registry_createpackagebrowser($registry, $f);
var_dump(xib_registry_packagebrowser_hasnext($b));
xib_registry_packagebrowser_browse($b);
$first = xib_registry_packagebrowser_next($b);
$uids = xib_registry_packagebrowser_getuids($b);
var_dump(xib_registry_package_getname($first), xib_registry_packagebrowser_hasnext($b),
         xib_stringvalues_size($uids), xib_stringvalues_get($uids, 0) === $puid);
show('next past the last', fn() => xib_registry_packagebrowser_next($b));
xib_registry_packagebrowser_reset($b);
var_dump(xib_registry_packagebrowser_hasnext($b));
unset($b);
var_dump(xib_registry_package_getversion($first), xib_stringvalues_size($uids));

// Criteria set on the filter after the browser was made, before browse, take part.
$rf = new_xib_registry_resourcebrowsefilter();
xib_registry_resourcebrowsefilter_appuid($rf, $auid);
$rb = xib_controller_registry_createresourcebrowser($registry, $rf);
xib_registry_resourcebrowsefilter_parentuid($rf, "");
xib_registry_resourcebrowser_browse($rb);
var_dump(xib_stringvalues_size(xib_registry_resourcebrowser_getuids($rb)),
         xib_registry_resource_getuid(xib_registry_resourcebrowser_next($rb)) === $tuid);

$ab = xib_controller_registry_createapplicationbrowser($registry,
    xib_registry_applicationbrowsefilter_packageuid(new_xib_registry_applicationbrowsefilter(), $puid));
xib_registry_applicationbrowser_browse($ab);
var_dump(xib_registry_application_getuid(xib_registry_applicationbrowser_next($ab)) === $auid,
         xib_registry_applicationbrowser_hasnext($ab));
$sb = xib_controller_registry_createpackageservicebrowser($registry,
    xib_registry_packageservicebrowsefilter_packageuid(new_xib_registry_packageservicebrowsefilter(), $puid));
xib_registry_packageservicebrowser_browse($sb);
$service = xib_registry_packageservicebrowser_next($sb);
var_dump(xib_registry_packageservice_getserviceid($service), xib_registry_packageservice_getserviceclass($service),
         xib_registry_packageservice_getpackageuid($service) === $puid);
var_dump(xib_registry_packageservice_getresourcetype($service));
show('getresourcetype(a package)', fn() => xib_registry_packageservice_getresourcetype($p));
// Each browser walks its objects, walks them again after reset, and lists as many uids as it walked.
$counts = [];
foreach ([
    'application' => [fn() => xib_controller_registry_createapplicationbrowser($registry,
        xib_registry_applicationbrowsefilter_packageuid(new_xib_registry_applicationbrowsefilter(), $puid)),
        'xib_registry_applicationbrowser_browse', 'xib_registry_applicationbrowser_hasnext',
        'xib_registry_applicationbrowser_next', 'xib_registry_applicationbrowser_reset', 'xib_registry_applicationbrowser_getuids'],
    'resource' => [fn() => xib_controller_registry_createresourcebrowser($registry,
        xib_registry_resourcebrowsefilter_appuid(new_xib_registry_resourcebrowsefilter(), $auid)),
        'xib_registry_resourcebrowser_browse', 'xib_registry_resourcebrowser_hasnext',
        'xib_registry_resourcebrowser_next', 'xib_registry_resourcebrowser_reset', 'xib_registry_resourcebrowser_getuids'],
    'applicationbackup' => [fn() => xib_controller_registry_createapplicationbackupbrowser($registry,
        xib_registry_applicationbackupbrowsefilter_applicationuid(new_xib_registry_applicationbackupbrowsefilter(), $auid)),
        'xib_registry_applicationbackupbrowser_browse', 'xib_registry_applicationbackupbrowser_hasnext',
        'xib_registry_applicationbackupbrowser_next', 'xib_registry_applicationbackupbrowser_reset',
        'xib_registry_applicationbackupbrowser_getuids'],
    'resourcebackup' => [fn() => xib_controller_registry_createresourcebackupbrowser($registry,
        xib_registry_resourcebackupbrowsefilter_resourceuid(new_xib_registry_resourcebackupbrowsefilter(), $tuid)),
        'xib_registry_resourcebackupbrowser_browse', 'xib_registry_resourcebackupbrowser_hasnext',
        'xib_registry_resourcebackupbrowser_next', 'xib_registry_resourcebackupbrowser_reset',
        'xib_registry_resourcebackupbrowser_getuids'],
    'packageconfiguration' => [fn() => xib_controller_registry_createpackageconfigurationbrowser($registry,
        xib_registry_packageconfigurationbrowsefilter_uid(new_xib_registry_packageconfigurationbrowsefilter(), $pcuid)),
        'xib_registry_packageconfigurationbrowser_browse', 'xib_registry_packageconfigurationbrowser_hasnext',
        'xib_registry_packageconfigurationbrowser_next', 'xib_registry_packageconfigurationbrowser_reset',
        'xib_registry_packageconfigurationbrowser_getuids'],
    'resourcerequirement' => [fn() => xib_controller_registry_createresourcerequirementbrowser($registry,
        xib_registry_resourcerequirementbrowsefilter_resourceuid(new_xib_registry_resourcerequirementbrowsefilter(), $tuid)),
        'xib_registry_resourcerequirementbrowser_browse', 'xib_registry_resourcerequirementbrowser_hasnext',
        'xib_registry_resourcerequirementbrowser_next', 'xib_registry_resourcerequirementbrowser_reset',
        'xib_registry_resourcerequirementbrowser_getuids'],
    'resourcerequirementbackup' => [fn() => xib_controller_registry_createresourcerequirementbackupbrowser($registry,
        new_xib_registry_resourcerequirementbackupbrowsefilter()),
        'xib_registry_resourcerequirementbackupbrowser_browse', 'xib_registry_resourcerequirementbackupbrowser_hasnext',
        'xib_registry_resourcerequirementbackupbrowser_next', 'xib_registry_resourcerequirementbackupbrowser_reset',
        'xib_registry_resourcerequirementbackupbrowser_getuids'],
    'resourceusagereport' => [fn() => xib_controller_registry_createresourceusagereportbrowser($registry,
        xib_registry_resourceusagereportbrowsefilter_resourceuid(new_xib_registry_resourceusagereportbrowsefilter(), $tuid)),
        'xib_registry_resourceusagereportbrowser_browse', 'xib_registry_resourceusagereportbrowser_hasnext',
        'xib_registry_resourceusagereportbrowser_next', 'xib_registry_resourceusagereportbrowser_reset', null],
] as $kind => [$make, $browse, $hasNext, $next, $reset, $getUids]) {
    $browser = $make();
    $browse($browser);
    $walk = function () use ($browser, $hasNext, $next) {
        for ($n = 0; $hasNext($browser); $n++) $next($browser);
        return $n;
    };
    $n = $walk();
    $line = "$kind $n";
    $reset($browser);
    if (($again = $walk()) !== $n) $line .= " (after reset $again)";
    if ($getUids !== null && ($u = xib_stringvalues_size($getUids($browser))) !== $n) $line .= " ($u uids)";
    $counts[] = $line;
    if ($kind === 'resourceusagereport') show("$kind next past the last", fn() => $next($browser));
}
echo implode(", ", $counts), "\n";
$list = new_xib_registry_packagelist();
xib_registry_packagelist_push_back($list, $package);
xib_registry_packagelist_push_back($list, $first);
var_dump(xib_registry_packagereadonlylist_size($list));
xib_registry_packagelist_clear($list);
var_dump(xib_registry_packagereadonlylist_size($list), xib_registry_package_getname($first));
show('createpackagebrowser(resource filter)', fn() => xib_controller_registry_createpackagebrowser($registry, $rf));
show('createpackagebrowser(null)', fn() => xib_controller_registry_createpackagebrowser($registry, null));

echo "-- each filter criterion, browsed\n";
// What each browser finds with one criterion (besides the one that keeps it to this test's objects),
// against the objects made above; walked twice, the second time after reset.
$series = xib_registry_package_getseries($p);
$fullVersion = xib_registry_package_getfullversion($p);
$topType = xib_registry_resource_getresourcetype($top);
// An add-on of the application: the one application whose master it is.
$addon = xib_controller_registry_newaddon($registry, $p, $app);
xib_registry_application_setdefaultconfiguration($addon, $pcuid);
$adduid = xib_registry_application_save($addon);
// A database of no application that the top resource refers to as its requirement "main"; the
// top resource's backup made after that holds a backup of the requirement.
$base = new_xib_registry_resource($cfgKept);
xib_registry_resource_setresourcetype($base, "xib.database");
$baseuid = xib_registry_resource_save($base);
$link = new_xib_registry_resourcereference($baseuid, "xib.database");
xib_registry_resourcereference_setrequirementid($link, "main");
xib_registry_resource_addresourcereference($top, $link);
xib_registry_resource_save($top);
$linkedBackup = xib_controller_registry_newresourcebackup($registry, $top);
$lbuid = xib_registry_resourcebackup_save($linkedBackup);
$requirements = xib_controller_registry_createresourcerequirementbrowser($registry,
    xib_registry_resourcerequirementbrowsefilter_resourceuid(new_xib_registry_resourcerequirementbrowsefilter(), $tuid));
xib_registry_resourcerequirementbrowser_browse($requirements);
$requirementUid = xib_registry_resourcerequirement_getuid(xib_registry_resourcerequirementbrowser_next($requirements));
$labels = [$puid => 'package', $auid => 'application', $adduid => 'add-on', $baseuid => 'base', $lbuid => 'linked backup', $pcuid => 'configuration', $tuid => 'top',
           $suid => 'sub', $abuid => 'application backup', $rbuid => 'resource backup'];
$label = fn($uid) => $labels[$uid] ?? "other";
$identify = [
    'package' => fn($o) => $label(xib_registry_registryobjectabstract_getuid($o)),
    'application' => fn($o) => $label(xib_registry_registryobjectabstract_getuid($o)),
    'resource' => fn($o) => $label(xib_registry_registryobjectabstract_getuid($o)),
    'applicationbackup' => fn($o) => $label(xib_registry_registryobjectabstract_getuid($o)),
    'resourcebackup' => fn($o) => xib_registry_resourcebackup_getresourceuid($o) === $tuid ? 'backup of top' : 'other',
    'packageconfiguration' => fn($o) => $label(xib_registry_packageconfiguration_getuid($o)),
    'packageservice' => fn($o) => xib_registry_packageservice_getserviceid($o) . ' of ' . $label(xib_registry_packageservice_getpackageuid($o)),
    'resourcerequirement' => fn($o) => xib_registry_resourcerequirement_getname($o),
    'resourcerequirementbackup' => fn($o) => xib_registry_resourcerequirementbackup_getname($o),
    'resourceusagereport' => fn($o) => 'report of ' . $label(xib_registry_resourceusagereport_getresourceuid($o)),
];
// [browser and filter kind, [setter, arguments...]...]
$rows = [
    ['package', ['uid', $puid], ['masteruid', $puid]],
    ['package', ['uid', $puid], ['masteruid', 'nope']],
    ['package', ['uid', $puid], ['enabled', true]],
    ['package', ['uid', $puid], ['enabled', false]],
    ['package', ['uid', $puid], ['minversion', $fullVersion]],
    ['package', ['uid', $puid], ['minversion', '99.0-1']],
    ['package', ['uid', $puid], ['maxversion', $fullVersion]],
    ['package', ['uid', $puid], ['maxversion', '0.1-1']],
    ['package', ['uid', $puid], ['tagvalue', 'origin', 'facade']],
    ['package', ['uid', $puid], ['tagvalue', 'origin', 'elsewhere']],
    ['package', ['seriesid', $series]],
    ['package', ['seriesid', $series], ['latest']],
    ['package', ['seriesid', $series + 1000]],
    ['application', ['masteruid', $auid]],
    ['application', ['masteruid', $adduid]],
    ['application', ['masteruid', 'nope']],
    ['application', ['packageconfigurationuid', $pcuid]],
    ['application', ['packageconfigurationuid', 'nope']],
    ['application', ['uid', $auid], ['enabled', true]],
    ['application', ['uid', $auid], ['enabled', false]],
    ['application', ['packageuid', $puid], ['tagvalue', 'stage', 'test']],
    ['application', ['packageuid', $puid], ['tagvalue', 'stage', 'live']],
    ['application', ['packageuid', $puid], ['minversion', $fullVersion]],
    ['application', ['packageuid', $puid], ['minversion', '99.0-1']],
    ['packageconfiguration', ['series', $series]],
    ['packageconfiguration', ['series', $series + 1000]],
    ['resource', ['appuid', $auid], ['resourcetype', $topType]],
    ['resource', ['appuid', $auid], ['resourcetype', 'xib.database']],
    ['resource', ['appuid', $auid], ['resourcetype', '']],
    ['resource', ['requirementuid', $requirementUid]],
    ['resource', ['appuid', $auid], ['requirementuid', 'nope']],
    ['resource', ['dependentresourceuid', $baseuid]],
    // Without an application's UID only resources of applications are browsed: not the base.
    ['resource', ['dependentresourceuid', $tuid]],
    ['resource', ['appuid', $auid], ['dependentresourceuid', $suid]],
    ['resource', ['appuid', $auid], ['dependentresourceuid', 'nope']],
    ['resource', ['appuid', $auid], ['enabled', true]],
    ['resource', ['appuid', $auid], ['enabled', false]],
    ['resource', ['appuid', $auid], ['tagvalue', 'role', 'top']],
    ['resource', ['appuid', $auid], ['settingvalue', 'title', 'nope']],
    ['resourcerequirement', ['resourceuid', $tuid]],
    ['resourcerequirement', ['resourceuid', $tuid], ['resourcetype', 'xib.database']],
    ['resourcerequirement', ['resourceuid', $tuid], ['resourcetype', $topType]],
    ['resourcerequirement', ['resourceuid', $tuid], ['withbranch', true]],
    ['resourcerequirement', ['resourceuid', $tuid], ['withbranch', false]],
    ['packageservice', ['packageuid', $puid], ['serviceid', 'site']],
    ['packageservice', ['packageuid', $puid], ['serviceid', 'nope']],
    ['packageservice', ['series', $series]],
    ['packageservice', ['series', $series + 1000]],
    ['resourcebackup', ['uid', $rbuid]],
    ['resourcebackup', ['resourceuid', $tuid], ['applicationbackupuid', $abuid]],
    ['resourcebackup', ['applicationbackupuid', 'nope']],
    ['applicationbackup', ['uid', $abuid]],
    ['applicationbackup', ['packageuid', $puid]],
    ['applicationbackup', ['packageuid', 'nope']],
    ['resourcerequirementbackup', ['resourcebackupuid', $lbuid]],
    ['resourcerequirementbackup', ['uid', 'nope']],
    ['resourcerequirementbackup', ['resourcebackupuid', $lbuid], ['requirementid', 'main']],
    ['resourcerequirementbackup', ['resourcebackupuid', $lbuid], ['requirementid', 'db']],
    ['resourcerequirementbackup', ['resourcebackupuid', $lbuid], ['externalbackupid', '']],
    ['resourcerequirementbackup', ['resourcebackupuid', $lbuid], ['externalbackupid', 'nope']],
    ['resourceusagereport', ['resourceuid', $tuid], ['series', $series]],
    ['resourceusagereport', ['resourceuid', $tuid], ['series', $series + 1000]],
];
$shown = fn($v) => $v === $puid ? '$puid' : ($v === $series ? '$series' : ($v === $series + 1000 ? '$series+1000'
    : (isset($labels[$v]) ? '$' . $labels[$v] : ($v === $fullVersion ? '$fullVersion' : ($v === $topType ? '$toptype' : var_export($v, true))))));
foreach ($rows as $row) {
    $kind = array_shift($row);
    $filter = ("new_xib_registry_{$kind}browsefilter")();
    $criteria = [];
    foreach ($row as $criterion) {
        $setter = array_shift($criterion);
        ("xib_registry_{$kind}browsefilter_$setter")($filter, ...$criterion);
        $criteria[] = $setter . '(' . implode(', ', array_map($shown, $criterion)) . ')';
    }
    try {
        $browser = ("xib_controller_registry_create{$kind}browser")($registry, $filter);
        ("xib_registry_{$kind}browser_browse")($browser);
        $walks = [];
        foreach ([0, 1] as $walk) {
            $found = [];
            while (("xib_registry_{$kind}browser_hasnext")($browser)) $found[] = $identify[$kind](("xib_registry_{$kind}browser_next")($browser));
            sort($found);
            $walks[] = $found;
            ("xib_registry_{$kind}browser_reset")($browser);
        }
        $result = ($walks[0] === $walks[1] ? '' : 'after reset differs: ') . ($walks[0] ? implode(', ', $walks[0]) : 'none');
    } catch (Throwable $e) {
        $result = get_class($e) . ': ' . $e->getMessage();
    }
    echo "$kind ", implode(' ', $criteria), ": $result\n";
}
xib_registry_application_remove($addon);
xib_registry_resourcebackup_remove($linkedBackup);

echo "-- the mass encrypter\n";
$encrypter = new_xib_registry_settingsmassencrypter($cfgKept);
foreach (['15 bytes' => str_repeat("k", 15), '17 bytes' => str_repeat("k", 17), 'null' => null,
          'an integer' => 1234567890123456, '16 bytes' => "0123456789abcdef"] as $what => $key) {
    show("encrypt with $what", fn() => xib_registry_settingsmassencrypter_encrypt($encrypter, $key));
}
show('encrypter(null)', fn() => new_xib_registry_settingsmassencrypter(null));
// Re-encryption reads the values with the current key: the one they were just protected with.
setencryptionkey("0123456789abcdef", 16);
foreach (['15 bytes' => str_repeat("k", 15), 'null' => null, 'an array' => [1], '16 bytes' => "fedcba9876543210"] as $what => $key) {
    show("reencrypt with $what", fn() => xib_registry_settingsmassencrypter_reencrypt($encrypter, $key));
}
setencryptionkey("fedcba9876543210", 16);
show('reencrypt without self', fn() => xib_registry_settingsmassencrypter_reencrypt(null, "fedcba9876543210"));

echo "-- the facade's remaining operations, one table\n";
// A later release of the package that names the registered one as upgradable.
$next = sys_get_temp_dir() . '/next-APP-META.xml';
file_put_contents($next, str_replace(["<version>3.2</version>", "<release>4</release>"],
    ["<version>3.3</version>", "<release>1</release>\n  <upgrade match=\"version = '3.2' and release = '4'\"/>"],
    file_get_contents($meta)));
$packageNames = function ($list) {
    $out = [];
    for ($i = 0; $i < xib_registry_packagereadonlylist_size($list); $i++) {
        $out[] = xib_registry_package_getname(xib_registry_packagereadonlylist_at($list, $i)) . ' '
            . xib_registry_package_getversion(xib_registry_packagereadonlylist_at($list, $i));
    }
    return $out;
};
$addonOf = fn($a) => [xib_registry_application_getpackageuid($a) === $puid, xib_registry_application_getmasteruid($a) === $auid,
                      xib_registry_application_getuid($a)];
// [label, function, arguments after the facade, reader of the result or null, expected]
$table = [
    ['upgrades of the next release', 'xib_controller_registry_getupgradablepackages', [getpackageinfo($next)], $packageNames, ['Notebook 3.2']],
    ['upgrades of the same release', 'xib_controller_registry_getupgradablepackages', [$info], $packageNames, []],
    ['add-on of the application', 'xib_controller_registry_newaddon', [$p, $app], $addonOf, [true, true, '']],
    ['add-on of no application', 'xib_controller_registry_newaddon', [$p, null], null,
        'TypeError: Type error in argument 3 of Xib_Controller_Registry_newAddon. Expected SWIGTYPE_p_Xib__Registry__Application'],
    ['requirement nope', 'xib_controller_registry_getresourcerequirement', ['nope'], null,
        "Exception: Resource requirement with UID 'nope' not found."],
    ['requirement backup nope', 'xib_controller_registry_getresourcerequirementbackup', ['nope'], null,
        "Exception: Resource requirement backup with UID 'nope' not found."],
];
// No PHP function makes a range of settings: the scoped duplicate searches refuse anything else.
$range = 'TypeError: Type error in argument 2 of %s. Expected SWIGTYPE_p_std__pairT_Xib__Controller__SettingsMultimap__const_iterator_Xib__Controller__SettingsMultimap__const_iterator_t';
foreach (['xib_controller_registry_findresourcescopesettingduplicates' => 'Xib_Controller_Registry_findResourceScopeSettingDuplicates',
          'xib_controller_registry_findapplicationscopesettingduplicates' => 'Xib_Controller_Registry_findApplicationScopeSettingDuplicates',
          'xib_controller_registry_findownerscopesettingduplicates' => 'Xib_Controller_Registry_findOwnerScopeSettingDuplicates'] as $function => $name) {
    $table[] = ["duplicates in null", $function, [null, 'a', 'b'], null, sprintf($range, $name)];
    $table[] = ["duplicates in a map", $function, [new_xib_controller_settingreadonlymap(), 'a', 'b'], null, sprintf($range, $name)];
}
$called = [];
foreach ($table as [$label, $function, $args, $read, $expected]) {
    try {
        $result = $function($registry, ...$args);
        $got = $read ? $read($result) : $result;
    } catch (Throwable $e) {
        $got = get_class($e) . ': ' . $e->getMessage();
    }
    $called[$function] = true;
    if ($got !== $expected) echo "$label $function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
unlink($next);
echo count($called), " facade operations checked\n";

echo "-- removal through the facade\n";
xib_registry_resource_remove($sub);
xib_registry_resource_remove($top);
xib_registry_applicationbackup_remove($backup);
xib_registry_application_remove($app);
xib_controller_registry_removepackage($registry, $p);
show('getpackage after removal', fn() => xib_registry_package_getname(xib_controller_registry_getpackage($registry, $puid)));
?>
--EXPECTF--
-- an empty facade
getpackage: Exception (0): The registry facade is empty: it was made without a configuration.
createpackagebrowser: Exception (0): The registry facade is empty: it was made without a configuration.
registry(null): TypeError (0): Type error in argument 1 of new_Xib_Controller_Registry. Expected SWIGTYPE_p_Xib__Controller__RegistryConfiguration
registry(cfg, 1): TypeError (0): No matching function for overloaded 'new_Xib_Controller_Registry'
-- objects through the facade
string(8) "Notebook"
getpackage(nope): Exception (0): Package with UID 'nope' not found.
getapplication(nope): Exception (0): Application with UID 'nope' not found.
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
int(0)
int(0)
int(1)
bool(true)
bool(true)
duplicates(null range): TypeError (0): Type error in argument 2 of Xib_Controller_Registry_findGlobalScopeSettingDuplicates. Expected SWIGTYPE_p_std__pairT_Xib__Controller__SettingsMultimap__const_iterator_Xib__Controller__SettingsMultimap__const_iterator_t
-- browsers over filters
bool(false)
string(8) "Notebook"
bool(false)
int(1)
bool(true)
next past the last: Exception (0): Browser is already placed on the last object.
bool(true)
string(3) "3.2"
int(1)
int(1)
bool(true)
bool(true)
bool(false)
string(4) "site"
string(3) "web"
bool(true)
string(%d) "%s"
getresourcetype(a package): TypeError (0): Type error in argument 1 of Xib_Registry_PackageService_getResourceType. Expected SWIGTYPE_p_Xib__Registry__PackageService
resourceusagereport next past the last: Exception (0): Browser is already placed on the last object.
application 1, resource 2, applicationbackup 1, resourcebackup 2, packageconfiguration 1, resourcerequirement 0, resourcerequirementbackup 0, resourceusagereport 1
int(2)
int(0)
string(8) "Notebook"
createpackagebrowser(resource filter): TypeError (0): Type error in argument 2 of Xib_Controller_Registry_createPackageBrowser. Expected SWIGTYPE_p_Xib__Registry__PackageBrowseFilter
createpackagebrowser(null): TypeError (0): Type error in argument 2 of Xib_Controller_Registry_createPackageBrowser. Expected SWIGTYPE_p_Xib__Registry__PackageBrowseFilter
-- each filter criterion, browsed
package uid($puid) masteruid($puid): none
package uid($puid) masteruid('nope'): none
package uid($puid) enabled(true): package
package uid($puid) enabled(false): none
package uid($puid) minversion($fullVersion): package
package uid($puid) minversion('99.0-1'): none
package uid($puid) maxversion($fullVersion): package
package uid($puid) maxversion('0.1-1'): none
package uid($puid) tagvalue('origin', 'facade'): package
package uid($puid) tagvalue('origin', 'elsewhere'): none
package seriesid($series): package
package seriesid($series) latest(): package
package seriesid($series+1000): none
application masteruid($application): add-on
application masteruid($add-on): none
application masteruid('nope'): none
application packageconfigurationuid($configuration): add-on, application
application packageconfigurationuid('nope'): none
application uid($application) enabled(true): application
application uid($application) enabled(false): none
application packageuid($puid) tagvalue('stage', 'test'): application
application packageuid($puid) tagvalue('stage', 'live'): none
application packageuid($puid) minversion($fullVersion): add-on, application
application packageuid($puid) minversion('99.0-1'): none
packageconfiguration series($series): configuration
packageconfiguration series($series+1000): none
resource appuid($application) resourcetype($toptype): sub, top
resource appuid($application) resourcetype('xib.database'): none
resource appuid($application) resourcetype(''): none
resource requirementuid($base): top
resource appuid($application) requirementuid('nope'): none
resource dependentresourceuid($base): none
resource dependentresourceuid($top): none
resource appuid($application) dependentresourceuid($sub): none
resource appuid($application) dependentresourceuid('nope'): none
resource appuid($application) enabled(true): sub, top
resource appuid($application) enabled(false): none
resource appuid($application) tagvalue('role', 'top'): top
resource appuid($application) settingvalue('title', 'nope'): none
resourcerequirement resourceuid($top): main
resourcerequirement resourceuid($top) resourcetype('xib.database'): main
resourcerequirement resourceuid($top) resourcetype($toptype): none
resourcerequirement resourceuid($top) withbranch(true): none
resourcerequirement resourceuid($top) withbranch(false): main
packageservice packageuid($puid) serviceid('site'): site of package
packageservice packageuid($puid) serviceid('nope'): none
packageservice series($series): site of package
packageservice series($series+1000): none
resourcebackup uid($resource backup): backup of top
resourcebackup resourceuid($top) applicationbackupuid($application backup): backup of top
resourcebackup applicationbackupuid('nope'): none
applicationbackup uid($application backup): application backup
applicationbackup packageuid($puid): application backup
applicationbackup packageuid('nope'): none
resourcerequirementbackup resourcebackupuid($linked backup): main
resourcerequirementbackup uid('nope'): none
resourcerequirementbackup resourcebackupuid($linked backup) requirementid('main'): main
resourcerequirementbackup resourcebackupuid($linked backup) requirementid('db'): none
resourcerequirementbackup resourcebackupuid($linked backup) externalbackupid(''): none
resourcerequirementbackup resourcebackupuid($linked backup) externalbackupid('nope'): none
resourceusagereport resourceuid($top) series($series): report of top
resourceusagereport resourceuid($top) series($series+1000): none
-- the mass encrypter
encrypt with 15 bytes: Exception (0): Wrong encryption key size
encrypt with 17 bytes: Exception (0): Wrong encryption key size
encrypt with null: Exception (0): Wrong encryption key size
encrypt with an integer: Exception (0): Wrong encryption key size
encrypt with 16 bytes: NULL
encrypter(null): TypeError (0): Type error in argument 1 of new_Xib_Registry_SettingsMassEncrypter. Expected SWIGTYPE_p_Xib__Controller__RegistryConfiguration
reencrypt with 15 bytes: Exception (0): Wrong encryption key size
reencrypt with null: Exception (0): Wrong encryption key size
reencrypt with an array: Exception (0): Wrong encryption key size
reencrypt with 16 bytes: NULL
reencrypt without self: TypeError (0): this pointer is NULL
-- the facade's remaining operations, one table
7 facade operations checked
-- removal through the facade
getpackage after removal: Exception (0): Package with UID '%s' not found.
