--TEST--
Controller: setting metadata, settings, factories and validation results; structured outputs; the registry configuration; the key of protected values; every output, container and type-constant reader in one table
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
$p = getpackageinfo(__DIR__ . '/fixtures/APP-META.xml');
$s = xib_meta_packageinfo_rootservice($p);
$metas = xib_meta_serviceinfo_settingsetmeta($s);
$keys = xib_controller_settingmetamap_getkeys($metas);
var_dump(xib_stringvalues_size($keys), xib_stringvalues_get($keys, 0), xib_stringvalues_get($keys, 1),
         xib_controller_settingmetamap_haskey($metas, "admin_name"), xib_controller_settingmetamap_haskey($metas, "x"));
$meta = xib_controller_settingmetamap_getvalue($metas, "admin_name");
unset($p, $s);
var_dump(xib_controller_settingmeta_id($meta), xib_controller_settingmeta_type($meta),
         xib_controller_settingmeta_type($meta) === xib_controller_settingmeta_setting_value_type_string_get(),
         xib_controller_settingmeta_min_length($meta), xib_controller_settingmeta_isoptional($meta),
         xib_stringvalues_get(xib_controller_settingmeta_defaultvalues($meta), 0),
         xib_controller_settingmeta_visibility($meta) === Xib_Controller_SettingMeta_VISIBILITY_VISIBLE);

// A factory over the map, a setting from it, values and validation.
$factory = new_xib_controller_settingfactory($metas);
var_dump(xib_controller_settingfactory_hassetting($factory, "admin_email"));
$email = xib_controller_settingfactory_getsetting($factory, "admin_email");
$same = xib_controller_setting_setvalue($email, "not-an-address");
var_dump(swig_xib_php_get_newobject($same), xib_controller_setting_size($email), xib_controller_setting_getvalue($same, 0));
$ok = new_xib_controller_settingvalidationresult("admin_email");
$bad = new_xib_controller_settingvalidationresult("admin_email", 1005, "Not an address");
$copy = new_xib_controller_settingvalidationresult($bad);
var_dump(xib_controller_settingvalidationresult_successful($ok), xib_controller_settingvalidationresult_getresultcode($bad),
         xib_controller_validationresultabstract_getmessage($copy), xib_controller_settingvalidationresult_getsettingid($copy),
         xib_controller_validationresultabstract_successful(new_xib_controller_settingvalidationresult()));

show('getsetting missing', fn() => xib_controller_settingfactory_getsetting($factory, "missing"));
show('getvalue -1', fn() => xib_controller_setting_getvalue($email, -1));
show('getvalue past end', fn() => xib_controller_setting_getvalue($email, 1));
show('missing map key', fn() => xib_controller_settingmetamap_getvalue($metas, "x"));
show('result (string, "3", string)', fn() => new_xib_controller_settingvalidationresult("id", "3", "m"));
show('result (int)', fn() => new_xib_controller_settingvalidationresult(3));
show('result (null)', fn() => new_xib_controller_settingvalidationresult(null));
show('choice of nothing', fn() => new_xib_controller_settingchoice(null));
show('meta of nothing', fn() => new_xib_controller_settingmeta($meta));
show('list at -1', fn() => xib_controller_settingmetalist_at(new_xib_controller_settingmetalist(), -1));
show('constant with an argument', fn() => xib_controller_settingmeta_setting_value_type_hostname_get(1));
var_dump(xib_controller_settingmeta_setting_value_type_hostname_get());

$merged = xib_controller_settingsprocessor_mergesettings(new_xib_controller_settingreadonlymap(), new_xib_controller_settingreadonlymap());
var_dump(xib_controller_settingreadonlymap_size($merged));
// A validation over a vector of results: the setting's value is no address.
$results = new_xib_controller_settingvalidationresultlist();
var_dump(xib_controller_settingmetavalidator_validate($email, $results), xib_controller_settingvalidationresultlist_size($results) > 0,
         xib_controller_settingvalidationresult_successful(xib_controller_settingvalidationresultlist_get($results, 0)));
