--TEST--
Shared lists and the validation-result vector: made empty, filled by libxib from descriptors, setting and counter maps or from PHP, read, changed and cleared, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/hosting_proxies.inc';
// Each row calls one function of the group on a list and compares what it returns (read through
// the reader when one is given) with what the fixture descriptor or the filling PHP code put in.
// The descriptor gains a patch and an upgrade so that its list of updates is not empty.
$xml = preg_replace('/<service id="site"/',
    "<patch version=\"1.9\" release=\"3\" match=\"version='1.9'\"/><upgrade match=\"version &lt; '2.0'\"/>\$0",
    file_get_contents(__DIR__ . '/fixtures/aspects/APP-META.xml'), 1);
$p = new_xib_meta_packageinfo($xml);
$services = xib_meta_packageinfo_services($p);
$hello = xib_meta_packageinfo_rootservice(getpackageinfo(getenv('XIB_PHP_SAMPLE_PACKAGES') . '/hello/1.1/APP-META.xml'));
$site = xib_meta_serviceinfolist_at($services, 0);
$requirements = xib_meta_serviceinfo_requirements($site);
$choice = null;
for ($i = 0; $i < xib_meta_requirementinfolist_size($requirements); $i++) {
    $r = xib_meta_requirementinfolist_at($requirements, $i);
    if (xib_meta_requirementinfo_resourcetype($r) === 'xib.choice') $choice = new_xib_meta_requirementchoice($r);
}

// Settings and counters of the plain fixture, through the unordered lists of their maps.
$plain = getpackageinfo(__DIR__ . '/fixtures/APP-META.xml');
$factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_meta_packageinfo_rootservice($plain)));
$settings = new_xib_controller_settingsharedmap();
xib_controller_settingsharedmap_insert($settings, "admin_name", xib_controller_settingfactory_getsetting($factory, "admin_name"));
$metaCounters = xib_meta_serviceinfo_counters($site);
$calls = new_xib_controller_counter(xib_meta_counterlist_at($metaCounters, 0));
xib_controller_counter_setvalue($calls, "12");
$counterMap = new_xib_controller_countermap();
xib_controller_countermap_insert($counterMap, "calls", $calls);

// Lists filled from PHP.
$counters = new_xib_controller_counterlist();
xib_controller_counterlist_push_back($counters, $calls);
xib_controller_counterlist_push_back($counters, new_xib_controller_counter(xib_meta_counterlist_at($metaCounters, 1)));
xib_controller_counter_setvalue($calls, "13");                 // counters are handles: the list's changes too
$countersCleared = new_xib_controller_counterlist();
xib_controller_counterlist_push_back($countersCleared, $calls);
xib_controller_counterlist_clear($countersCleared);
class Broker extends Xib_Hosting_ResourceBrokerAbstract {
    function resourceExists($id) { return $id === "b"; }
}
$brokers = new_xib_hosting_resourcebrokerlist();
xib_hosting_resourcebrokerlist_push_back($brokers, new Broker());
$brokersCleared = new_xib_hosting_resourcebrokerlist();
xib_hosting_resourcebrokerlist_push_back($brokersCleared, new Broker());
xib_hosting_resourcebrokerlist_clear($brokersCleared);
$issues = new_xib_hosting_issuelist();
$issue = new_xib_hosting_issue();
xib_hosting_issue_issuecode_set($issue, 7);
xib_hosting_issuelist_push_back($issues, $issue);
$issuesCleared = new_xib_hosting_issuelist();
xib_hosting_issuelist_push_back($issuesCleared, $issue);
xib_hosting_issuelist_clear($issuesCleared);
$engines = new_xib_hosting_scriptingenginelist();
xib_hosting_scriptingenginelist_push_back($engines, new_xib_hosting_scriptingengine());
$enginesCleared = new_xib_hosting_scriptingenginelist();
xib_hosting_scriptingenginelist_push_back($enginesCleared, new_xib_hosting_scriptingengine());
xib_hosting_scriptingenginelist_clear($enginesCleared);
$items = new_xib_hosting_urlmappingitemlist();
xib_hosting_urlmappingitemlist_push_back($items, new_xib_hosting_urlmappingitem());
$itemsCleared = new_xib_hosting_urlmappingitemlist();
xib_hosting_urlmappingitemlist_push_back($itemsCleared, new_xib_hosting_urlmappingitem());
xib_hosting_urlmappingitemlist_clear($itemsCleared);

