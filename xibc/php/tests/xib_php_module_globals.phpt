--TEST--
Module constants, request globals and their getters
--EXTENSIONS--
xib_php
--FILE--
<?php
var_dump(Xib_Meta_ScriptInfo_TYPE_LICENSE, Xib_Meta_MappingInfo_Redirect, DBTYPE_POSTGRESQL);
var_dump(defined('xib_meta_scriptinfo_type_license'));
var_dump($GLOBALS['Xib::Controller::XibVer110'], $GLOBALS['Xib::Controller::Validation::RC_SETTING_INVALID_DATE']);
var_dump(get_resource_type($GLOBALS['Xib::Meta::DNS::dnsNS']));
var_dump(swig_xib_php_get_newobject($GLOBALS['Xib::Hosting::DATABASE_RESOURCE_TYPE']));
// Releasing the global frees only its record: the library's constant stays.
unset($GLOBALS['Xib::Meta::DNS::dnsNS']);
var_dump(dnsns_get() === xib_php_text_of_dnsns());
function xib_php_text_of_dnsns() { return dnsns_get(); }
var_dump(xibver100_get(), xibver120_get(), rc_ok_get(), rc_setting_invalid_date_get(), rc_setting_invlaid_float_get());
var_dump(database_resource_type_get(), nuvrak_container_resource_type_get());
var_dump(str_starts_with(dnsns_get(), "http"), strlen(choicens_get()) > 0);
$n = 0;
foreach ($GLOBALS as $k => $v) { if (str_starts_with($k, 'Xib::')) $n++; }
var_dump($n);
try {
    xibver100_get(1);
} catch (ArgumentCountError $e) {
    echo $e->getMessage(), "\n";
}
?>
--EXPECT--
int(4)
int(2)
int(2)
bool(false)
int(10100)
int(1021)
string(14) "_p_std__string"
int(0)
bool(true)
int(10000)
int(10200)
int(0)
int(1021)
int(1016)
string(12) "xib.database"
string(35) "xib.virtualization.nuvrak.container"
bool(true)
bool(true)
int(60)
xibver100_get() expects exactly 0 arguments, 1 given
