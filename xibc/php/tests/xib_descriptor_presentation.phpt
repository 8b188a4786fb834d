--TEST--
Descriptor model: vendor and packager, presentation, screenshots, the service's presentation with entry points, their parameters and info links, the service's licence, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/values.inc';
$p = getpackageinfo(__DIR__ . '/fixtures/aspects/APP-META.xml');
$s = xib_meta_packageinfo_rootservice($p);
$pres = xib_meta_packageinfo_presentation($p);
$sp = xib_meta_serviceinfo_presentation($s);
$entry = xib_meta_entrypointlist_at(xib_meta_servicepresentationinfo_entrypoints($sp), 0);
$param = xib_meta_entrypointparamlist_at(xib_meta_entrypoint_params($entry), 0);
$shot = xib_meta_screenshotinfolist_at(xib_meta_presentationinfo_screenshot($pres), 0);
$link = xib_meta_infolinklist_at(xib_meta_servicepresentationinfo_infolinks($sp, 'en'), 0);
$licence = xib_meta_serviceinfo_license($s);
$text = xib_meta_licenseinfo_text($licence, 'en');
$vendor = xib_meta_packageinfo_vendor($p);
$packager = xib_meta_packageinfo_packager($p);
$strings = 'xib_test_strings';
// [object, function, extra arguments, read the result, expected] — what the descriptor states.
$table = [
    [$p, 'xib_meta_packageinfo_homepage', [], null, 'http://switchboard.example/'],
    [$vendor, 'xib_meta_vendorinfo_name', ['en'], null, 'Switchboard Ltd.'],
    [$vendor, 'xib_meta_vendorinfo_homepage', ['en'], null, 'http://vendor.example/'],
    [$vendor, 'xib_meta_vendorinfo_uri', [], null, 'urn:vendor'],
    [$vendor, 'xib_meta_vendorinfo_icon', [], null, 'images/vendor.png'],
    [$packager, 'xib_meta_vendorinfo_name', ['en'], null, 'Packer'],
    [$packager, 'xib_meta_vendorinfo_icon', [], null, ''],
    [$pres, 'xib_meta_presentationinfo_description', ['en'], null, 'Routes by record'],
    [$pres, 'xib_meta_presentationinfo_categories', [], $strings, ['Web/Tools', 'Net']],
    [$pres, 'xib_meta_presentationinfo_screenshot', [], 'xib_meta_screenshotinfolist_size', 1],
    [$shot, 'xib_meta_screenshotinfo_path', [], null, 'shots/main.png'],
    [$shot, 'xib_meta_screenshotinfo_description', ['en'], null, 'The board'],
    [$sp, 'xib_meta_servicepresentationinfo_summary', ['en'], null, 'The site'],
    [$sp, 'xib_meta_servicepresentationinfo_icon', [], null, 'images/site.png'],
    [$sp, 'xib_meta_servicepresentationinfo_entrypoints', [], 'xib_meta_entrypointlist_size', 1],
    [$sp, 'xib_meta_servicepresentationinfo_infolinks', ['en'], 'xib_meta_infolinklist_size', 1],
    [$entry, 'xib_meta_entrypoint_dst', [], null, '/admin'],
    [$entry, 'xib_meta_entrypoint_label', ['en'], null, 'Admin'],
    [$entry, 'xib_meta_entrypoint_description', ['en'], null, 'Administration'],
    [$entry, 'xib_meta_entrypoint_entrypointclass', [], null, 'control-panel'],
    [$entry, 'xib_meta_entrypoint_method', [], null, 'GET'],
    [$entry, 'xib_meta_entrypoint_icon', [], null, 'images/admin.png'],
    [$entry, 'xib_meta_entrypoint_params', [], 'xib_meta_entrypointparamlist_size', 1],
    [$param, 'xib_meta_entrypointparam_name', [], null, 'user'],
    [$param, 'xib_meta_entrypointparam_paramclass', [], null, 'login'],
    [$param, 'xib_meta_entrypointparam_valueofsetting', [], null, 'shop_name'],
    [$param, 'xib_meta_entrypointparam_value', [], null, 'guest'],
    [$link, 'xib_meta_infolink_text', [], null, 'Help'],
    [$link, 'xib_meta_infolink_linkclass', [], null, 'support'],
    [$link, 'xib_meta_infolink_href', [], null, 'http://help.example/'],
    [$licence, 'xib_meta_licenseinfo_licenseclass', [], null, Xib_Meta_LicenseInfo_CLASS_FREE],
    [$licence, 'xib_meta_licenseinfo_mustaccept', [], null, true],
    [$text, 'xib_meta_licensetext_name', [], null, 'Switchboard licence'],
    [$text, 'xib_meta_licensetext_href', [], null, 'http://switchboard.example/licence'],
    [$text, 'xib_meta_licensetext_file', [], null, ''],
];
$called = [];
foreach ($table as [$object, $function, $args, $read, $expected]) {
    $result = $function($object, ...$args);
    $got = $read === null ? $result : $read($result);
    $called[$function] = true;
    if ($got !== $expected) echo "$function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
// Empty lists made from PHP.
var_dump(xib_meta_screenshotinfolist_isempty(new_xib_meta_screenshotinfolist()), xib_meta_entrypointparamlist_isempty(new_xib_meta_entrypointparamlist()),
         xib_meta_infolinklist_isempty(new_xib_meta_infolinklist()));
echo count($called), " functions checked\n";
?>
--EXPECT--
bool(true)
bool(true)
bool(true)
33 functions checked
