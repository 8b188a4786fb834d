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
// Each validation code's getter gives the library's code, the same value as its request global.
foreach (['rc_setting_invalid_enum_value_get' => 'INVALID_ENUM_VALUE', 'rc_setting_invalid_boolean_get' => 'INVALID_BOOLEAN',
          'rc_setting_pattern_mismatch_get' => 'PATTERN_MISMATCH', 'rc_setting_min_length_mismatch_get' => 'MIN_LENGTH_MISMATCH',
          'rc_setting_max_length_mismatch_get' => 'MAX_LENGTH_MISMATCH', 'rc_setting_min_value_mismatch_get' => 'MIN_VALUE_MISMATCH',
          'rc_setting_max_value_mismatch_get' => 'MAX_VALUE_MISMATCH', 'rc_setting_invalid_ip_get' => 'INVALID_IP',
          'rc_setting_mandatory_value_not_specified_get' => 'MANDATORY_VALUE_NOT_SPECIFIED',
          'rc_setting_invlaid_integer_get' => 'INVLAID_INTEGER', 'rc_setting_list_too_many_values_get' => 'LIST_TOO_MANY_VALUES',
          'rc_setting_list_not_enough_values_get' => 'LIST_NOT_ENOUGH_VALUES',
          'rc_setting_unique_validation_failed_get' => 'UNIQUE_VALIDATION_FAILED', 'rc_setting_invalid_time_get' => 'INVALID_TIME',
         ] as $getter => $code) {
    $v = $getter();
    echo "$code ", var_export($v, true), $v === $GLOBALS["Xib::Controller::Validation::RC_SETTING_$code"] ? "" : " differs from its global", "\n";
}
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
INVALID_ENUM_VALUE 1006
INVALID_BOOLEAN 1007
PATTERN_MISMATCH 1008
MIN_LENGTH_MISMATCH 1009
MAX_LENGTH_MISMATCH 1010
MIN_VALUE_MISMATCH 1011
MAX_VALUE_MISMATCH 1012
INVALID_IP 1013
MANDATORY_VALUE_NOT_SPECIFIED 1014
INVLAID_INTEGER 1015
LIST_TOO_MANY_VALUES 1017
LIST_NOT_ENOUGH_VALUES 1018
UNIQUE_VALIDATION_FAILED 1019
INVALID_TIME 1022
string(12) "xib.database"
string(35) "xib.virtualization.nuvrak.container"
bool(true)
bool(true)
int(60)
xibver100_get() expects exactly 0 arguments, 1 given