// The validation-result vector: push, set, pop, reserve and clear.
$bad = new_xib_controller_settingvalidationresult("admin_email", 1005, "Not an address");
$ok = new_xib_controller_settingvalidationresult("admin_name");
$results = new_xib_controller_settingvalidationresultlist();
xib_controller_settingvalidationresultlist_reserve($results, 10);
xib_controller_settingvalidationresultlist_push($results, $ok);
xib_controller_settingvalidationresultlist_push($results, $ok);
xib_controller_settingvalidationresultlist_push($results, $ok);
xib_controller_settingvalidationresultlist_set($results, 1, $bad);
$popped = xib_controller_settingvalidationresultlist_pop($results);
$resultsCleared = new_xib_controller_settingvalidationresultlist(2);
xib_controller_settingvalidationresultlist_clear($resultsCleared);

$views = [
    'services' => $services, 'no services' => new_xib_meta_serviceinfolist(),
    'no deliveries' => new_xib_meta_contentdeliveryinfolist(),
    'updates' => xib_meta_packageinfo_updates($p), 'no updates' => new_xib_meta_updateinfolist(),
    'requirements' => $requirements, 'no requirements' => new_xib_meta_requirementinfolist(),
    'groups' => xib_meta_requirementchoice_requirementgroups($choice), 'no groups' => new_xib_meta_requirementgrouplist(),
    'setting groups' => xib_meta_serviceinfo_settinggroups($hello), 'no setting groups' => new_xib_meta_settinggrouplist(),
    'settings' => xib_controller_settingreadonlymap_asunorderedlist($settings), 'no settings' => new_xib_controller_settingreadonlylist(),
    'counters' => $counters, 'counters cleared' => $countersCleared, 'no counters' => new_xib_controller_counterreadonlylist(),
    'mapped counters' => xib_controller_counterreadonlymap_asunorderedlist($counterMap),
    'brokers' => $brokers, 'brokers cleared' => $brokersCleared,
    'issues' => $issues, 'issues cleared' => $issuesCleared,
    'engines' => $engines, 'engines cleared' => $enginesCleared,
    'items' => $items, 'items cleared' => $itemsCleared,
    'results' => $results, 'results cleared' => $resultsCleared,
];
$result = fn($r) => [xib_controller_settingvalidationresult_getsettingid($r), xib_controller_settingvalidationresult_getresultcode($r)];
$table = [
    ['services', 'xib_meta_serviceinfolist_isempty', null, false],
    ['services', 'xib_meta_serviceinfolist_size', null, 1],
    ['services', 'xib_meta_serviceinfolist_at', 'xib_meta_serviceinfo_id', 'site', 0],
    ['no services', 'xib_meta_serviceinfolist_isempty', null, true],
    ['no services', 'xib_meta_serviceinfolist_size', null, 0],
    // No function of the binding fills a list of deliveries (a package has at most one): the
    // list is only ever made empty.
    ['no deliveries', 'xib_meta_contentdeliveryinfolist_isempty', null, true],
    ['no deliveries', 'xib_meta_contentdeliveryinfolist_size', null, 0],
    ['updates', 'xib_meta_updateinfolist_isempty', null, false],
    ['updates', 'xib_meta_updateinfolist_size', null, 2],
    ['updates', 'xib_meta_updateinfolist_at', fn($u) => [xib_meta_updateinfo_type($u), xib_meta_updateinfo_match($u)],
        [Xib_Meta_UpdateInfo_UPDATETYPE_PATCH, "version='1.9'"], 0],
    ['updates', 'xib_meta_updateinfolist_at', 'xib_meta_updateinfo_type', Xib_Meta_UpdateInfo_UPDATETYPE_UPGRADE, 1],
    ['no updates', 'xib_meta_updateinfolist_isempty', null, true],
    ['no updates', 'xib_meta_updateinfolist_size', null, 0],
    ['requirements', 'xib_meta_requirementinfolist_isempty', null, false],
    ['requirements', 'xib_meta_requirementinfolist_size', null, 15],  // one per kind, one per DNS record
    ['no requirements', 'xib_meta_requirementinfolist_isempty', null, true],
    ['no requirements', 'xib_meta_requirementinfolist_size', null, 0],
    ['groups', 'xib_meta_requirementgrouplist_isempty', null, false],
    ['groups', 'xib_meta_requirementgrouplist_size', null, 2],
    ['groups', 'xib_meta_requirementgrouplist_at', 'xib_meta_requirementgroup_id', 'stack-perl', 1],
    ['no groups', 'xib_meta_requirementgrouplist_isempty', null, true],
    ['setting groups', 'xib_meta_settinggrouplist_isempty', null, false],
    ['setting groups', 'xib_meta_settinggrouplist_size', null, 1],
    ['setting groups', 'xib_meta_settinggrouplist_at', fn($g) => xib_meta_settinggroup_name($g, 'en'), 'Greeting', 0],
    ['no setting groups', 'xib_meta_settinggrouplist_isempty', null, true],
    ['no setting groups', 'xib_meta_settinggrouplist_size', null, 0],
    ['settings', 'xib_controller_settingreadonlylist_isempty', null, false],
    ['settings', 'xib_controller_settingreadonlylist_size', null, 1],
    ['settings', 'xib_controller_settingreadonlylist_at', 'xib_controller_setting_size', 0, 0],
    ['settings', 'xib_controller_settingreadonlylist_at', fn($s) => xib_controller_settingmeta_id(xib_controller_setting_getmeta($s)), 'admin_name', 0],
    ['no settings', 'xib_controller_settingreadonlylist_isempty', null, true],
    ['no settings', 'xib_controller_settingreadonlylist_size', null, 0],
    ['counters', 'xib_controller_counterreadonlylist_isempty', null, false],
    ['counters', 'xib_controller_counterreadonlylist_size', null, 2],
    ['counters', 'xib_controller_counterreadonlylist_at', 'xib_controller_counter_getvalue', '13', 0],
    ['counters', 'xib_controller_counterreadonlylist_at', fn($c) => xib_meta_counter_id(xib_controller_counter_getmeta($c)), 'minutes', 1],
    ['counters cleared', 'xib_controller_counterreadonlylist_isempty', null, true],
    ['counters cleared', 'xib_controller_counterreadonlylist_size', null, 0],
    ['no counters', 'xib_controller_counterreadonlylist_isempty', null, true],
    ['mapped counters', 'xib_controller_counterreadonlylist_at', 'xib_controller_counter_getvalue', '13', 0],
    ['mapped counters', 'xib_controller_counterreadonlylist_size', null, 1],
    ['brokers', 'xib_hosting_resourcebrokerreadonlylist_isempty', null, false],
    ['brokers', 'xib_hosting_resourcebrokerreadonlylist_size', null, 1],
    ['brokers', 'xib_hosting_resourcebrokerreadonlylist_at', 'get_resource_type', '_p_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t', 0],
    ['brokers cleared', 'xib_hosting_resourcebrokerreadonlylist_isempty', null, true],
    ['brokers cleared', 'xib_hosting_resourcebrokerreadonlylist_size', null, 0],
    ['issues', 'xib_hosting_issuereadonlylist_isempty', null, false],
    ['issues', 'xib_hosting_issuereadonlylist_size', null, 1],
    ['issues', 'xib_hosting_issuereadonlylist_at', 'xib_hosting_issue_issuecode_get', 7, 0],
    ['issues cleared', 'xib_hosting_issuereadonlylist_isempty', null, true],
    ['engines', 'xib_hosting_scriptingenginereadonlylist_isempty', null, false],
    ['engines', 'xib_hosting_scriptingenginereadonlylist_size', null, 1],
    ['engines cleared', 'xib_hosting_scriptingenginereadonlylist_isempty', null, true],
    ['engines cleared', 'xib_hosting_scriptingenginereadonlylist_size', null, 0],
    ['items', 'xib_hosting_urlmappingitemreadonlylist_isempty', null, false],
    ['items', 'xib_hosting_urlmappingitemreadonlylist_size', null, 1],
    ['items cleared', 'xib_hosting_urlmappingitemreadonlylist_isempty', null, true],
    ['results', 'xib_controller_settingvalidationresultlist_is_empty', null, false],
    ['results', 'xib_controller_settingvalidationresultlist_size', null, 2],
    ['results', 'xib_controller_settingvalidationresultlist_capacity', fn($n) => $n >= 10, true],
    ['results', 'xib_controller_settingvalidationresultlist_get', $result, ['admin_name', 0], 0],
    ['results', 'xib_controller_settingvalidationresultlist_get', $result, ['admin_email', 1005], 1],
    ['results cleared', 'xib_controller_settingvalidationresultlist_is_empty', null, true],
    ['results cleared', 'xib_controller_settingvalidationresultlist_size', null, 0],
];
$called = [];
foreach ($table as $row) {
    [$view, $function, $read, $expected] = $row;
    $args = array_merge([$views[$view]], array_slice($row, 4));
    $got = $function(...$args);
    if ($read !== null) $got = $read($got);
    $called[$function] = true;
    if ($got !== $expected) {
        echo "$view $function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
    }
}
var_dump($result($popped));
echo count($called), " functions checked\n";

