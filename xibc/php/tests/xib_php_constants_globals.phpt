--TEST--
The 43 integer constants and the 61 request globals, each with its getter and the library's value; the matching requirement view
--EXTENSIONS--
xib_php
--FILE--
<?php
// name => value, in the order of registration.
$constants = [
    'Xib_Controller_SettingMeta_GEN_NO' => 0,
    'Xib_Controller_SettingMeta_GEN_GUID' => 1,
    'Xib_Controller_SettingMeta_GEN_PASSWORD' => 2,
    'Xib_Controller_SettingMeta_GEN_RANDOM' => 3,
    'Xib_Controller_SettingMeta_GEN_SEQUENCE' => 4,
    'Xib_Controller_SettingMeta_VISIBILITY_HIDDEN' => 0,
    'Xib_Controller_SettingMeta_VISIBILITY_VISIBLE' => 1,
    'Xib_Meta_NuvrakTemplate_PATH' => 0,
    'Xib_Meta_NuvrakTemplate_URL' => 1,
    'Xib_Meta_NuvrakTemplate_FILENAME' => 2,
    'Xib_Meta_CGIHandlerInfo_UNDEFINED' => 0,
    'Xib_Meta_CGIHandlerInfo_EXECUTABLE' => 1,
    'Xib_Meta_CGIHandlerInfo_PERL' => 2,
    'Xib_Meta_CGIHandlerInfo_PHP' => 3,
    'Xib_Meta_CGIHandlerInfo_PYTHON' => 4,
    'Xib_Meta_CGIHandlerInfo_SSI' => 5,
    'Xib_Meta_LicenseInfo_CLASS_FREE' => 0,
    'Xib_Meta_LicenseInfo_CLASS_COMMERCIAL' => 1,
    'Xib_Meta_LicenseInfo_CLASS_UNKNOWN' => 2,
    'Xib_Meta_MappingInfo_Regular' => 0,
    'Xib_Meta_MappingInfo_Virtual' => 1,
    'Xib_Meta_MappingInfo_Redirect' => 2,
    'DBTYPE_MYSQL' => 0,
    'DBTYPE_MSSQL' => 1,
    'DBTYPE_POSTGRESQL' => 2,
    'Xib_Meta_DNSRequirementInfo_RECORDTYPE_NS' => 0,
    'Xib_Meta_DNSRequirementInfo_RECORDTYPE_MX' => 1,
    'Xib_Meta_DNSRequirementInfo_RECORDTYPE_CNAME' => 2,
    'Xib_Meta_DNSRequirementInfo_RECORDTYPE_A' => 3,
    'Xib_Meta_DNSRequirementInfo_RECORDTYPE_TXT' => 4,
    'Xib_Meta_DNSRequirementInfo_RECORDTYPE_SRV' => 5,
    'Xib_Meta_IISRequirementInfo_POOLTYPE_CLASSIC' => 0,
    'Xib_Meta_IISRequirementInfo_POOLTYPE_INTEGRATED' => 1,
    'Xib_Meta_ScriptInfo_TYPE_CONFIGURATION' => 0,
    'Xib_Meta_ScriptInfo_TYPE_BACKUP' => 1,
    'Xib_Meta_ScriptInfo_TYPE_VERIFY' => 2,
    'Xib_Meta_ScriptInfo_TYPE_RESOURCE' => 3,
    'Xib_Meta_ScriptInfo_TYPE_LICENSE' => 4,
    'Xib_Meta_UpdateInfo_UPDATETYPE_PATCH' => 0,
    'Xib_Meta_UpdateInfo_UPDATETYPE_UPGRADE' => 1,
    'Xib_Meta_UpdateInfo_MODETYPE_MANAGED' => 0,
    'Xib_Meta_UpdateInfo_MODETYPE_BACKUP' => 1,
    'Xib_Meta_UpdateInfo_MODETYPE_SIMPLE' => 2,
];
// key => the library's value: an integer, or a text published as a borrowed resource.
$globals = [
    'Xib::Controller::XibVer100' => 10000,
    'Xib::Controller::XibVer110' => 10100,
    'Xib::Controller::XibVer120' => 10200,
    'Xib::Meta::Apache::apacheNS' => 'http://xibpkg.org/ns/1/apache',
    'Xib::Meta::AspNet::aspnetNS' => 'http://xibpkg.org/ns/1/aspnet',
    'Xib::Meta::CGI::CGINS' => 'http://xibpkg.org/ns/1/cgi',
    'Xib::Meta::Database::databaseNS' => 'http://xibpkg.org/ns/1/db',
    'Xib::Meta::DNS::dnsNS' => 'http://xibpkg.org/ns/1/dns',
    'Xib::Meta::Environment::environmentNS' => 'http://xibpkg.org/ns/1/environment',
    'Xib::Meta::Hardware::hardwareNS' => 'http://xibpkg.org/ns/1/hardware',
    'Xib::Meta::IIS::iisNS' => 'http://xibpkg.org/ns/1/iis',
    'Xib::Meta::License::licenseNS' => 'http://xibpkg.org/ns/1/licensing',
    'Xib::Meta::Mail::mailNS' => 'http://xibpkg.org/ns/1/mail',
    'Xib::Meta::Perl::perlNS' => 'http://xibpkg.org/ns/1/perl',
    'Xib::Meta::PHP::phpNS' => 'http://xibpkg.org/ns/1/php',
    'Xib::Meta::Nuvrak::nuvrakNS' => 'http://xibpkg.org/ns/1/nuvrak',
    'Xib::Meta::Webspace::webspaceNS' => 'http://xibpkg.org/ns/1/webspace',
    'Xib::Meta::Service::serviceNS' => 'http://xibpkg.org/ns/1/service',
    'Xib::Meta::Matching::matchingNS' => 'http://xibpkg.org/ns/1/matching',
    'Xib::Meta::choiceNS' => 'Dummy Namespace for choices',
    'Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE' => 'xib.environment',
    'Xib::Hosting::NUVRAK_CONTAINER_RESOURCE_TYPE' => 'xib.virtualization.nuvrak.container',
    'Xib::Hosting::DATABASE_RESOURCE_TYPE' => 'xib.database',
    'Xib::Hosting::DNS_RECORD_RESOURCE_TYPE' => 'xib.dns.record',
    'Xib::Hosting::MAILBOX_RESOURCE_TYPE' => 'xib.mail.mailbox',
    'Xib::Hosting::OUTGOING_MAIL_RESOURCE_TYPE' => 'xib.mail.outgoing',
    'Xib::Hosting::LICENSE_RESOURCE_TYPE' => 'xib.license',
    'Xib::Hosting::DOMAIN_RESOURCE_TYPE' => 'xib.dns.domain',
    'Xib::Hosting::IPADDRESS_RESOURCE_TYPE' => 'xib.dns.ip',
    'Xib::Hosting::USER_RESOURCE_TYPE' => 'xib.user',
    'Xib::Hosting::SERVICE_RESOURCE_TYPE' => 'xib.service',
    'Xib::Hosting::REQUIREMENTCHOICE_RESOURCE_TYPE' => 'xib.choice',
    'Xib::Hosting::APACHE_RESOURCE_TYPE' => 'xib.apache',
    'Xib::Hosting::ASP_RESOURCE_TYPE' => 'xib.asp',
    'Xib::Hosting::HARDWARE_RESOURCE_TYPE' => 'xib.hardware',
    'Xib::Hosting::IIS_RESOURCE_TYPE' => 'xib.hardware',
    'Xib::Hosting::PERL_RESOURCE_TYPE' => 'xib.perl',
    'Xib::Hosting::PHP_RESOURCE_TYPE' => 'xib.php',
    'Xib::Hosting::WEBSPACE_RESOURCE_TYPE' => 'xib.webspace',
    'Xib::Controller::Validation::RC_OK' => 0,
    'Xib::Controller::Validation::RC_SETTING_VERIFICATION_FAILED' => 1001,
    'Xib::Controller::Validation::RC_SETTING_INVLAID_NUMERIC' => 1002,
    'Xib::Controller::Validation::RC_SETTING_INVALID_HOSTNAME' => 1003,
    'Xib::Controller::Validation::RC_SETTING_INVALID_DOMAIN' => 1004,
    'Xib::Controller::Validation::RC_SETTING_INVALID_EMAIL' => 1005,
    'Xib::Controller::Validation::RC_SETTING_INVALID_ENUM_VALUE' => 1006,
    'Xib::Controller::Validation::RC_SETTING_INVALID_BOOLEAN' => 1007,
    'Xib::Controller::Validation::RC_SETTING_PATTERN_MISMATCH' => 1008,
    'Xib::Controller::Validation::RC_SETTING_MIN_LENGTH_MISMATCH' => 1009,
    'Xib::Controller::Validation::RC_SETTING_MAX_LENGTH_MISMATCH' => 1010,
    'Xib::Controller::Validation::RC_SETTING_MIN_VALUE_MISMATCH' => 1011,
    'Xib::Controller::Validation::RC_SETTING_MAX_VALUE_MISMATCH' => 1012,
    'Xib::Controller::Validation::RC_SETTING_INVALID_IP' => 1013,
    'Xib::Controller::Validation::RC_SETTING_MANDATORY_VALUE_NOT_SPECIFIED' => 1014,
    'Xib::Controller::Validation::RC_SETTING_INVLAID_INTEGER' => 1015,
    'Xib::Controller::Validation::RC_SETTING_INVLAID_FLOAT' => 1016,
    'Xib::Controller::Validation::RC_SETTING_LIST_TOO_MANY_VALUES' => 1017,
    'Xib::Controller::Validation::RC_SETTING_LIST_NOT_ENOUGH_VALUES' => 1018,
    'Xib::Controller::Validation::RC_SETTING_UNIQUE_VALIDATION_FAILED' => 1019,
    'Xib::Controller::Validation::RC_SETTING_INVALID_DATE' => 1021,
    'Xib::Controller::Validation::RC_SETTING_INVALID_TIME' => 1022,
];
$bad = [];
foreach ($constants as $name => $value) {
    if (!defined($name) || constant($name) !== $value) $bad[] = "constant $name";
    // Case-sensitive: the lower-case spelling is no constant.
    if (defined(strtolower($name))) $bad[] = "constant " . strtolower($name) . " defined";
}
$registered = get_defined_constants(true)['xib_php'] ?? [];
var_dump(count($constants), array_keys($registered) === array_keys($constants));

