--TEST--
Descriptor model: the requirement views of every other aspect (DNS, hardware, environment, mail, Perl, IIS, licence, service, Apache), the change log and content delivery, the service's counters, DNS values made from PHP, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/values.inc';
// Each row calls one function of the group on the view of a requirement of the fixture
// descriptor and compares the result with what the descriptor states. Borrowed optionals are
// read through their own wrappers: null when empty.
$p = getpackageinfo(__DIR__ . '/fixtures/aspects/APP-META.xml');
$s = xib_meta_serviceinfolist_at(xib_meta_packageinfo_services($p), 0);
$list = xib_meta_serviceinfo_requirements($s);
$byNs = [];
for ($i = 0; $i < xib_meta_requirementinfolist_size($list); $i++) {
    $r = xib_meta_requirementinfolist_at($list, $i);
    if (xib_meta_requirementinfo_resourcetype($r) === 'xib.choice') continue;  // read in xib_descriptor_requirements
    $aspect = xib_meta_requirementinfo_aspect($r);
    $byNs[substr(strrchr(xib_meta_aspectinfo_ns($aspect), '/'), 1)][] = $r;
}
$str = 'xib_test_optstring';
$bool = 'xib_test_optbool';
$uint = 'xib_test_optuint';
$sos = fn($o) => [$str(xib_meta_dnssettingorstring_settingname($o)), $str(xib_meta_dnssettingorstring_value($o))];
$sou = fn($o) => [$str(xib_meta_dnssettingorunsigned_settingname($o)), $uint(xib_meta_dnssettingorunsigned_value($o))];
$addr = function ($o) use ($sos) {
    if (!xib_meta_optdnsaddress_isinitialized($o)) return null;
    $a = xib_meta_optdnsaddress_getvalue($o);
    return ['external' => $sos(xib_meta_dnsaddress_external($a)), 'prefix' => $sos(xib_meta_dnsaddress_prefix($a)),
            'current' => xib_meta_dnsaddress_current($a), 'wildcard' => xib_meta_dnsaddress_wildcard($a)];
};
$hw = fn($o) => xib_meta_opthardwareconfiguration_isinitialized($o)
    ? [$uint(xib_meta_hardwareconfiguration_cpu(xib_meta_opthardwareconfiguration_getvalue($o))),
       $uint(xib_meta_hardwareconfiguration_ram(xib_meta_opthardwareconfiguration_getvalue($o)))] : null;
$strings = 'xib_test_strings';
$perlModules = function ($l) use ($str) {
    $out = [];
    for ($i = 0; $i < xib_meta_perlmoduleinfolist_size($l); $i++) {
        $m = xib_meta_perlmoduleinfolist_at($l, $i);
        $out[] = [xib_meta_perlmoduleinfo_name($m), $str(xib_meta_perlmoduleinfo_match($m))];
    }
    return $out;
};
$none = ['external' => [null, null], 'prefix' => [null, null]];
$templates = function ($l) use ($str) {
    $out = [];
    for ($i = 0; $i < xib_meta_nuvraktemplatelist_size($l); $i++) {
        $t = xib_meta_nuvraktemplatelist_at($l, $i);
        $sum = xib_meta_nuvraktemplate_checksum($t);
        $out[] = [xib_meta_nuvraktemplate_locationtype($t), xib_meta_nuvraktemplate_location($t),
                  xib_meta_optnuvrakchecksum_isinitialized($sum)
                      ? [xib_meta_nuvrakchecksum_algorithm(xib_meta_optnuvrakchecksum_getvalue($sum)),
                         xib_meta_nuvrakchecksum_sum(xib_meta_optnuvrakchecksum_getvalue($sum))] : null];
    }
    return $out;
};
$delivery = xib_meta_optcontentdeliveryinfo_getvalue(xib_meta_packageinfo_deliverytype($p));

