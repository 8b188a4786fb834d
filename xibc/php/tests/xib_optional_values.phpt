--TEST--
Optional values: made empty or holding a value (descriptor values among them), read back, and the errors of each
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/values.inc';
// Descriptor values to wrap: the hardware, DNS and Nuvrak requirements and the content delivery
// of the aspects fixture.
$p = getpackageinfo(__DIR__ . '/fixtures/aspects/APP-META.xml');
$reqs = xib_meta_serviceinfo_requirements(xib_meta_serviceinfolist_at(xib_meta_packageinfo_services($p), 0));
$byNs = [];
for ($i = 0; $i < xib_meta_requirementinfolist_size($reqs); $i++) {
    $r = xib_meta_requirementinfolist_at($reqs, $i);
    if (xib_meta_requirementinfo_resourcetype($r) === 'xib.choice') continue;
    $byNs[substr(strrchr(xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r)), '/'), 1)][] = $r;
}
$hardware = xib_meta_opthardwareconfiguration_getvalue(
    xib_meta_hardwarerequirementinfo_recommended(new_xib_meta_hardwarerequirementinfo($byNs['hardware'][0])));
$address = xib_meta_optdnsaddress_getvalue(xib_meta_dnsrequirementinfo_dst(new_xib_meta_dnsrequirementinfo($byNs['dns'][1])));
$delivery = xib_meta_optcontentdeliveryinfo_getvalue(xib_meta_packageinfo_deliverytype($p));
$template = xib_meta_nuvraktemplatelist_at(xib_meta_nuvrakcontentdeliveryinfo_templates(new_xib_meta_nuvrakcontentdeliveryinfo($delivery)), 0);
$checksum = xib_meta_optnuvrakchecksum_getvalue(xib_meta_nuvraktemplate_checksum($template));
$cases = [
    'string'        => fn() => xib_optstring_getvalue(new_xib_optstring("text")),
    'string empty?' => fn() => xib_optstring_isinitialized(new_xib_optstring()),
    'string empty'  => fn() => xib_optstring_getvalue(new_xib_optstring()),
    'long'          => fn() => xib_optlong_getvalue(new_xib_optlong(5)),
    'long big'      => fn() => xib_optlong_getvalue(new_xib_optlong(PHP_INT_MAX)),
    'long "5"'      => fn() => new_xib_optlong("5"),
    'uint -1'       => fn() => xib_optuint_getvalue(new_xib_optuint(-1)),
    'uint 2^32'     => fn() => new_xib_optuint(4294967296),
    'bool true'     => fn() => xib_optboolean_getvalue(new_xib_optboolean(true)),
    'bool 1'        => fn() => new_xib_optboolean(1),
    'pool'          => fn() => xib_meta_optiispooltype_getvalue(new_xib_meta_optiispooltype(Xib_Meta_IISRequirementInfo_POOLTYPE_INTEGRATED)),
    'pool set?'     => fn() => xib_meta_optiispooltype_isinitialized(new_xib_meta_optiispooltype(0)),
    'cgi'           => fn() => xib_meta_optcgihandlertype_getvalue(new_xib_meta_optcgihandlertype(Xib_Meta_CGIHandlerInfo_SSI)),
    'cgi empty'     => fn() => xib_meta_optcgihandlertype_getvalue(new_xib_meta_optcgihandlertype()),
    'hardware'      => fn() => xib_test_optuint(xib_meta_hardwareconfiguration_ram(
                           xib_meta_opthardwareconfiguration_getvalue(new_xib_meta_opthardwareconfiguration($hardware)))),
    'hardware set?' => fn() => xib_meta_opthardwareconfiguration_isinitialized(new_xib_meta_opthardwareconfiguration()),
    'hardware of a DNS address' => fn() => new_xib_meta_opthardwareconfiguration($address),
    'dns'           => fn() => xib_test_optstring(xib_meta_dnssettingorstring_value(xib_meta_dnsaddress_external(
                           xib_meta_optdnsaddress_getvalue(new_xib_meta_optdnsaddress($address))))),
    'dns empty'     => fn() => xib_meta_optdnsaddress_getvalue(new_xib_meta_optdnsaddress()),
    'delivery'      => fn() => xib_meta_aspectinfo_ns(xib_meta_contentdeliveryinfo_aspect(
                           xib_meta_optcontentdeliveryinfo_getvalue(new_xib_meta_optcontentdeliveryinfo($delivery)))),
    'delivery set?' => fn() => xib_meta_optcontentdeliveryinfo_isinitialized(new_xib_meta_optcontentdeliveryinfo($delivery)),
    'delivery empty?' => fn() => xib_meta_optcontentdeliveryinfo_isinitialized(new_xib_meta_optcontentdeliveryinfo()),
    'checksum'      => fn() => xib_meta_nuvrakchecksum_sum(xib_meta_optnuvrakchecksum_getvalue(new_xib_meta_optnuvrakchecksum($checksum))),
    'checksum empty' => fn() => xib_meta_optnuvrakchecksum_getvalue(new_xib_meta_optnuvrakchecksum()),
    'two args'      => fn() => new_xib_optstring(1, 2),
    'type'          => fn() => get_resource_type(new_xib_optuint()),
    'wrong self'    => fn() => xib_optstring_getvalue(new_xib_optlong()),
];
foreach ($cases as $what => $call) {
    try {
        $r = $call();
        echo "$what: ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}
?>
--EXPECT--
string: 'text'
string empty?: false
string empty: Exception (0): optional value is not initialized
long: 5
long big: 9223372036854775807
long "5": TypeError (0): No matching function for overloaded 'new_Xib_OptLong'
uint -1: 4294967295
uint 2^32: ValueError (0): new_Xib_OptUInt(): Argument #1 must be between -2147483648 and 4294967295
bool true: true
bool 1: TypeError (0): No matching function for overloaded 'new_Xib_OptBoolean'
pool: 1
pool set?: true
cgi: 5
cgi empty: Exception (0): optional value is not initialized
hardware: 2048
hardware set?: false
hardware of a DNS address: TypeError (0): No matching function for overloaded 'new_Xib_Meta_OptHardwareConfiguration'
dns: 'mail.example.com'
dns empty: Exception (0): optional value is not initialized
delivery: 'http://xibpkg.org/ns/1/nuvrak'
delivery set?: true
delivery empty?: false
checksum: '4f2a1c3e'
checksum empty: Exception (0): optional value is not initialized
two args: TypeError (0): No matching function for overloaded 'new_Xib_OptString'
type: '_p_boost__optionalT_unsigned_int_t'
wrong self: TypeError (0): Type error in argument 1 of Xib_OptString_getValue. Expected SWIGTYPE_p_boost__optionalT_std__string_t