$published = array_values(array_filter(array_keys($GLOBALS), fn($k) => str_starts_with($k, 'Xib::')));
var_dump(count($globals), $published === array_keys($globals));
$functions = array_flip(get_extension_funcs('xib_php'));
foreach ($globals as $key => $value) {
    $getter = strtolower(substr($key, strrpos($key, '::') + 2)) . '_get';
    if (!isset($functions[$getter])) { $bad[] = "no getter $getter"; continue; }
    $g = $GLOBALS[$key] ?? null;
    if (is_int($value)) {
        if ($g !== $value || $getter() !== $value) $bad[] = "integer $key";
        continue;
    }
    // A borrowed resource over the library's own text; the getter gives the text itself.
    if (!is_resource($g) || get_resource_type($g) !== '_p_std__string'
        || swig_xib_php_get_newobject($g) !== 0) $bad[] = "resource $key";
    $text = $getter();
    if ($text !== $value) $bad[] = "text $key: " . var_export($text, true);
}
var_dump(database_resource_type_get(), environment_resource_type_get() !== webspace_resource_type_get());
// The namespaces are distinct texts.
$ns = [];
foreach ($globals as $key => $value) {
    if (str_starts_with($key, 'Xib::Meta::')) $ns[] = (strtolower(substr($key, strrpos($key, '::') + 2)) . '_get')();
}
var_dump(count($ns), count(array_unique($ns)));
echo $bad ? implode("\n", $bad) . "\n" : "all as listed\n";

