--TEST--
Directors: brokers and the context called through their wrappers; boolean answers, PHP resources handed out, lists, notifications, wrong results
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/hosting_proxies.inc';

function show($what, $call) {
    try {
        $r = $call();
        echo "$what: ", is_resource($r) ? get_resource_type($r) : (is_object($r) ? get_class($r) : var_export($r, true)), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}

class Broker extends Xib_Hosting_ResourceBrokerAbstract {
    public $answer;
    public $seen;
    public $made = [];
    function resourceExists($id) { return $this->answer; }
    function getResource($id, $consumer) {
        $this->seen = [$id, get_class($consumer), xib_optstring_isinitialized($consumer)];
        return $this->made[$id] ?? null;
    }
}
class Dns extends Xib_Hosting_DNSRecordAbstract {
    private $data;
    function __construct($data) { $this->data = $data; parent::__construct(); }
    function substitutedData() { return $this->data; }
}

echo "-- a broker's boolean answers follow PHP's truth\n";
$b = new Broker();
foreach (['"0"' => "0", '[]' => [], '"no"' => "no", '1' => 1, 'null' => null, 'object' => new stdClass()] as $what => $answer) {
    $b->answer = $answer;
    show($what, fn() => xib_hosting_resourcebrokerabstract_resourceexists($b->_cPtr, "r1"));
}

echo "-- a broker hands out PHP resources\n";
$b->made["d1"] = new Dns("10.0.0.1");
show('found', function () use ($b) {
    $p = xib_hosting_resourcebrokerabstract_getresource($b->_cPtr, "d1", new_xib_optstring());
    return xib_directorcast___deref__(new_xib_directorcast($b->made["d1"]->_cPtr)) === $b->made["d1"] ? get_resource_type($p) : 'other';
});
echo json_encode($b->seen), "\n";
show('with a consumer', fn() => xib_hosting_resourcebrokerabstract_getresource($b->_cPtr, "d1", new_xib_optstring("app-1")));
echo json_encode($b->seen), "\n";
show('none', fn() => xib_hosting_resourcebrokerabstract_getresource($b->_cPtr, "d2", new_xib_optstring()));
show('a resource made for the call and dropped', function () use ($b) {
    $b->made["d3"] = new Dns("10.0.0.3");
    $p = xib_hosting_resourcebrokerabstract_getresource($b->_cPtr, "d3", new_xib_optstring());
    unset($b->made["d3"]);
    gc_collect_cycles();
    return get_resource_type($p);
});

echo "-- the context\n";
class Ctx extends Xib_Hosting_ContextAbstract {
    public $factory;
    public $events = [];
    function tags() { $t = new_xib_registry_taglist(); return $t; }
    function registry() { return new_xib_controller_registry(); }
    function resourceBrokerFactory() { return $this->factory; }
    function resourceBrokerApplications() { $l = new_xib_stringsharedlist(); xib_stringsharedlist_push_back($l, "uid-1"); return $l; }
    function onProvisionApplicationResource($uid) { $this->events[] = "+$uid"; }
    function onUnprovisionApplicationResource($uid) { $this->events[] = "-$uid"; }
}
$c = new Ctx();
show('tags', fn() => xib_hosting_contextabstract_tags($c->_cPtr));
show('registry', fn() => xib_hosting_contextabstract_registry($c->_cPtr));
show('applications', fn() => xib_stringsharedreadonlylist_at(xib_hosting_contextabstract_resourcebrokerapplications($c->_cPtr), 0));
xib_hosting_contextabstract_onprovisionapplicationresource($c->_cPtr, "a\0b");
xib_hosting_contextabstract_onunprovisionapplicationresource($c->_cPtr, "c");
echo json_encode(array_map('bin2hex', $c->events)), "\n";
show('factory null', fn() => xib_hosting_contextabstract_resourcebrokerfactory($c->_cPtr));
$c->factory = $c;
show('factory of the wrong type', fn() => xib_hosting_contextabstract_resourcebrokerfactory($c->_cPtr));
$c->factory = new_xib_hosting_resourcebrokerfactory(null);
show('plain factory', fn() => xib_hosting_contextabstract_resourcebrokerfactory($c->_cPtr));
$c->factory = new class extends Xib_Hosting_ResourceBrokerFactory {
    function getResourceBrokers($type) { return new_xib_stringsharedlist(); }
};
show('PHP factory', fn() => xib_hosting_contextabstract_resourcebrokerfactory($c->_cPtr));
show('its brokers of the wrong type', fn() => xib_hosting_resourcebrokerfactory_getresourcebrokers($c->factory->_cPtr, "t"));
show('left to the interface', fn() => (new class extends Xib_Hosting_ResourceBrokerFactory {})->getResourceBrokers("t"));
show('tags left to the interface', fn() => (new class extends Xib_Hosting_ContextAbstract {})->tags());
?>
--EXPECT--
-- a broker's boolean answers follow PHP's truth
"0": false
[]: false
"no": true
1: true
null: false
object: true
-- a broker hands out PHP resources
found: '_p_boost__shared_ptrT_Xib__Hosting__Resource_t'
["d1","stdClass",false]
with a consumer: _p_boost__shared_ptrT_Xib__Hosting__Resource_t
["d1","stdClass",true]
none: Exception (1000000): Type error in argument 0 of getResource. Expected SWIGTYPE_p_Xib__Hosting__Resource
a resource made for the call and dropped: '_p_boost__shared_ptrT_Xib__Hosting__Resource_t'
-- the context
tags: _p_std__vectorT_Xib__Registry__Tag_t
registry: _p_Xib__Controller__Registry
applications: 'uid-1'
["2b610062","2d63"]
factory null: Exception (1000000): Type error in argument 0 of resourceBrokerFactory. Expected SWIGTYPE_p_Xib__Hosting__ResourceBrokerFactory
factory of the wrong type: Exception (1000000): Type error in argument 0 of resourceBrokerFactory. Expected SWIGTYPE_p_Xib__Hosting__ResourceBrokerFactory
plain factory: _p_Xib__Hosting__ResourceBrokerFactory
PHP factory: _p_Xib__Hosting__ResourceBrokerFactory
its brokers of the wrong type: Exception (1000000): Type error in argument 0 of getResourceBrokers. Expected SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t
left to the interface: _p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t
tags left to the interface: Error (0): SWIG director pure virtual method called Xib::Hosting::Context::tags
