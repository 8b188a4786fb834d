--TEST--
Settings processor over a PHP hosting context: validation of package-configuration and application-resource settings on a registry database, the context's failures, type errors
--EXTENSIONS--
xib_php
--FILE--
<?php
require getenv('XIB_PHP_FIXTURES') . '/hosting_proxies.inc';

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
// Each result as "<setting>:<code>:<message>", unsuccessful ones only.
function failures($results): array {
    $out = [];
    for ($i = 0, $n = xib_controller_settingvalidationresultlist_size($results); $i < $n; ++$i) {
        $r = xib_controller_settingvalidationresultlist_get($results, $i);
        if (!xib_controller_settingvalidationresult_successful($r)) {
            $out[] = xib_controller_settingvalidationresult_getsettingid($r) . ':'
                . xib_controller_settingvalidationresult_getresultcode($r) . ':'
                . xib_controller_settingvalidationresult_getmessage($r);
        }
    }
    return $out;
}
function values($map): array {
    $out = [];
    $keys = xib_controller_settingreadonlymap_getkeys($map);
    for ($i = 0, $n = xib_stringvalues_size($keys); $i < $n; ++$i) {
        $k = xib_stringvalues_get($keys, $i);
        $s = xib_controller_settingreadonlymap_getvalue($map, $k);
        $out[$k] = xib_controller_setting_size($s) ? xib_controller_setting_getvalue($s, 0) : null;
    }
    return $out;
}

// The panel's context: the registry of the test's database; counts how often libxib asks.
class Context extends Xib_Hosting_ContextAbstract {
    public $asked = 0;
    public $failure = null;
    public function __construct(private $cfg) { parent::__construct(); }
    public function tags() {
        $t = new_xib_registry_taglist();
        xib_registry_taglist_push($t, new_xib_registry_tag("owner", "alice"));
        return $t;
    }
    public function registry() {
        ++$this->asked;
        if ($this->failure) throw $this->failure;
        return new_xib_controller_registry($this->cfg);
    }
}

$cfg = configuration(getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
$meta = getenv('XIB_PHP_FIXTURES') . '/APP-META.xml';
$info = getpackageinfo($meta);
$package = new_xib_registry_package($cfg, $info);
xib_registry_package_relocate($package, "/srv/notebook", "/srv/notebook.zip", $meta);
$puid = xib_registry_package_save($package);
$pc = new_xib_registry_packageconfiguration($cfg, $puid);
// A configured value, which a new resource starts with instead of the default.
$factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_meta_packageinfo_rootservice($info)));
$configured = new_xib_controller_settingsharedmap();
xib_controller_setting_setvalue($name = xib_controller_settingfactory_getsetting($factory, "admin_name"), "operator");
xib_controller_settingsharedmap_insert($configured, "admin_name", $name);
xib_registry_packageconfiguration_setresourcesettings($pc, "site", $configured);
xib_registry_packageconfiguration_save($pc);

$context = new Context($cfg);
$processor = new_xib_controller_settingsprocessor($info, $context->_cPtr);
echo get_resource_type($processor), "\n";
// The package declares no global settings: their factory knows no metadata and no setting.
$globals = xib_controller_settingsprocessor_getglobalsettingsfactory($processor);
var_dump(xib_controller_settingmetamap_size(xib_controller_settingfactory_getallmeta($globals)),
         xib_controller_settingfactory_hassetting($globals, "admin_name"));

// A setting map of the site service with the given values.
function settings($processor, array $values) {
    $factory = xib_controller_settingsprocessor_getsettingsfactoryforservice($processor, "site");
    $map = new_xib_controller_settingsharedmap();
    foreach ($values as $id => $value) {
        $s = xib_controller_settingfactory_getsetting($factory, $id);
        xib_controller_setting_setvalue($s, $value);
        xib_controller_settingsharedmap_insert($map, $id, $s);
    }
    return $map;
}

echo "-- package configuration\n";
foreach ([
    'good values' => ['admin_name' => 'root', 'admin_email' => 'root@example.com'],
    'short name' => ['admin_name' => 'ab', 'admin_email' => 'root@example.com'],
    'bad address' => ['admin_name' => 'root', 'admin_email' => 'nowhere'],
] as $case => $values) {
    $results = new_xib_controller_settingvalidationresultlist();
    $ok = xib_controller_settingsprocessor_validatesettingsforpackageconfiguration($processor, $pc,
        settings($processor, $values), $results);
    echo "$case: ", var_export($ok, true), " ", json_encode(failures($results)), "\n";
}
// Results accumulate: an earlier failure in the list makes a later good call false too.
$results = new_xib_controller_settingvalidationresultlist();
xib_controller_settingsprocessor_validatesettingsforpackageconfiguration($processor, $pc,
    settings($processor, ['admin_name' => 'ab']), $results);
var_dump(xib_controller_settingsprocessor_validatesettingsforpackageconfiguration($processor, $pc,
    settings($processor, ['admin_name' => 'root']), $results));
