--TEST--
Controller: every getter of setting metadata, the settings made from it and their factory, the counters made from the service's counter metadata, tables over the fixture descriptor
--EXTENSIONS--
xib_php
--FILE--
<?php
$p = getpackageinfo(__DIR__ . '/fixtures/aspects/APP-META.xml');
$s = xib_meta_packageinfo_rootservice($p);
$metas = xib_meta_serviceinfo_settingsetmeta($s);
$meta = fn($id) => xib_controller_settingmetamap_getvalue($metas, $id);
$choices = function ($l) {
    $out = [];
    for ($i = 0; $i < xib_controller_settingchoicelist_size($l); $i++) {
        $c = xib_controller_settingchoicelist_at($l, $i);
        $out[xib_controller_settingchoice_id($c)] = xib_controller_settingchoice_name($c, 'de');
    }
    return $out;
};
// [setting, function, extra arguments, expected] — the values the descriptor gives.
$table = [
    ['shop_name', 'xib_controller_settingmeta_title', ['en'], 'Shown on every page'],
    ['shop_name', 'xib_controller_settingmeta_setting_class', [], 'organization-name'],
    ['shop_name', 'xib_controller_settingmeta_max_length', [], '64'],
    ['shop_name', 'xib_controller_settingmeta_regex', [], '^[A-Za-z ]+$'],
    ['shop_name', 'xib_controller_settingmeta_unique', [], 'application'],
    ['shop_name', 'xib_controller_settingmeta_uuid', [], 'shop-name'],
    ['shop_name', 'xib_controller_settingmeta_trackoldvalue', [], true],
    ['shop_name', 'xib_controller_settingmeta_isinstallationonly', [], true],
    ['shop_name', 'xib_controller_settingmeta_isprotected', [], true],
    ['shop_name', 'xib_controller_settingmeta_error_message', ['de'], 'Nur Buchstaben'],
    ['shop_name', 'xib_controller_settingmeta_serviceid', [], 'site'],
    ['shop_name', 'xib_controller_settingmeta_isglobal', [], false],
    ['shop_name', 'xib_controller_settingmeta_ismultivalue', [], false],
    ['shop_name', 'xib_controller_settingmeta_generate', [], Xib_Controller_SettingMeta_GEN_NO],
    ['seats', 'xib_controller_settingmeta_min', [], '1'],
    ['seats', 'xib_controller_settingmeta_max', [], '50'],
    ['seats', 'xib_controller_settingmeta_title', ['en'], ''],
    ['seats', 'xib_controller_settingmeta_unique', [], ''],
    ['seats', 'xib_controller_settingmeta_uuid', [], ''],
    ['seats', 'xib_controller_settingmeta_trackoldvalue', [], false],
    ['shop_copy', 'xib_controller_settingmeta_valueofsetting', [], 'shop_name'],
    ['api_key', 'xib_controller_settingmeta_generate', [], Xib_Controller_SettingMeta_GEN_GUID],
    ['api_key', 'xib_controller_settingmeta_unique', [], 'global'],
    ['api_key', 'xib_controller_settingmeta_uuid', [], 'site_api_key_urn:uuid:4a0c8e2f-61b3-4d7a-8c55-0f3e9d2a7b14'],
    ['methods', 'xib_controller_settingmeta_ismultivalue', [], true],
    ['methods', 'xib_controller_settingmeta_min_items', [], '1'],
    ['methods', 'xib_controller_settingmeta_max_items', [], '3'],
    ['methods', 'xib_controller_settingmeta_list_order', [], 'custom'],
    ['methods', 'xib_controller_settingmeta_choices', [$choices], ['card' => 'Card', 'cash' => 'Bar']],
];
$called = [];
foreach ($table as [$id, $function, $args, $expected]) {
    $read = $args && $args[0] instanceof Closure ? array_shift($args) : null;
    $result = $function($meta($id), ...$args);
    $got = $read ? $read($result) : $result;
    $called[$function] = true;
    if ($got !== $expected) echo "$id $function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
// The service's counters as the controller holds them: each keeps the metadata it was made
// from, and the setting that limits one is a setting of the same service.
$metaCounters = xib_meta_serviceinfo_counters($s);
$calls = new_xib_controller_counter(xib_meta_counterlist_at($metaCounters, 0));
$minutes = new_xib_controller_counter(xib_meta_counterlist_at($metaCounters, 1));
xib_controller_counter_setvalue($calls, '12');
$counterTable = [
    [$calls, 'xib_controller_counter_getmeta', fn($m) => [xib_meta_counter_id($m), xib_meta_counter_counterclass($m),
        xib_controller_settingmeta_id($meta(xib_meta_counter_limitingsetting($m)))], ['calls', 'call-count', 'seats']],
    [$calls, 'xib_controller_counter_getvalue', null, '12'],
    [$minutes, 'xib_controller_counter_getmeta', fn($m) => [xib_meta_counter_id($m), xib_meta_counter_limitingsetting($m)], ['minutes', '']],
    [$minutes, 'xib_controller_counter_getvalue', null, ''],
];
foreach ($counterTable as [$counter, $function, $read, $expected]) {
    $result = $function($counter);
    $got = $read ? $read($result) : $result;
    $called[$function] = true;
    if ($got !== $expected) echo "counter $function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}

// A global setting says so.
$global = xib_controller_settingmetamap_getvalue(xib_meta_packageinfo_globalsettingsmeta($p), 'currency');
var_dump(xib_controller_settingmeta_isglobal($global));

// Settings made by a factory over the metadata (with no values yet): every metadata, a list
// setting's values.
$factory = new_xib_controller_settingfactory($metas);
$all = xib_controller_settingfactory_getallmeta($factory);
var_dump(xib_controller_settingmetamap_size($all) === xib_controller_settingmetamap_size($metas));
$methods = xib_controller_settingfactory_getsetting($factory, 'methods');
var_dump(xib_controller_setting_ismultivalue($methods),
         xib_controller_settingmeta_id(xib_controller_setting_getmeta($methods)));
$same = xib_controller_setting_appendvalue($methods, 'cash');
var_dump(swig_xib_php_get_newobject($same), xib_controller_setting_size($methods),
         xib_controller_setting_getvalue($methods, xib_controller_setting_size($methods) - 1));
xib_controller_setting_resetvalues($methods);
var_dump(xib_controller_setting_size($methods));
echo count($called), " metadata and counter getters checked\n";
?>
--EXPECT--
bool(true)
bool(true)
bool(true)
string(7) "methods"
int(0)
int(1)
string(4) "cash"
int(0)
23 metadata and counter getters checked