// Reading past the end, a negative index, popping an empty vector, the wrong list kind.
$cases = [
    'delivery at(0) of an empty list' => fn() => xib_meta_contentdeliveryinfolist_at($views['no deliveries'], 0),
    'update at(size)' => fn() => xib_meta_updateinfolist_at($views['updates'], 2),
    'setting at(-1)' => fn() => xib_controller_settingreadonlylist_at($views['settings'], -1),
    'counter at(size)' => fn() => xib_controller_counterreadonlylist_at($counters, 2),
    'counter push_back(a setting)' => fn() => xib_controller_counterlist_push_back($counters, xib_controller_settingfactory_getsetting($factory, "admin_name")),
    'counter push_back into a read-only list' => fn() => xib_controller_counterlist_push_back($views['no counters'], $calls),
    'clear a read-only issue list' => fn() => xib_hosting_issuelist_clear(new_xib_hosting_issuereadonlylist()),
    'isempty of a counter list' => fn() => xib_meta_serviceinfolist_isempty($counters),
    'result pop of an empty vector' => fn() => xib_controller_settingvalidationresultlist_pop($resultsCleared),
    'result set(5)' => fn() => xib_controller_settingvalidationresultlist_set($results, 5, $ok),
    'result push(a string)' => fn() => xib_controller_settingvalidationresultlist_push($results, "x"),
    'result reserve(-1)' => fn() => xib_controller_settingvalidationresultlist_reserve($results, -1),
];
foreach ($cases as $what => $call) {
    try {
        $r = $call();
        echo "$what: ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}
?>
--EXPECT--
array(2) {
  [0]=>
  string(10) "admin_name"
  [1]=>
  int(0)
}
36 functions checked
delivery at(0) of an empty list: Exception (0): shared list index out of range
update at(size): Exception (0): shared list index out of range
setting at(-1): Exception (0): shared list index out of range
counter at(size): Exception (0): shared list index out of range
counter push_back(a setting): TypeError (0): Type error in argument 2 of Xib_Controller_CounterList_push_back. Expected SWIGTYPE_p_Xib__Controller__Counter
counter push_back into a read-only list: TypeError (0): Type error in argument 1 of Xib_Controller_CounterList_push_back. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Controller__Counter_t
clear a read-only issue list: TypeError (0): Type error in argument 1 of Xib_Hosting_IssueList_clear. Expected SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Hosting__Issue_t
isempty of a counter list: TypeError (0): Type error in argument 1 of Xib_Meta_ServiceInfoList_isEmpty. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Meta__ServiceInfo_t
result pop of an empty vector: Exception (0): pop from empty vector
result set(5): Exception (0): vector index out of range
result push(a string): TypeError (0): Type error in argument 2 of Xib_Controller_SettingValidationResultList_push. Expected SWIGTYPE_p_Xib__Controller__Validation__SettingValidationResult
result reserve(-1): Exception (0): vector size must be between 0 and 178956970
