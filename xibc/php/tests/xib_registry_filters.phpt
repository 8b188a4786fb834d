--TEST--
Registry browse filters: every filter's constructor and setters, chaining through the borrowed filter, argument checks; browser functions refuse what is no browser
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

// Each filter kind with a call of each of its setters.
$filters = [
    'packagebrowsefilter' => ['uid' => ["u"], 'masteruid' => ["m"], 'series' => ["id", "name"], 'seriesid' => [3],
                              'enabled' => [true], 'latest' => [], 'minversion' => ["1.0-1"],
                              'maxversion' => ["2.0-1"], 'tagvalue' => ["k", "v"]],
    'applicationbrowsefilter' => ['uid' => ["u"], 'masteruid' => ["m"], 'packageuid' => ["p"],
                                  'packageconfigurationuid' => ["c"], 'enabled' => [false],
                                  'tagvalue' => ["k", "v"], 'minversion' => ["1.0-1"]],
    'packageconfigurationbrowsefilter' => ['uid' => ["u"], 'series' => [7]],
    'resourcebrowsefilter' => ['uid' => ["u"], 'parentuid' => [""], 'appuid' => ["a"], 'resourcetype' => ["t"],
                               'requirementuid' => ["r"], 'dependentresourceuid' => ["d"], 'enabled' => [true],
                               'tagvalue' => ["k", "v"], 'settingvalue' => ["s", "v"]],
    'resourcerequirementbrowsefilter' => ['resourcetype' => ["t"], 'resourceuid' => ["r"], 'withbranch' => [true]],
    'packageservicebrowsefilter' => ['packageuid' => ["p"], 'series' => [2], 'serviceid' => ["s"]],
    'resourcebackupbrowsefilter' => ['uid' => ["u"], 'resourceuid' => ["r"], 'applicationbackupuid' => ["a"]],
    'applicationbackupbrowsefilter' => ['uid' => ["u"], 'applicationuid' => ["a"], 'packageuid' => ["p"]],
    'resourcerequirementbackupbrowsefilter' => ['uid' => ["u"], 'requirementid' => ["r"],
                                                'resourcebackupuid' => ["b"], 'externalbackupid' => ["e"]],
    'resourceusagereportbrowsefilter' => ['resourceuid' => ["r"], 'series' => [1]],
];
foreach ($filters as $kind => $setters) {
    $f = ("new_xib_registry_$kind")();
    $names = [];
    $via = $f;
    foreach ($setters as $setter => $args) {
        // Each setter is called on the filter the previous one returned.
        $via = ("xib_registry_{$kind}_$setter")($via, ...$args);
        $names[] = $setter . (swig_xib_php_get_newobject($via) === 0 ? "" : " (owned!)");
    }
    echo get_resource_type($f), ": ", implode(" ", $names), "\n";
}

$pf = new_xib_registry_packagebrowsefilter();
$cases = [
    'latest(f, true)' => fn() => xib_registry_packagebrowsefilter_latest($pf, true),
    'resource filter(1)' => fn() => new_xib_registry_resourcebrowsefilter(1),
    'resource uid(package filter)' => fn() => xib_registry_resourcebrowsefilter_uid($pf, "x"),
    'resource tagvalue(null)' => fn() => xib_registry_resourcebrowsefilter_tagvalue(null, "k", "v"),
    'seriesid(2^40)' => fn() => xib_registry_packagebrowsefilter_seriesid($pf, 1 << 40),
    'package browser next(filter)' => fn() => xib_registry_packagebrowser_next($pf),
    'package browser getuids(null)' => fn() => xib_registry_packagebrowser_getuids(null),
    'resource browser browse(filter)' => fn() => xib_registry_resourcebrowser_browse(new_xib_registry_resourcebrowsefilter()),
    'usage report browser hasnext(1)' => fn() => xib_registry_resourceusagereportbrowser_hasnext(1),
];
foreach ($cases as $what => $call) show($what, $call);

// The borrowed filter a setter returns keeps the filter alive.
$kept = xib_registry_applicationbrowsefilter_uid(new_xib_registry_applicationbrowsefilter(), "u");
var_dump(get_resource_type(xib_registry_applicationbrowsefilter_enabled($kept, true)));
?>
--EXPECT--
_p_Xib__Registry__PackageBrowseFilter: uid masteruid series seriesid enabled latest minversion maxversion tagvalue
_p_Xib__Registry__ApplicationBrowseFilter: uid masteruid packageuid packageconfigurationuid enabled tagvalue minversion
_p_Xib__Registry__PackageConfigurationBrowseFilter: uid series
_p_Xib__Registry__ResourceBrowseFilter: uid parentuid appuid resourcetype requirementuid dependentresourceuid enabled tagvalue settingvalue
_p_Xib__Registry__ResourceRequirementBrowseFilter: resourcetype resourceuid withbranch
_p_Xib__Registry__PackageServiceBrowseFilter: packageuid series serviceid
_p_Xib__Registry__ResourceBackupBrowseFilter: uid resourceuid applicationbackupuid
_p_Xib__Registry__ApplicationBackupBrowseFilter: uid applicationuid packageuid
_p_Xib__Registry__ResourceRequirementBackupBrowseFilter: uid requirementid resourcebackupuid externalbackupid
_p_Xib__Registry__ResourceUsageReportBrowseFilter: resourceuid series
latest(f, true): ArgumentCountError (0): xib_registry_packagebrowsefilter_latest() expects exactly 1 argument, 2 given
resource filter(1): ArgumentCountError (0): new_xib_registry_resourcebrowsefilter() expects exactly 0 arguments, 1 given
resource uid(package filter): TypeError (0): Type error in argument 1 of Xib_Registry_ResourceBrowseFilter_UID. Expected SWIGTYPE_p_Xib__Registry__ResourceBrowseFilter
resource tagvalue(null): TypeError (0): this pointer is NULL
seriesid(2^40): ValueError (0): Xib_Registry_PackageBrowseFilter_seriesID(): Argument #2 must be between -2147483648 and 4294967295
package browser next(filter): TypeError (0): Type error in argument 1 of Xib_Registry_PackageBrowser_next. Expected SWIGTYPE_p_Xib__Registry__PackageBrowser
package browser getuids(null): TypeError (0): this pointer is NULL
resource browser browse(filter): TypeError (0): Type error in argument 1 of Xib_Registry_ResourceBrowser_browse. Expected SWIGTYPE_p_Xib__Registry__ResourceBrowser
usage report browser hasnext(1): TypeError (0): Type error in argument 1 of Xib_Registry_ResourceUsageReportBrowser_hasNext. Expected SWIGTYPE_p_Xib__Registry__ResourceUsageReportBrowser
string(41) "_p_Xib__Registry__ApplicationBrowseFilter"