show('results get -1', fn() => xib_controller_settingvalidationresultlist_get($results, -1));
show('results from "3"', fn() => new_xib_controller_settingvalidationresultlist("3"));

// Script outputs.
$out = new_xib_controller_settingsstructuredoutput('<output/>');
var_dump(xib_controller_structuredoutputerrorlist_size(xib_controller_settingsstructuredoutput_errors($out)));
show('structured output not xml', fn() => new_xib_controller_settingsstructuredoutput('no xml'));
show('not xml', fn() => new_xib_controller_resourceusagescriptoutput('no xml'));

// The registry configuration.
$c = new_xib_controller_registryconfiguration();
xib_controller_registryconfiguration_setpackagerepositorypath($c, "/srv/packages");
xib_controller_registryconfiguration_setpackagereimportallowed($c, "0");
$a = xib_controller_registryconfiguration_packagereimportallowed($c);
xib_controller_registryconfiguration_setpackagereimportallowed($c, "false");
var_dump(xib_controller_registryconfiguration_getpackagerepositorypath($c), $a,
         xib_controller_registryconfiguration_packagereimportallowed($c),
         get_resource_type(xib_controller_registryconfiguration_getdbparams($c)));
show('configuration from 5', fn() => new_xib_controller_registryconfiguration(5));
// A relative path, so that the message that names the file reads the same wherever this runs.
show('configuration from a missing file', fn() => new_xib_controller_registryconfiguration('no-such-folder/none.xml'));

// The key of protected values: exactly 16 bytes, and the length 16.
show('key of 15 bytes', fn() => setencryptionkey(str_repeat("k", 15), 15));
show('key of 15 bytes, length 16', fn() => setencryptionkey(str_repeat("k", 15), 16));
show('key of 17 bytes, length 16', fn() => setencryptionkey(str_repeat("k", 17), 16));
show('null key', fn() => setencryptionkey(null, 16));
show('key of 16 bytes', fn() => setencryptionkey("0123456789abcdef", 16));

