--TEST--
Descriptor model: the PHP and database requirement views, requirement resource types, the service requirement's scope and removal, a choice between requirement groups, the package's aspects, one table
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
    $ns = xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r));
    $byNs[str_starts_with($ns, 'http://xibpkg.org/ns/1/') ? substr($ns, strlen('http://xibpkg.org/ns/1/')) : $ns][] = $r;
}
$choiceNs = 'Dummy Namespace for choices';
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
foreach (['dns', 'hardware', 'licensing', 'mail', 'perl', 'apache', $choiceNs] as $ns) $views["requirement $ns"] = $byNs[$ns][0];
// The choice between two groups of requirements, each group read through the views of its aspects.
$views['choice'] = new_xib_meta_requirementchoice($byNs[$choiceNs][0]);
$groups = xib_meta_requirementchoice_requirementgroups($views['choice']);
$views['group#0'] = xib_meta_requirementgrouplist_at($groups, 0);
$views['group#1'] = xib_meta_requirementgrouplist_at($groups, 1);
$groupIds = function ($l) {
    $out = [];
    for ($i = 0; $i < xib_meta_requirementgrouplist_size($l); $i++) $out[] = xib_meta_requirementgroup_id(xib_meta_requirementgrouplist_at($l, $i));
    return $out;
};
$only = function ($l) {
    if (xib_meta_requirementinfolist_size($l) !== 1) return null;
    $r = xib_meta_requirementinfolist_at($l, 0);
    $ns = xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r));
    return $ns === 'http://xibpkg.org/ns/1/php'
        ? ['php', xib_test_optstring(xib_meta_phprequirementinfo_minversion(new_xib_meta_phprequirementinfo($r))),
           xib_test_strings(xib_meta_phprequirementinfo_extentions(new_xib_meta_phprequirementinfo($r)))]
        : [$ns, xib_test_optstring(xib_meta_perlrequirementinfo_versionmatch(new_xib_meta_perlrequirementinfo($r)))];
};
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
    ["requirement $choiceNs", 'xib_meta_requirementinfo_resourcetype', null, 'xib.choice'],
    ["requirement $choiceNs", 'new_xib_meta_requirementchoice', fn($c) => $groupIds(xib_meta_requirementchoice_requirementgroups($c)),
        ['stack-php', 'stack-perl']],
    ['choice', 'xib_meta_requirementchoice_requirementgroups', $groupIds, ['stack-php', 'stack-perl']],
    ['group#0', 'xib_meta_requirementgroup_id', null, 'stack-php'],
    ['group#0', 'xib_meta_requirementgroup_requirements', $only, ['php', '8.1', ['pdo']]],
    ['group#1', 'xib_meta_requirementgroup_id', null, 'stack-perl'],
    ['group#1', 'xib_meta_requirementgroup_requirements', $only, ['http://xibpkg.org/ns/1/perl', '5.36']],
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
$used = array_values(array_diff(array_keys($byNs), [$choiceNs]));
sort($used);
var_dump(xib_meta_aspectinfolist_isempty($aspects), array_values(array_intersect($used, $names)) === $used);
var_dump(xib_meta_databaserequirementfeaturelist_isempty(new_xib_meta_databaserequirementfeaturelist()));
// A requirement of an aspect is no choice.
try {
    new_xib_meta_requirementchoice($byNs['php'][0]);
    echo "no refusal\n";
} catch (Exception $e) {
    echo $e->getMessage(), "\n";
}
echo count($called), " functions checked\n";
?>
--EXPECT--
bool(false)
bool(true)
bool(true)
Incorrect conversion from HandlerInfo aspect http://xibpkg.org/ns/1/php to aspect Dummy Namespace for choices
22 functions checked
