--TEST--
Descriptor model: the PHP and database requirement views, requirement resource types, the service requirement's scope and removal, the package's aspects, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/values.inc';
$p = getpackageinfo(__DIR__ . '/fixtures/aspects/APP-META.xml');
$list = xib_meta_serviceinfo_requirements(xib_meta_serviceinfolist_at(xib_meta_packageinfo_services($p), 0));
$byNs = [];
for ($i = 0; $i < xib_meta_requirementinfolist_size($list); $i++) {
    $r = xib_meta_requirementinfolist_at($list, $i);
    $byNs[substr(xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r)), strlen('http://xibpkg.org/ns/1/'))][] = $r;
}
$str = 'xib_test_optstring';
$bool = 'xib_test_optbool';
$long = 'xib_test_optlong';
$strings = 'xib_test_strings';
$features = function ($l) {
    $out = [];
    for ($i = 0; $i < xib_meta_databaserequirementfeaturelist_size($l); $i++) {
        $f = xib_meta_databaserequirementfeaturelist_at($l, $i);
        $out[] = [xib_meta_databaserequirementfeature_id($f), xib_meta_databaserequirementfeature_value($f),
                  xib_meta_databaserequirementfeature_disabled($f)];
    }
    return $out;
};
$views = [
    'php' => new_xib_meta_phprequirementinfo($byNs['php'][0]),
    'db' => new_xib_meta_databaserequirementinfo($byNs['db'][0]),
    'service' => new_xib_meta_servicerequirementinfo($byNs['service'][0]),
];
foreach (['dns', 'hardware', 'licensing', 'mail', 'perl', 'apache'] as $ns) $views["requirement $ns"] = $byNs[$ns][0];
// [view, function, read the result, expected]
$table = [
    ['php', 'xib_meta_phprequirementinfo_minversion', $str, '7.4'],
    ['php', 'xib_meta_phprequirementinfo_maxversion', $str, '9.0'],
    ['php', 'xib_meta_phprequirementinfo_extentions', $strings, ['gd', 'intl']],
    ['php', 'xib_meta_phprequirementinfo_functions', $strings, ['mail']],
    ['php', 'xib_meta_phprequirementinfo_allowurlfopen', $bool, true],
    ['php', 'xib_meta_phprequirementinfo_fileupload', $bool, false],
    ['php', 'xib_meta_phprequirementinfo_magicquotesgpc', $bool, null],
    ['php', 'xib_meta_phprequirementinfo_registerglobals', $bool, false],
    ['php', 'xib_meta_phprequirementinfo_safemode', $bool, null],
    ['php', 'xib_meta_phprequirementinfo_shortopentag', $bool, true],
    ['php', 'xib_meta_phprequirementinfo_memorylimit', $long, null],
    ['php', 'xib_meta_phprequirementinfo_maxexecutiontime', $long, 30],
    ['php', 'xib_meta_phprequirementinfo_postmaxsize', $long, 8],
    ['db', 'xib_meta_databaserequirementinfo_defaultname', $str, 'board'],
    ['db', 'xib_meta_databaserequirementinfo_features', $features, [['privilege', 'select', false], ['privilege', 'drop', true]]],
    ['service', 'xib_meta_servicerequirementinfo_uniquenessscope', null, 'server'],
    ['service', 'xib_meta_servicerequirementinfo_confirmationtoremoval', null, false],
    ['requirement dns', 'xib_meta_requirementinfo_resourcetype', null, 'xib.dns.record'],
    ['requirement hardware', 'xib_meta_requirementinfo_resourcetype', null, 'xib.hardware'],
    ['requirement licensing', 'xib_meta_requirementinfo_resourcetype', null, 'xib.license'],
    ['requirement mail', 'xib_meta_requirementinfo_resourcetype', null, 'xib.mail.mailbox'],
    ['requirement perl', 'xib_meta_requirementinfo_resourcetype', null, 'xib.perl'],
    ['requirement apache', 'xib_meta_requirementinfo_resourcetype', null, 'xib.apache'],
];
$called = [];
foreach ($table as [$view, $function, $read, $expected]) {
    $result = $function($views[$view]);
    $got = $read === null ? $result : $read($result);
    $called[$function] = true;
    if ($got !== $expected) echo "$view $function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
// The package's aspects: one per namespace its requirements use, each named by it.
$aspects = xib_meta_packageinfo_aspects($p);
$names = [];
for ($i = 0; $i < xib_meta_aspectinfolist_size($aspects); $i++) {
    $names[] = substr(xib_meta_aspectinfo_ns(xib_meta_aspectinfolist_at($aspects, $i)), strlen('http://xibpkg.org/ns/1/'));
}
sort($names);
$used = array_keys($byNs);
sort($used);
var_dump(xib_meta_aspectinfolist_isempty($aspects), array_values(array_intersect($used, $names)) === $used);
var_dump(xib_meta_databaserequirementfeaturelist_isempty(new_xib_meta_databaserequirementfeaturelist()));
echo count($called), " functions checked\n";
?>
--EXPECT--
bool(false)
bool(true)
bool(true)
18 functions checked