// The property set and findservice.
$set = new_std_propertyset();
var_dump(std_propertyset_isempty($set), std_propertyset_size($set));
$services = xib_meta_packageinfo_services(getpackageinfo(__DIR__ . '/fixtures/APP-META.xml'));
var_dump(xib_meta_serviceinfo_id(findservice($services, "site")));
show('findservice missing', fn() => findservice($services, "nope"));
show('findservice null', fn() => findservice(null, "site"));
// Every reader of script outputs, containers and type constants, against the values the library
// gives for these texts: [label, function, arguments, reader of the result or null, expected].
require __DIR__ . '/fixtures/values.inc';
$so = new_xib_controller_settingsstructuredoutput('<?xml version="1.0"?>
<result xmlns="urn:any">
  <errors>
    <error id="E1" setting-id="admin"><system>disk full</system><system>second</system>
      <message xml:lang="de">A</message><message>B</message></error>
    <error id="E2"/>
  </errors>
  <settings>
    <setting id="a"><value>1</value><value/><value> 2 </value></setting>
    <setting><value>only</value><choice id="c1"><name>One</name><name xml:lang="fr">Un</name></choice></setting>
  </settings>
</result>');
$errors = xib_controller_settingsstructuredoutput_errors($so);
$outSettings = xib_controller_settingsstructuredoutput_settings($so);
$e1 = xib_controller_structuredoutputerrorlist_at($errors, 0);
$e2 = xib_controller_structuredoutputerrorlist_at($errors, 1);
$sa = xib_controller_structuredoutputsettinglist_at($outSettings, 0);
$sb = xib_controller_structuredoutputsettinglist_at($outSettings, 1);
$outChoices = xib_controller_structuredoutputsetting_choices($sb);
$c1 = xib_controller_structuredoutputchoicelist_at($outChoices, 0);
$usage = xib_controller_resourceusagescriptoutput_counters(new_xib_controller_resourceusagescriptoutput('<usage>
  <resource id="disk" value="10" period="day"/><resource id="disk" value="99"/><resource id="mail" value=""/>
</usage>'));
$disk = xib_controller_resourceusagescriptcountermap_getvalue($usage, 'disk');
$mail = xib_controller_resourceusagescriptcountermap_getvalue($usage, 'mail');
$strings = function ($v) {
    $out = [];
    for ($i = 0; $i < xib_stringvalues_size($v); $i++) $out[] = xib_stringvalues_get($v, $i);
    sort($out);
    return $out;
};
$metaList = xib_controller_settingmetamap_asunorderedlist($metas);
$rtype = fn($r) => get_resource_type($r);
$table = [
    ['error 1', 'xib_controller_structuredoutputerror_id', [$e1], null, 'E1'],
    ['error 1', 'xib_controller_structuredoutputerror_settingid', [$e1], null, 'admin'],
    ['error 1', 'xib_controller_structuredoutputerror_systemerrormessage', [$e1], null, 'disk full'],
    ['error 1 de', 'xib_controller_structuredoutputerror_message', [$e1, 'de'], null, 'A'],
    ['error 1 fr', 'xib_controller_structuredoutputerror_message', [$e1, 'fr'], null, 'B'],
    ['error 2', 'xib_controller_structuredoutputerror_id', [$e2], null, 'E2'],
    ['error 2', 'xib_controller_structuredoutputerror_settingid', [$e2], null, ''],
    ['error 2', 'xib_controller_structuredoutputerror_systemerrormessage', [$e2], null, ''],
    ['error 2 en', 'xib_controller_structuredoutputerror_message', [$e2, 'en'], null, ''],
    ['errors', 'xib_controller_structuredoutputerrorlist_isempty', [$errors], null, false],
    ['errors past end', 'xib_controller_structuredoutputerrorlist_at', [$errors, 2], null, 'Exception: shared list index out of range'],
    ['settings', 'xib_controller_structuredoutputsettinglist_isempty', [$outSettings], null, false],
    ['settings', 'xib_controller_structuredoutputsettinglist_size', [$outSettings], null, 2],
    ['setting a', 'xib_controller_structuredoutputsetting_id', [$sa], null, 'a'],
    ['setting a', 'xib_controller_structuredoutputsetting_values', [$sa], 'xib_test_strings', ['1', '', ' 2 ']],
    ['setting a', 'xib_controller_structuredoutputsetting_choices', [$sa], 'xib_controller_structuredoutputchoicelist_isempty', true],
    ['setting 2', 'xib_controller_structuredoutputsetting_id', [$sb], null, ''],
    ['setting 2', 'xib_controller_structuredoutputsetting_values', [$sb], 'xib_test_strings', ['only']],
    ['choices', 'xib_controller_structuredoutputchoicelist_isempty', [$outChoices], null, false],
    ['choices', 'xib_controller_structuredoutputchoicelist_size', [$outChoices], null, 1],
    ['choice', 'xib_controller_structuredoutputchoice_id', [$c1], null, 'c1'],
    ['choice fr', 'xib_controller_structuredoutputchoice_name', [$c1, 'fr'], null, 'Un'],
    ['choice de', 'xib_controller_structuredoutputchoice_name', [$c1, 'de'], null, 'One'],
    ['choices past end', 'xib_controller_structuredoutputchoicelist_at', [$outChoices, 1], null, 'Exception: shared list index out of range'],
    // The last of two counters of one id wins; a counter without a period has an empty one.
    ['usage', 'xib_controller_resourceusagescriptcountermap_isempty', [$usage], null, false],
    ['usage', 'xib_controller_resourceusagescriptcountermap_size', [$usage], null, 2],
    ['usage disk', 'xib_controller_resourceusagescriptcountermap_haskey', [$usage, 'disk'], null, true],
    ['usage cpu', 'xib_controller_resourceusagescriptcountermap_haskey', [$usage, 'cpu'], null, false],
    ['usage', 'xib_controller_resourceusagescriptcountermap_getkeys', [$usage], $strings, ['disk', 'mail']],
    ['usage', 'xib_controller_resourceusagescriptcountermap_asunorderedlist', [$usage], $rtype, '_p_Xib__Util__SharedListT_Xib__Controller__ResourceUsageScriptCounter_t'],
    ['usage cpu', 'xib_controller_resourceusagescriptcountermap_getvalue', [$usage, 'cpu'], null, 'Exception: Cannot find value for the key "cpu"'],
    ['disk', 'xib_controller_resourceusagescriptcounter_id', [$disk], null, 'disk'],
    ['disk', 'xib_controller_resourceusagescriptcounter_value', [$disk], null, '10'],
    ['disk', 'xib_controller_resourceusagescriptcounter_period', [$disk], null, 'day'],
    ['mail', 'xib_controller_resourceusagescriptcounter_value', [$mail], null, ''],
    ['mail', 'xib_controller_resourceusagescriptcounter_period', [$mail], null, ''],
    // Empty containers made in PHP.
    ['new', 'new_xib_controller_structuredoutputerrorlist', [], 'xib_controller_structuredoutputerrorlist_isempty', true],
    ['new', 'new_xib_controller_structuredoutputchoicelist', [], 'xib_controller_structuredoutputchoicelist_size', 0],
    ['new', 'new_xib_controller_structuredoutputsettinglist', [], 'xib_controller_structuredoutputsettinglist_isempty', true],
    ['new', 'new_xib_controller_settingchoicelist', [], 'xib_controller_settingchoicelist_isempty', true],
    ['new', 'new_xib_controller_resourceusagescriptcountermap', [], 'xib_controller_resourceusagescriptcountermap_isempty', true],
    ['new', 'new_xib_controller_settingmetamap', [], 'xib_controller_settingmetamap_isempty', true],
    ['new', 'new_xib_controller_settingmetavalidator', [], $rtype, '_p_Xib__Controller__Validation__SettingMetaValidator'],
    ['admin_name', 'xib_controller_settingmeta_choices', [$meta], 'xib_controller_settingchoicelist_isempty', true],
    ['metas', 'xib_controller_settingmetamap_isempty', [$metas], null, false],
    ['metas', 'xib_controller_settingmetamap_asunorderedlist', [$metas], 'xib_controller_settingmetalist_size', 2],
    ['meta list', 'xib_controller_settingmetalist_isempty', [$metaList], null, false],
    ['meta list', 'xib_controller_settingmetalist_size', [$metaList], null, xib_controller_settingmetamap_size($metas)],
    ['empty settings', 'xib_controller_settingreadonlymap_isempty', [$merged], null, true],
    ['empty settings', 'xib_controller_settingreadonlymap_asunorderedlist', [$merged], 'xib_controller_settingreadonlylist_isempty', true],
    // A result made with a code gives it back through the base class.
    ['result 1005', 'xib_controller_validationresultabstract_getresultcode', [$bad], null, 1005],
    ['result ok', 'xib_controller_validationresultabstract_getresultcode', [$ok], null, 0],
    // The registry configuration without a file: the default cache length; the setters.
    ['configuration', 'xib_controller_registryconfiguration_maxallowedmetainfocachelength', [$c], null, 1024],
    ['configuration', 'xib_controller_registryconfiguration_setdbsourceinfo', [$c, '/usr/lib/odbc/x.so', 'dsn', 'db'], null, null],
    ['configuration', 'xib_controller_registryconfiguration_setidentitysequencenametemplate', [$c, 'seq_%s'], null, null],
    ['configuration', 'xib_controller_registryconfiguration_resetidentitysequencenametemplate', [$c], null, null],
    ['configuration twice', 'xib_controller_registryconfiguration_resetidentitysequencenametemplate', [$c], null, null],
];
// The value types' texts, as the descriptors spell them.
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_bool_get', [], null, 'boolean'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_int_get', [], null, 'integer'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_float_get', [], null, 'float'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_password_get', [], null, 'password'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_email_get', [], null, 'email'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_domain_name_get', [], null, 'domain-name'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_enum_get', [], null, 'enum'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_date_get', [], null, 'date'];
$table[] = ['type', 'xib_controller_settingmeta_setting_value_type_time_get', [], null, 'time'];
$called = [];
foreach ($table as [$label, $function, $args, $read, $expected]) {
    try {
        $result = $function(...$args);
        $got = $read ? $read($result) : $result;
    } catch (Exception $e) {
        $got = get_class($e) . ': ' . $e->getMessage();
    }
    $called[$function] = true;
    if ($got !== $expected) echo "$label $function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
echo count($called), " output, container and constant readers checked\n";
?>
--EXPECT--
int(2)
string(11) "admin_email"
string(10) "admin_name"
bool(true)
bool(false)
string(10) "admin_name"
string(6) "string"
bool(true)
string(1) "3"
bool(false)
string(5) "admin"
bool(true)
bool(true)
int(0)
int(1)
string(14) "not-an-address"
bool(true)
int(1005)
string(14) "Not an address"
string(11) "admin_email"
bool(true)
getsetting missing: Exception (0): Error in application metadata: setting metadata with id 'missing' cannot be found
getvalue -1: Exception (0): invalid vector<T> subscript
getvalue past end: Exception (0): invalid vector<T> subscript
missing map key: Exception (0): Cannot find value for the key "x"
result (string, "3", string): TypeError (0): No matching function for overloaded 'new_Xib_Controller_SettingValidationResult'
result (int): TypeError (0): No matching function for overloaded 'new_Xib_Controller_SettingValidationResult'
result (null): TypeError (0): Type error in argument 1 of new_Xib_Controller_SettingValidationResult. Expected SWIGTYPE_p_Xib__Controller__Validation__SettingValidationResult
choice of nothing: TypeError (0): Type error in argument 1 of new_Xib_Controller_SettingChoice. Expected SWIGTYPE_p_Xib__Controller__SettingChoice__SettingChoiceImp
meta of nothing: TypeError (0): Type error in argument 1 of new_Xib_Controller_SettingMeta. Expected SWIGTYPE_p_Xib__Controller__SettingMeta__SettingMetaImp
list at -1: Exception (0): shared list index out of range
constant with an argument: ArgumentCountError (0): xib_controller_settingmeta_setting_value_type_hostname_get() expects exactly 0 arguments, 1 given
string(9) "host-name"
int(0)
bool(false)
bool(true)
bool(false)
results get -1: Exception (0): vector index out of range
results from "3": TypeError (0): No matching function for overloaded 'new_Xib_Controller_SettingValidationResultList'
int(0)
structured output not xml: Exception (0): Failed to parse structured output. 
not xml: Exception (0): Failed to parse resource script output.
string(13) "/srv/packages"
bool(false)
bool(true)
string(38) "_p_std__mapT_std__string_std__string_t"
configuration from 5: TypeError (0): No matching function for overloaded 'new_Xib_Controller_RegistryConfiguration'
configuration from a missing file: Exception (0): Cannot read the Xib registry configuration file no-such-folder/none.xml: there is no such file.
key of 15 bytes: Exception (0): Wrong encryption key size
key of 15 bytes, length 16: Exception (0): Wrong encryption key size
key of 17 bytes, length 16: Exception (0): Wrong encryption key size
null key: Exception (0): Wrong encryption key size
key of 16 bytes: NULL
bool(true)
int(0)
string(4) "site"
findservice missing: Exception (0): Cannot find service with id: nope
findservice null: TypeError (0): Type error in argument 1 of findService. Expected SWIGTYPE_p_Xib__Util__SharedListT_Xib__Meta__ServiceInfo_t
53 output, container and constant readers checked