// No global settings in this package: nothing to find wrong.
$results = new_xib_controller_settingvalidationresultlist();
var_dump(xib_controller_settingsprocessor_validateglobalsettingsforpackageconfiguration($processor, $pc,
    new_xib_controller_settingsharedmap(), $results), failures($results));

echo "-- a factory's settings, and settings validated on their own\n";
// One setting without a value per metadata entry of the factory: the keys of its metadata map.
$siteFactory = xib_controller_settingsprocessor_getsettingsfactoryforservice($processor, "site");
$metaKeys = xib_controller_settingmetamap_getkeys(xib_controller_settingfactory_getallmeta($siteFactory));
$expected = [];
for ($i = 0, $n = xib_stringvalues_size($metaKeys); $i < $n; ++$i) $expected[xib_stringvalues_get($metaKeys, $i)] = null;
$blank = values(xib_controller_settingsprocessor_getsettings($processor, $siteFactory));
ksort($expected);
ksort($blank);
var_dump(array_keys($blank), $blank === $expected);
// The same values as the package configuration's validation above, with the same results.
foreach (['good values' => ['admin_name' => 'root', 'admin_email' => 'root@example.com'],
          'short name' => ['admin_name' => 'ab'],
          'bad address' => ['admin_email' => 'nowhere']] as $case => $values) {
    $results = new_xib_controller_settingvalidationresultlist();
    $ok = xib_controller_settingsprocessor_validatesettings($processor, settings($processor, $values), $results);
    $configuration = new_xib_controller_settingvalidationresultlist();
    xib_controller_settingsprocessor_validatesettingsforpackageconfiguration($processor, $pc, settings($processor, $values), $configuration);
    echo "$case: ", var_export($ok, true), " ", json_encode(failures($results)),
        failures($results) === failures($configuration) ? "" : " (the configuration's: " . json_encode(failures($configuration)) . ")", "\n";
}

echo "-- application resource\n";
$type = xib_meta_serviceinfo_resourcetype(xib_meta_packageinfo_rootservice($info));
echo $type, "\n";
$resource = new_xib_provision_applicationresource($package, $pc, $type, $context->_cPtr);
echo get_resource_type($resource), "\n";
$initial = xib_controller_settingsprocessor_getinitialsettingsforapplicationresource($processor, $resource);
var_dump(values($initial));
$asked = $context->asked;
foreach (['validatesettingsforapplicationresource', 'validateapplicationresourcesettings',
          'validatesettingsforapplication'] as $f) {
    foreach ([['admin_name' => 'root', 'admin_email' => 'a@example.com'],
              ['admin_name' => 'x', 'admin_email' => 'a@example.com']] as $values) {
        $results = new_xib_controller_settingvalidationresultlist();
        $ok = ("xib_controller_settingsprocessor_$f")($processor, $resource, settings($processor, $values), $results);
        echo "$f {$values['admin_name']}: ", var_export($ok, true), " ", json_encode(failures($results)), "\n";
    }
}
echo "registry asked: ", $context->asked > $asked ? "yes" : "no", "\n";
var_dump(values(xib_controller_settingsprocessor_getapplicationresourcesettings($processor, $resource)));
var_dump(values(xib_controller_settingsprocessor_getsettingsforupdatedapplicationresource($processor, $resource)));

echo "-- the context fails\n";
$context->failure = new RuntimeException("registry is down", 7);
show('initial settings', fn() => xib_controller_settingsprocessor_getinitialsettingsforapplicationresource($processor, $resource));
show('validate resource', fn() => xib_controller_settingsprocessor_validateapplicationresourcesettings($processor, $resource,
    settings($processor, ['admin_name' => 'root']), new_xib_controller_settingvalidationresultlist()));
$context->failure = null;
show('after recovery', fn() => xib_controller_settingsprocessor_validateapplicationresourcesettings($processor, $resource,
    settings($processor, ['admin_name' => 'root']), new_xib_controller_settingvalidationresultlist()));

echo "-- the processor outlives the PHP objects it was made from\n";
$kept = new_xib_controller_settingsprocessor($info, (new Context($cfg))->_cPtr);
unset($info);
gc_collect_cycles();
$results = new_xib_controller_settingvalidationresultlist();
var_dump(xib_controller_settingsprocessor_validatesettingsforpackageconfiguration($kept, $pc,
    settings($kept, ['admin_name' => 'ab']), $results), failures($results));

