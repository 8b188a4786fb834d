--TEST--
Hosting: the code, execution-result, issue and URL-mapping records' fields, and every operation of a generic resource, a database, a DNS record and a resource broker through their directors, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/values.inc';
require __DIR__ . '/fixtures/hosting_proxies.inc';

// A generic resource: every operation answers or records what libxib passed.
class Res extends Xib_Hosting_ResourceAbstract {
    public $calls = [];
    function id() { return "r-1"; }
    function resourceType() { return "x.kind"; }
    function resourceBaseType() { return "x.base"; }
    function resourceDescriptor() { return new_xib_provision_optresourcedescriptor(); }
    function provision($configuration, $consumer) {
        $this->calls[] = "provision " . (xib_optstring_isinitialized($consumer) ? xib_optstring_getvalue($consumer) : "-");
    }
    function configure($configuration) { $this->calls[] = "configure"; }
    function disable() { $this->calls[] = "disable"; }
    function enable() { $this->calls[] = "enable"; }
    function unprovision($forcibly) { $this->calls[] = "unprovision " . (xib_optstring_isinitialized($forcibly) ? "forcibly" : "-"); }
    function createBackup() { return "b-1"; }
    function restoreBackup($id) { $this->calls[] = "restore $id"; }
    function removeBackup($id) { $this->calls[] = "remove $id"; }
    function environmentVariables($prefix) {
        $m = new_xib_controller_stringmap();
        xib_controller_stringmap_insert($m, "{$prefix}_ID", "r-1");
        return $m;
    }
}
class Db extends Xib_Hosting_DatabaseAbstract {
    function serverType() { return "mysql"; }
    function serverVersion() { return "10.11"; }
    function serverHost() { return "db.example"; }
    function serverPort() { return "3306"; }
    function login() { return "app"; }
    function password() { return "pw-3"; }
    function name() { return "appdb"; }
    function prefix() { return "t_"; }
}
class Dns extends Xib_Hosting_DNSRecordAbstract {
    function substitutedData() { return "10.0.0.7"; }
}
// A broker over the generic resource: it refuses a configuration with an issue, accepts the
// resource, and hands the resource out as compatible and as new.
class Broker extends Xib_Hosting_ResourceBrokerAbstract {
    public $seen = [];
    public function __construct(public $resource) { parent::__construct(); }
    function isResourceConfigurationCompatible($configuration, $issues) {
        $issue = new_xib_hosting_issue();
        xib_hosting_issue_issuecode_set($issue, 3);
        xib_hosting_issue_issuemessage_set($issue, "no " . xib_provision_resourceconfiguration_getresourcetype($configuration));
        xib_hosting_issuelist_push_back($issues, $issue);
        return false;
    }
    // PHP has no list of resource templates to answer with.
    function getCompatibleResourceConfigurations($type) { $this->seen[] = "templates of $type"; return null; }
    function isResourceCompatibleWithConfiguration($resource, $configuration, $issues) {
        $this->seen[] = "compatible " . xib_hosting_resourceabstract_id($resource) . " "
            . xib_provision_resourceconfiguration_getresourcetype($configuration);
        return true;
    }
    function getResourcesCompatibleWithConfiguration($configuration) {
        $l = new_xib_hosting_resourcelist();
        xib_hosting_resourcelist_push_back($l, $this->resource->_cPtr);
        return $l;
    }
    function newResource($configuration) { return $this->resource; }
}
$res = new Res();
$db = (new Db())->_cPtr;
$dns = (new Dns())->_cPtr;
$r = $res->_cPtr;
$cfg = new_xib_provision_resourceconfiguration();
xib_provision_resourceconfiguration_resourcetype_set($cfg, "x.kind");
$broker = new Broker($res);
$b = $broker->_cPtr;
$issues = new_xib_hosting_issuelist();
$issueTexts = function ($l) {
    $out = [];
    for ($i = 0; $i < xib_hosting_issuereadonlylist_size($l); $i++) {
        $issue = xib_hosting_issuereadonlylist_at($l, $i);
        $out[] = xib_hosting_issue_issuecode_get($issue) . " " . xib_hosting_issue_issuemessage_get($issue);
    }
    return $out;
};
// A resource pointer handed out is read by its type: no wrapper takes one as a resource.
$idOf = fn($p) => get_resource_type($p);
$vars = fn($m) => xib_map_to_array($m);
$described = fn($o) => xib_provision_optresourcedescriptor_isinitialized($o);
// [object, wrapper, arguments, read the result, expected]
$table = [
    [$r, 'xib_hosting_resourceabstract_id', [], null, "r-1"],
    [$r, 'xib_hosting_resourceabstract_resourcetype', [], null, "x.kind"],
    [$r, 'xib_hosting_resourceabstract_resourcebasetype', [], null, "x.base"],
    [$r, 'xib_hosting_resourceabstract_resourcedescriptor', [], $described, false],
    [$r, 'xib_hosting_resourceabstract_provision', [$cfg, new_xib_optstring("app-7")], null, null],
    [$r, 'xib_hosting_resourceabstract_configure', [$cfg], null, null],
    [$r, 'xib_hosting_resourceabstract_disable', [], null, null],
    [$r, 'xib_hosting_resourceabstract_enable', [], null, null],
    [$r, 'xib_hosting_resourceabstract_unprovision', [new_xib_optstring("yes")], null, null],
    [$r, 'xib_hosting_resourceabstract_createbackup', [], null, "b-1"],
    [$r, 'xib_hosting_resourceabstract_restorebackup', ["b-1"], null, null],
    [$r, 'xib_hosting_resourceabstract_removebackup', ["b-1"], null, null],
    [$r, 'xib_hosting_resourceabstract_environmentvariables', ["R"], $vars, ['R_ID' => 'r-1']],
    [$db, 'xib_hosting_databaseabstract_servertype', [], null, "mysql"],
    [$db, 'xib_hosting_databaseabstract_serverversion', [], null, "10.11"],
    [$db, 'xib_hosting_databaseabstract_serverhost', [], null, "db.example"],
    [$db, 'xib_hosting_databaseabstract_serverport', [], null, "3306"],
    [$db, 'xib_hosting_databaseabstract_login', [], null, "app"],
    [$db, 'xib_hosting_databaseabstract_password', [], null, "pw-3"],
    [$db, 'xib_hosting_databaseabstract_name', [], null, "appdb"],
    [$db, 'xib_hosting_databaseabstract_prefix', [], null, "t_"],
    [$db, 'xib_hosting_databaseabstract_resourcetype', [], null, "xib.database"],
    [$db, 'xib_hosting_databaseabstract_resourcebasetype', [], null, "xib.database"],
    [$db, 'xib_hosting_databaseabstract_resourcedescriptor', [], $described, false],
    [$dns, 'xib_hosting_dnsrecordabstract_substituteddata', [], null, "10.0.0.7"],
    [$dns, 'xib_hosting_dnsrecordabstract_resourcetype', [], null, "xib.dns.record"],
    [$dns, 'xib_hosting_dnsrecordabstract_resourcebasetype', [], null, "xib.dns.record"],
    [$dns, 'xib_hosting_dnsrecordabstract_resourcedescriptor', [], $described, false],
    [$dns, 'xib_hosting_dnsrecordabstract_environmentvariables', ["mx"], $vars, ['DNS_mx_SUBSTITUTE' => '10.0.0.7']],
    [$b, 'xib_hosting_resourcebrokerabstract_isresourceconfigurationcompatible', [$cfg, $issues],
        fn($ok) => [$ok, $issueTexts($issues)], [false, ["3 no x.kind"]]],
    [$b, 'xib_hosting_resourcebrokerabstract_isresourcecompatiblewithconfiguration', [$r, $cfg, new_xib_hosting_issuelist()],
        fn($ok) => [$ok, $broker->seen], [true, ["compatible r-1 x.kind"]]],
    [$b, 'xib_hosting_resourcebrokerabstract_getresourcescompatiblewithconfiguration', [$cfg],
        fn($l) => [xib_hosting_resourcereadonlylist_size($l), $idOf(xib_hosting_resourcereadonlylist_at($l, 0))], [1, "_p_boost__shared_ptrT_Xib__Hosting__Resource_t"]],
    [$b, 'xib_hosting_resourcebrokerabstract_newresource', [$cfg], $idOf, "_p_boost__shared_ptrT_Xib__Hosting__Resource_t"],
];
$called = [];
foreach ($table as [$object, $wrapper, $args, $read, $expected]) {
    $result = $wrapper($object, ...$args);
    $got = $read === null ? $result : $read($result);
    $called[$wrapper] = true;
    if ($got !== $expected) echo "$wrapper: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
echo implode(", ", $res->calls), "\n";
// A PHP broker cannot answer with resource templates: its answer is refused with the type it lacks.
try {
    xib_hosting_resourcebrokerabstract_getcompatibleresourceconfigurations($b, "x.kind");
    echo "no refusal\n";
} catch (Throwable $e) {
    echo get_class($e), ": ", $e->getMessage(), "; ", end($broker->seen), "\n";
}
$called['xib_hosting_resourcebrokerabstract_getcompatibleresourceconfigurations'] = true;

// The records: each field set, then read back as the library holds it.
$strings = 'xib_test_strings';
$list = function (array $items) {
    $l = new_xib_stringsharedlist();
    foreach ($items as $i) xib_stringsharedlist_push_back($l, $i);
    return $l;
};
$map = new_xib_controller_stringmap();
xib_controller_stringmap_insert($map, "HOME", "/srv");
$code = new_xib_hosting_code();
$result = new_xib_hosting_codeexecutionresult();
$issue = new_xib_hosting_issue();
$mapping = new_xib_hosting_urlmapping();
$items = new_xib_hosting_urlmappingitemlist();
$item = new_xib_hosting_urlmappingitem();
xib_hosting_urlmappingitem_url_set($item, "/app/img");
xib_hosting_urlmappingitem_path_set($item, "htdocs/img");
xib_hosting_urlmappingitemlist_push_back($items, $item);
$mapped = fn($l) => array_map(fn($i) => [xib_hosting_urlmappingitem_url_get(xib_hosting_urlmappingitemreadonlylist_at($l, $i)),
    xib_hosting_urlmappingitem_path_get(xib_hosting_urlmappingitemreadonlylist_at($l, $i))], range(0, xib_hosting_urlmappingitemreadonlylist_size($l) - 1));
// [record, field, value set, read the value back, expected]
$fields = [
    [$code, 'xib_hosting_code_methodname', "main", null, "main"],
    [$code, 'xib_hosting_code_filename', "run.sh", null, "run.sh"],
    [$code, 'xib_hosting_code_arguments', $list(["-v", "x y"]), $strings, ["-v", "x y"]],
    [$code, 'xib_hosting_code_environment', $map, $vars, ['HOME' => '/srv']],
    [$code, 'xib_hosting_code_secure_environment', $list(["PASSWORD"]), $strings, ["PASSWORD"]],
    [$result, 'xib_hosting_codeexecutionresult_successful', true, null, true],
    [$result, 'xib_hosting_codeexecutionresult_returnvalue', "0", null, "0"],
    [$result, 'xib_hosting_codeexecutionresult_outputstream', "out", null, "out"],
    [$result, 'xib_hosting_codeexecutionresult_errorstream', "err", null, "err"],
    [$issue, 'xib_hosting_issue_issuecode', 7, null, 7],
    [$issue, 'xib_hosting_issue_issuemessage', "disk full", null, "disk full"],
    [$issue, 'xib_hosting_issue_repairmessage', "free some", null, "free some"],
    [$mapping, 'xib_hosting_urlmapping_protocols', $list(["https"]), $strings, ["https"]],
    [$mapping, 'xib_hosting_urlmapping_host', "www.example", null, "www.example"],
    [$mapping, 'xib_hosting_urlmapping_port', "443", null, "443"],
    [$mapping, 'xib_hosting_urlmapping_path', "/app", null, "/app"],
    [$mapping, 'xib_hosting_urlmapping_mappings', $items, $mapped, [["/app/img", "htdocs/img"]]],
];
foreach ($fields as [$record, $field, $value, $read, $expected]) {
    ("{$field}_set")($record, $value);
    $got = ("{$field}_get")($record);
    if ($read !== null) $got = $read($got);
    $called[$field] = true;
    if ($got !== $expected) echo "$field: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
// The getters that copy what the record holds.
var_dump($strings(xib_hosting_code_getarguments($code)), $vars(xib_hosting_code_getenvironment($code)),
         $strings(xib_hosting_code_getsecureenvironment($code)), $strings(xib_hosting_urlmapping_getprotocols($mapping)),
         $mapped(xib_hosting_urlmapping_getmappings($mapping)) === [["/app/img", "htdocs/img"]]);
echo count($called), " operations and fields checked\n";
?>
--EXPECT--
provision app-7, configure, disable, enable, unprovision forcibly, restore b-1, remove b-1
Exception: Type error in argument 0 of getCompatibleResourceConfigurations. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Provision__ResourceTemplate_t; templates of x.kind
array(2) {
  [0]=>
  string(2) "-v"
  [1]=>
  string(3) "x y"
}
array(1) {
  ["HOME"]=>
  string(4) "/srv"
}
array(1) {
  [0]=>
  string(8) "PASSWORD"
}
array(1) {
  [0]=>
  string(5) "https"
}
bool(true)
51 operations and fields checked