// The matching requirement's view: the aspects fixture with one matching requirement added to the
// service's list; every other requirement is refused by the view.
$doc = str_replace("      </choice>\n    </requirements>",
    "      </choice>\n      <match:resource xmlns:match=\"http://xibpkg.org/ns/1/matching\" type=\"xib.user\"/>\n    </requirements>",
    file_get_contents(__DIR__ . '/fixtures/aspects/APP-META.xml'), $added);
$file = tempnam(sys_get_temp_dir(), 'xibmatch');
file_put_contents($file, $doc);
$list = xib_meta_serviceinfo_requirements(xib_meta_serviceinfolist_at(xib_meta_packageinfo_services(getpackageinfo($file)), 0));
unlink($file);
$views = [];
for ($i = 0; $i < xib_meta_requirementinfolist_size($list); $i++) {
    $r = xib_meta_requirementinfolist_at($list, $i);
    $ns = xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r));
    try {
        $m = new_requirementinfo($r);
        $views[] = [$ns, get_resource_type($m), swig_xib_php_get_newobject($m),
                    xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($m)) === matchingns_get(),
                    xib_meta_requirementinfo_resourcetype($m) === user_resource_type_get()];
    } catch (Exception $e) {
        if ($ns === matchingns_get()) $views[] = [$ns, $e->getMessage()];
        else $refused[$ns] = $e->getMessage();
    }
}
var_dump($added, $views, count($refused), $refused[phpns_get()]);
foreach ($refused as $ns => $message) {
    if ($message !== str_replace(phpns_get(), $ns, $refused[phpns_get()])) echo "refused $ns: $message\n";
}
?>
--EXPECT--
int(43)
bool(true)
int(61)
bool(true)
string(12) "xib.database"
bool(true)
int(17)
int(17)
all as listed
int(1)
array(1) {
  [0]=>
  array(5) {
    [0]=>
    string(31) "http://xibpkg.org/ns/1/matching"
    [1]=>
    string(39) "_p_Xib__Meta__Matching__RequirementInfo"
    [2]=>
    int(1)
    [3]=>
    bool(true)
    [4]=>
    bool(true)
  }
}
int(12)
string(113) "Incorrect conversion from HandlerInfo aspect http://xibpkg.org/ns/1/php to aspect http://xibpkg.org/ns/1/matching"