echo "-- type errors\n";
$map = new_xib_controller_settingsharedmap();
$list = new_xib_controller_settingvalidationresultlist();
show('processor (null, context)', fn() => new_xib_controller_settingsprocessor(null, $context->_cPtr));
show('processor (info, null)', fn() => new_xib_controller_settingsprocessor(getpackageinfo(getenv('XIB_PHP_FIXTURES') . '/APP-META.xml'), null));
show('processor (info, map)', fn() => new_xib_controller_settingsprocessor(getpackageinfo(getenv("XIB_PHP_FIXTURES") . "/APP-META.xml"), $map));
show('processor ()', fn() => new_xib_controller_settingsprocessor());
show('configuration null', fn() => xib_controller_settingsprocessor_validatesettingsforpackageconfiguration($processor, null, $map, $list));
show('global configuration package', fn() => xib_controller_settingsprocessor_validateglobalsettingsforpackageconfiguration($processor, $package, $map, $list));
show('resource null', fn() => xib_controller_settingsprocessor_validatesettingsforapplication($processor, null, $map, $list));
show('resource registry resource', fn() => xib_controller_settingsprocessor_getapplicationresourcesettings($processor, $pc));
show('results null', fn() => xib_controller_settingsprocessor_validatesettingsforapplicationresource($processor, $resource, $map, null));
show('new resource null context', fn() => new_xib_provision_applicationresource($package, $pc, $type, null));
show('resource of an unknown type', fn() => xib_controller_settingsprocessor_getinitialsettingsforapplicationresource($processor,
    new_xib_provision_applicationresource($package, $pc, "nope", $context->_cPtr)));
?>
--EXPECT--
_p_Xib__Controller__SettingsProcessor
int(0)
bool(false)
-- package configuration
good values: true []
short name: false ["admin_name:1009:Value must be at least 3 characters long."]
bad address: false ["admin_email:1005:No @ at address"]
bool(false)
bool(true)
array(0) {
}
-- a factory's settings, and settings validated on their own
array(2) {
  [0]=>
  string(11) "admin_email"
  [1]=>
  string(10) "admin_name"
}
bool(true)
good values: true []
short name: false ["admin_name:1009:Value must be at least 3 characters long."]
bad address: false ["admin_email:1005:No @ at address"]
-- application resource
xib::xib1x::class::web::site
_p_Xib__Provision__ApplicationResource
array(2) {
  ["admin_email"]=>
  string(0) ""
  ["admin_name"]=>
  string(8) "operator"
}
validatesettingsforapplicationresource root: true []
validatesettingsforapplicationresource x: false ["admin_name:1009:Value must be at least 3 characters long."]
validateapplicationresourcesettings root: true []
validateapplicationresourcesettings x: false ["admin_name:1009:Value must be at least 3 characters long."]
validatesettingsforapplication root: true []
validatesettingsforapplication x: false ["admin_name:1009:Value must be at least 3 characters long."]
registry asked: yes
array(2) {
  ["admin_email"]=>
  string(0) ""
  ["admin_name"]=>
  string(8) "operator"
}
array(2) {
  ["admin_email"]=>
  string(0) ""
  ["admin_name"]=>
  string(8) "operator"
}
-- the context fails
initial settings: Exception (1000000): registry is down
validate resource: Exception (1000000): registry is down
after recovery: true
-- the processor outlives the PHP objects it was made from
bool(false)
array(1) {
  [0]=>
  string(57) "admin_name:1009:Value must be at least 3 characters long."
}
-- type errors
processor (null, context): TypeError (0): Type error in argument 1 of new_Xib_Controller_SettingsProcessor. Expected SWIGTYPE_p_Xib__Meta__PackageInfo
processor (info, null): TypeError (0): Type error in argument 2 of new_Xib_Controller_SettingsProcessor. Expected SWIGTYPE_p_Xib__Hosting__Context
processor (info, map): TypeError (0): Type error in argument 2 of new_Xib_Controller_SettingsProcessor. Expected SWIGTYPE_p_Xib__Hosting__Context
processor (): ArgumentCountError (0): new_xib_controller_settingsprocessor() expects exactly 2 arguments, 0 given
configuration null: TypeError (0): Type error in argument 2 of Xib_Controller_SettingsProcessor_validateSettingsForPackageConfiguration. Expected SWIGTYPE_p_Xib__Registry__PackageConfiguration
global configuration package: TypeError (0): Type error in argument 2 of Xib_Controller_SettingsProcessor_validateGlobalSettingsForPackageConfiguration. Expected SWIGTYPE_p_Xib__Registry__PackageConfiguration
resource null: TypeError (0): Type error in argument 2 of Xib_Controller_SettingsProcessor_validateSettingsForApplication. Expected SWIGTYPE_p_Xib__Provision__ApplicationResource
resource registry resource: TypeError (0): Type error in argument 2 of Xib_Controller_SettingsProcessor_getApplicationResourceSettings. Expected SWIGTYPE_p_Xib__Provision__ApplicationResource
results null: TypeError (0): Type error in argument 4 of Xib_Controller_SettingsProcessor_validateSettingsForApplicationResource. Expected SWIGTYPE_p_std__vectorT_Xib__Controller__Validation__SettingValidationResult_t
new resource null context: TypeError (0): Type error in argument 4 of new_Xib_Provision_ApplicationResource. Expected SWIGTYPE_p_Xib__Hosting__Context
resource of an unknown type: Exception (0): no service with resource type 'nope'
