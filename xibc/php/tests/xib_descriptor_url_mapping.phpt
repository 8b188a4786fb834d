--TEST--
Descriptor model: the service's URL mapping, its mappings and child mappings, the PHP, CGI, ASP.NET and Perl handlers with their permissions, extensions and CGI handler types, one table
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/values.inc';
$p = getpackageinfo(__DIR__ . '/fixtures/aspects/APP-META.xml');
$s = xib_meta_packageinfo_rootservice($p);
$mappings = xib_meta_serviceinfo_urlmapping($s, new_xib_stringvalues());
$url = xib_meta_urlmappinginfolist_at($mappings, 0);
$root = xib_meta_mappinginfolist_at(xib_meta_urlmappinginfo_mappings($url), 0);
$children = xib_meta_mappinginfo_childmappings($root);
$go = xib_meta_mappinginfolist_at($children, 0);
$virtual = xib_meta_mappinginfolist_at($children, 1);
$net = xib_meta_mappinginfolist_at($children, 2);
$cgiBin = xib_meta_mappinginfolist_at($children, 3);
$aspnet = xib_meta_handlerinfolist_at(xib_meta_mappinginfo_handlers($net), 0);
$perl = xib_meta_handlerinfolist_at(xib_meta_mappinginfo_handlers($cgiBin), 0);
$handlers = xib_meta_mappinginfo_handlers($root);
$php = xib_meta_handlerinfolist_at($handlers, 0);
$cgi = xib_meta_handlerinfolist_at($handlers, 1);
$phpView = new_xib_meta_phphandlerinfo($php);
$cgiView = new_xib_meta_cgihandlerinfo($cgi);
$strings = 'xib_test_strings';
$types = function ($m) {
    $out = [];
    $k = xib_meta_cgihandlertypereadonlymap_getkeys($m);
    for ($i = 0; $i < xib_stringvalues_size($k); $i++) {
        $key = xib_stringvalues_get($k, $i);
        $out[$key] = xib_meta_cgihandlertypereadonlymap_getvalue($m, $key);
    }
    ksort($out);
    return $out;
};
$optType = fn($o) => xib_meta_optcgihandlertype_isinitialized($o) ? xib_meta_optcgihandlertype_getvalue($o) : null;
// [object, function, read the result, expected] — what the descriptor states.
$table = [
    [$mappings, 'xib_meta_urlmappinginfolist_size', null, 1],
    [$url, 'xib_meta_urlmappinginfo_defaultprefix', null, 'board'],
    [$url, 'xib_meta_urlmappinginfo_installedsize', null, 1024],
    [$url, 'xib_meta_urlmappinginfo_siteroot', null, true],
    [$root, 'xib_meta_mappinginfo_url', null, '/'],
    [$root, 'xib_meta_mappinginfo_type', null, Xib_Meta_MappingInfo_Regular],
    [$root, 'xib_meta_mappinginfo_path', null, 'htdocs'],
    [$root, 'xib_meta_mappinginfo_isshared', null, true],
    [$children, 'xib_meta_mappinginfolist_size', null, 4],
    [$go, 'xib_meta_mappinginfo_type', null, Xib_Meta_MappingInfo_Redirect],
    [$go, 'xib_meta_mappinginfo_redirect', null, 'http://to.example/'],
    [$virtual, 'xib_meta_mappinginfo_type', null, Xib_Meta_MappingInfo_Virtual],
    [$virtual, 'xib_meta_mappinginfo_childmappings', 'xib_meta_mappinginfolist_isempty', true],
    [$handlers, 'xib_meta_handlerinfolist_size', null, 2],
    [$php, 'xib_meta_handlerinfo_aspect', 'xib_meta_aspectinfo_ns', 'http://xibpkg.org/ns/1/php'],
    [$php, 'xib_meta_handlerinfo_extensions', $strings, ['php', 'phtml']],
    [$php, 'xib_meta_handlerinfo_disabled', null, false],
    [$phpView, 'xib_meta_phphandlerinfo_readpermission', null, true],
    [$phpView, 'xib_meta_phphandlerinfo_writepermission', null, true],
    [$cgi, 'xib_meta_handlerinfo_aspect', 'xib_meta_aspectinfo_ns', 'http://xibpkg.org/ns/1/cgi'],
    [$cgiView, 'xib_meta_cgihandlerinfo_readpermission', null, false],
    [$cgiView, 'xib_meta_cgihandlerinfo_writepermission', null, false],
    [$cgiView, 'xib_meta_cgihandlerinfo_allfiles', $optType, Xib_Meta_CGIHandlerInfo_SSI],
    [$cgiView, 'xib_meta_cgihandlerinfo_handlertype', $types, ['pl' => Xib_Meta_CGIHandlerInfo_PERL, 'sh' => Xib_Meta_CGIHandlerInfo_UNDEFINED]],
    [$net, 'xib_meta_mappinginfo_path', null, 'net'],
    [$aspnet, 'xib_meta_handlerinfo_aspect', 'xib_meta_aspectinfo_ns', 'http://xibpkg.org/ns/1/aspnet'],
    [$aspnet, 'new_xib_meta_aspnethandlerinfo', fn($v) => [xib_meta_aspnethandlerinfo_writepermission($v),
        $strings(xib_meta_handlerinfo_extensions($v)), xib_meta_handlerinfo_disabled($v)], [true, ['aspx'], false]],
    [new_xib_meta_aspnethandlerinfo($aspnet), 'xib_meta_aspnethandlerinfo_writepermission', null, true],
    [$cgiBin, 'xib_meta_mappinginfo_path', null, 'cgi-bin'],
    [$perl, 'new_xib_meta_perlhandlerinfo', fn($v) => [xib_meta_aspectinfo_ns(xib_meta_handlerinfo_aspect($v)),
        $strings(xib_meta_handlerinfo_extensions($v)), xib_meta_handlerinfo_disabled($v)], ['http://xibpkg.org/ns/1/perl', ['pl'], true]],
];
$called = [];
foreach ($table as [$object, $function, $read, $expected]) {
    $result = $function($object);
    $got = $read === null ? $result : $read($result);
    $called[$function] = true;
    if ($got !== $expected) echo "$function: ", var_export($got, true), " instead of ", var_export($expected, true), "\n";
}
// A handler's view of another aspect is refused.
try {
    new_xib_meta_perlhandlerinfo($aspnet);
    echo "no refusal\n";
} catch (Exception $e) {
    echo $e->getMessage(), "\n";
}
// The handler-type map made from PHP: insert, change, erase.
$m = new_xib_meta_cgihandlertypemap();
xib_meta_cgihandlertypemap_insert($m, "py", Xib_Meta_CGIHandlerInfo_PYTHON);
xib_meta_cgihandlertypemap_setvalue($m, "py", Xib_Meta_CGIHandlerInfo_EXECUTABLE);
var_dump($types($m), xib_meta_cgihandlertypereadonlymap_haskey($m, "py"));
xib_meta_cgihandlertypemap_erase($m, "py");
var_dump(xib_meta_cgihandlertypereadonlymap_isempty($m), xib_meta_cgihandlertypereadonlymap_size($m));
// Each list made empty from PHP and read from the descriptor: the package's aspects are the 15
// namespaces it uses (requirements, handlers, content delivery); "/go" has no handlers and no
// child mappings. [list, list read from the descriptor, entries it states]
$reqs = xib_meta_serviceinfo_requirements($s);
$perlReq = null;
for ($i = 0; $i < xib_meta_requirementinfolist_size($reqs) && $perlReq === null; $i++) {
    $r = xib_meta_requirementinfolist_at($reqs, $i);
    if (xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r)) === 'http://xibpkg.org/ns/1/perl') $perlReq = new_xib_meta_perlrequirementinfo($r);
}
$nuvrak = new_xib_meta_nuvrakcontentdeliveryinfo(xib_meta_optcontentdeliveryinfo_getvalue(xib_meta_packageinfo_deliverytype($p)));
$lists = [
    ['aspectinfolist', xib_meta_packageinfo_aspects($p), 15],
    ['handlerinfolist', $handlers, 2],
    ['handlerinfolist', xib_meta_mappinginfo_handlers($go), 0],
    ['perlmoduleinfolist', xib_meta_perlrequirementinfo_module($perlReq), 2],
    ['mappinginfolist', $children, 4],
    ['mappinginfolist', xib_meta_mappinginfo_childmappings($go), 0],
    ['urlmappinginfolist', $mappings, 1],
    ['nuvraktemplatelist', xib_meta_nuvrakcontentdeliveryinfo_templates($nuvrak), 2],
];
foreach ($lists as [$list, $filled, $size]) {
    foreach (['new' => [("new_xib_meta_$list")(), 0], 'descriptor' => [$filled, $size]] as $from => [$l, $n]) {
        $got = [("xib_meta_{$list}_isempty")($l), ("xib_meta_{$list}_size")($l)];
        if ($got !== [$n === 0, $n]) echo "$list from $from: ", var_export($got, true), " instead of ", var_export([$n === 0, $n], true), "\n";
    }
    $called["new_xib_meta_$list"] = $called["xib_meta_{$list}_isempty"] = $called["xib_meta_{$list}_size"] = true;
}
$emptyMap = new_xib_meta_cgihandlertypereadonlymap();
var_dump(xib_meta_cgihandlertypereadonlymap_size($emptyMap), get_resource_type(xib_meta_cgihandlertypereadonlymap_asunorderedlist($emptyMap)));
echo count($called), " functions checked\n";
?>
--EXPECT--
Incorrect conversion from HandlerInfo aspect http://xibpkg.org/ns/1/aspnet to aspect http://xibpkg.org/ns/1/perl
array(1) {
  ["py"]=>
  int(1)
}
bool(true)
bool(true)
int(0)
int(0)
string(64) "_p_Xib__Util__SharedListT_Xib__Meta__CGI__Handler__HandlerType_t"
39 functions checked
