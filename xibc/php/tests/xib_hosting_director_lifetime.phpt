--TEST--
Directors: a PHP method that drops its object's resource while libxib calls it; a director cast whose resource PHP dropped; exit() in an up-call nested in another
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/hosting_proxies.inc';
class Careless extends Xib_Hosting_DatabaseAbstract {
    function serverType() { $this->_cPtr = null; gc_collect_cycles(); return "mysql"; }
    function serverVersion() { return "8"; }
    function serverHost() { return "h"; }
    function serverPort() { return "1"; }
    function login() { return "l"; }
    function password() { return "p"; }
    function name() { return "n"; }
    function prefix() { return ""; }
}
$c = new Careless();
$r = $c->_cPtr;
$vars = xib_hosting_databaseabstract_environmentvariables($r, "x");
unset($r);
echo count(xib_map_to_array($vars)), "\n";
$d = new Careless();
$keep = xib_hosting_resourcebrokerabstract_getresource((new class($d) extends Xib_Hosting_ResourceBrokerAbstract {
    private $d; function __construct($d) { $this->d = $d; parent::__construct(); }
    function getResource($id, $c) { $r = $this->d->_cPtr; $this->d->_cPtr = null; $this->d = null; return $r; }
})->_cPtr, "x", new_xib_optstring());
unset($d);
gc_collect_cycles();
echo get_resource_type($keep), "\n";
// A director cast outlives every PHP handle on its resource.
$e = new Careless();
$cast = new_xib_directorcast($e->_cPtr);
$e->_cPtr = null;
unset($e);
gc_collect_cycles();
echo get_class(xib_directorcast___deref__($cast)), "\n";
class Outer extends Xib_Hosting_DNSRecordAbstract {
    public $inner;
    function substitutedData() { return implode(",", xib_map_to_array($this->inner->environmentVariables("i"))); }
}
class Inner extends Xib_Hosting_DNSRecordAbstract { function substitutedData() { echo "inner exits\n"; exit(4); } }
register_shutdown_function(function () { echo "shutdown\n"; });
$o = new Outer(); $o->inner = new Inner();
try { $o->environmentVariables("o"); } finally { echo "finally\n"; }
?>
--EXPECT--
7
_p_boost__shared_ptrT_Xib__Hosting__Resource_t
Careless
inner exits
shutdown