$views = [
    'dns#0' => new_xib_meta_dnsrequirementinfo($byNs['dns'][0]),
    'dns#1' => new_xib_meta_dnsrequirementinfo($byNs['dns'][1]),
    'dns#2' => new_xib_meta_dnsrequirementinfo($byNs['dns'][2]),
    'dns#3' => new_xib_meta_dnsrequirementinfo($byNs['dns'][3]),
    'hardware' => new_xib_meta_hardwarerequirementinfo($byNs['hardware'][0]),
    'environment' => new_xib_meta_environmentrequirementinfo($byNs['environment'][0]),
    'mail' => new_xib_meta_mailrequirementinfo($byNs['mail'][0]),
    'perl' => new_xib_meta_perlrequirementinfo($byNs['perl'][0]),
    'iis' => new_xib_meta_iisrequirementinfo($byNs['iis'][0]),
    'licensing' => new_xib_meta_licenserequirementinfo($byNs['licensing'][0]),
    'service' => new_xib_meta_servicerequirementinfo($byNs['service'][0]),
    'apache' => new_xib_meta_apacherequirementinfo($byNs['apache'][0]),
    'change' => xib_meta_changelogentrylist_at(xib_meta_presentationinfo_changelog(xib_meta_packageinfo_presentation($p)), 0),
    'delivery' => $delivery,
    'nuvrak' => new_xib_meta_nuvrakcontentdeliveryinfo($delivery),
    'counter#0' => xib_meta_counterlist_at(xib_meta_serviceinfo_counters($s), 0),
    'counter#1' => xib_meta_counterlist_at(xib_meta_serviceinfo_counters($s), 1),
    // Made from PHP: neither a setting's name nor a value.
    'new string' => new_xib_meta_dnssettingorstring(),
    'new unsigned' => new_xib_meta_dnssettingorunsigned(),
];
// [view, function, read the result, expected]
$table = [
    ['dns#0', 'xib_meta_dnsrequirementinfo_type', null, Xib_Meta_DNSRequirementInfo_RECORDTYPE_SRV],
    ['dns#0', 'xib_meta_dnsrequirementinfo_service', $str, 'sip'],
    ['dns#0', 'xib_meta_dnsrequirementinfo_protocol', $str, 'tcp'],
    ['dns#0', 'xib_meta_dnsrequirementinfo_priority', $sou, [null, 1]],
    ['dns#0', 'xib_meta_dnsrequirementinfo_weight', $sou, ['sip_weight', 2]],
    ['dns#0', 'xib_meta_dnsrequirementinfo_port', $sou, [null, 5060]],
    ['dns#0', 'xib_meta_dnsrequirementinfo_subst', null, false],
    ['dns#1', 'xib_meta_dnsrequirementinfo_type', null, Xib_Meta_DNSRequirementInfo_RECORDTYPE_CNAME],
    ['dns#1', 'xib_meta_dnsrequirementinfo_src', $addr, array_replace($none, ['prefix' => ['sub', 'www'], 'current' => false, 'wildcard' => false])],
    ['dns#1', 'xib_meta_dnsrequirementinfo_dst', $addr, ['external' => [null, 'mail.example.com'], 'prefix' => [null, null], 'current' => false, 'wildcard' => false]],
    ['dns#2', 'xib_meta_dnsrequirementinfo_type', null, Xib_Meta_DNSRequirementInfo_RECORDTYPE_A],
    ['dns#2', 'xib_meta_dnsrequirementinfo_ip', $sos, ['server_ip', null]],
    ['dns#2', 'xib_meta_dnsrequirementinfo_src', $addr, array_replace($none, ['current' => false, 'wildcard' => true])],
    ['dns#2', 'xib_meta_dnsrequirementinfo_dst', $addr, null],
    ['dns#3', 'xib_meta_dnsrequirementinfo_type', null, Xib_Meta_DNSRequirementInfo_RECORDTYPE_TXT],
    ['dns#3', 'xib_meta_dnsrequirementinfo_text', $sos, [null, 'v=spf1']],
    ['dns#3', 'xib_meta_dnsrequirementinfo_src', $addr, array_replace($none, ['current' => true, 'wildcard' => false])],
    ['hardware', 'xib_meta_hardwarerequirementinfo_minimal', $hw, [null, 512]],
    ['hardware', 'xib_meta_hardwarerequirementinfo_recommended', $hw, [2, 2048]],
    ['environment', 'xib_meta_environmentrequirementinfo_platform', $str, 'linux'],
    ['environment', 'xib_meta_environmentrequirementinfo_os', $str, '6.1'],
    ['environment', 'xib_meta_environmentrequirementinfo_arch', $str, 'x86_64'],
    ['mail', 'xib_meta_mailrequirementinfo_imap', $bool, null],
    ['mail', 'xib_meta_mailrequirementinfo_imap_ssl', $bool, true],
    ['mail', 'xib_meta_mailrequirementinfo_imap_tls', $bool, null],
    ['mail', 'xib_meta_mailrequirementinfo_pop3', $bool, true],
    ['mail', 'xib_meta_mailrequirementinfo_pop3_apop', $bool, null],
    ['mail', 'xib_meta_mailrequirementinfo_pop3_tls', $bool, null],
    ['mail', 'xib_meta_mailrequirementinfo_smtp', $bool, null],
    ['mail', 'xib_meta_mailrequirementinfo_smtp_ssl', $bool, null],
    ['mail', 'xib_meta_mailrequirementinfo_smtp_tls', $bool, true],
    ['perl', 'xib_meta_perlrequirementinfo_versionmatch', $str, '5.*'],
    ['perl', 'xib_meta_perlrequirementinfo_mod_perl', $str, '2.*'],
    ['perl', 'xib_meta_perlrequirementinfo_active_perl', $str, null],
    ['perl', 'xib_meta_perlrequirementinfo_module', $perlModules, [['DBI', '1.6*'], ['CGI', null]]],
    ['iis', 'xib_meta_iisrequirementinfo_versionmatch', $str, '7.*'],
    ['iis', 'xib_meta_iisrequirementinfo_pool', fn($o) => xib_meta_optiispooltype_isinitialized($o) ? xib_meta_optiispooltype_getvalue($o) : null,
        Xib_Meta_IISRequirementInfo_POOLTYPE_CLASSIC],
    ['licensing', 'xib_meta_licenserequirementinfo_type', null, 'key'],
    ['licensing', 'xib_meta_licenserequirementinfo_needquery', null, true],
    ['licensing', 'xib_meta_licenserequirementinfo_optional', null, true],
    ['service', 'xib_meta_servicerequirementinfo_name', null, 'Post', 'de'],
    ['service', 'xib_meta_servicerequirementinfo_requiredclass', null, 'mailer'],
    ['service', 'xib_meta_servicerequirementinfo_optional', null, true],
    ['service', 'xib_meta_servicerequirementinfo_unique', null, true],
    ['service', 'xib_meta_servicerequirementinfo_uniquenessnamespace', null, 'u-1'],
    ['apache', 'xib_meta_apacherequirementinfo_htaccess', $bool, true],
    ['apache', 'xib_meta_apacherequirementinfo_module', $strings, ['mod_rewrite', 'mod_env']],
    ['change', 'xib_meta_changelogentry_version', null, '2.0'],
    ['change', 'xib_meta_changelogentry_release', null, '1'],
    ['change', 'xib_meta_changelogentry_date', null, '2026-10-01'],
    ['change', 'xib_meta_changelogentry_text', null, 'Routing by record', 'en'],
    ['delivery', 'xib_meta_contentdeliveryinfo_aspect', 'xib_meta_aspectinfo_ns', 'http://xibpkg.org/ns/1/nuvrak'],
    ['nuvrak', 'xib_meta_nuvrakcontentdeliveryinfo_templateclass', $str, 'container'],
    ['nuvrak', 'xib_meta_nuvrakcontentdeliveryinfo_archiveroot', $str, 'htdocs'],
    ['nuvrak', 'xib_meta_nuvrakcontentdeliveryinfo_templates', $templates,
        [[Xib_Meta_NuvrakTemplate_PATH, 'templates/web.tar.gz', ['sha256', '4f2a1c3e']],
         [Xib_Meta_NuvrakTemplate_URL, 'http://mirror.example.com/db.tar.gz', null]]],
    ['counter#0', 'xib_meta_counter_id', null, 'calls'],
    ['counter#0', 'xib_meta_counter_counterclass', null, 'call-count'],
    ['counter#0', 'xib_meta_counter_limitingsetting', null, 'seats'],
    ['counter#0', 'xib_meta_counter_name', null, 'Calls', 'en'],
    ['counter#0', 'xib_meta_counter_name', null, 'Anrufe', 'de'],
    ['counter#0', 'xib_meta_counter_description', null, 'Calls a month', 'en'],
    ['counter#1', 'xib_meta_counter_id', null, 'minutes'],
    ['counter#1', 'xib_meta_counter_counterclass', null, 'duration'],
    ['counter#1', 'xib_meta_counter_limitingsetting', null, ''],
    ['counter#1', 'xib_meta_counter_name', null, '', 'en'],
    ['counter#1', 'xib_meta_counter_description', null, '', 'en'],
    ['new string', 'xib_meta_dnssettingorstring_settingname', $str, null],
    ['new string', 'xib_meta_dnssettingorstring_value', $str, null],
    ['new unsigned', 'xib_meta_dnssettingorunsigned_settingname', $str, null],
    ['new unsigned', 'xib_meta_dnssettingorunsigned_value', $uint, null],
];
$called = [];
foreach ($table as $row) {
    [$view, $function, $read, $expected] = $row;
    $args = array_merge([$views[$view]], array_slice($row, 4));
    $result = $function(...$args);
    $got = $read === null ? $result : $read($result);
    $called[$function] = true;
    if ($got !== $expected) {
        echo "$view $function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
    }
}
// Each aspect's view reports its own namespace; none of them is optional or an alternative.
foreach ($byNs as $ns => $requirements) {
    $aspect = xib_meta_requirementinfo_aspect($requirements[0]);
    if (xib_meta_aspectinfo_ns($aspect) !== "http://xibpkg.org/ns/1/$ns" || xib_meta_aspectinfo_isoptional($aspect)
        || xib_meta_aspectinfo_isalternative($aspect)) {
        echo "aspect $ns\n";
    }
}
// A view of another aspect's requirement is refused with the library's message.
try {
    new_xib_meta_dnsrequirementinfo($byNs['hardware'][0]);
    echo "no refusal\n";
} catch (Exception $e) {
    echo get_class($e), "\n";
}
echo count($called), " functions checked\n";
?>
--EXPECT--
Exception
58 functions checked
