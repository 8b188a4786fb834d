--TEST--
Wrapper arguments: PHP code run by a conversion (error handler, __toString) that drops the last reference to an object argument does not free it under the call
--EXTENSIONS--
xib_php
--FILE--
<?php
// Stands for the panel's proxy classes: the resource lives in "_cPtr".
class Proxy { public $_cPtr; function __construct($r) { $this->_cPtr = $r; } }
#[AllowDynamicProperties]
class DynamicProxy { function __construct($r) { $this->_cPtr = $r; } }
class Dropper {
    function __construct(private Proxy $o) {}
    function __toString(): string { $this->o->_cPtr = null; return "dropped"; }
}

$cases = [
    'set, error handler drops self' => function () {
        $o = new Proxy(new_xib_stringvalues(2));
        set_error_handler(function () use ($o) { $o->_cPtr = null; return true; });
        xib_stringvalues_set($o, 1, [1]);
        restore_error_handler();
        return $o;
    },
    'set, error handler drops a dynamic _cPtr' => function () {
        $o = new DynamicProxy(new_xib_stringvalues(2));
        set_error_handler(function () use ($o) { $o->_cPtr = null; return true; });
        xib_stringvalues_set($o, 1, [1]);
        restore_error_handler();
        return $o;
    },
    'push, error handler drops self' => function () {
        $o = new Proxy(new_xib_stringvalues());
        set_error_handler(function () use ($o) { $o->_cPtr = null; return true; });
        xib_stringvalues_push($o, [1]);
        restore_error_handler();
        return $o;
    },
    'setvalue, __toString drops self' => function () {
        $o = new Proxy(new_xib_controller_stringmap());
        xib_controller_stringmap_insert($o, "k", "v");
        xib_controller_stringmap_setvalue($o, "k", new Dropper($o));
        return $o;
    },
    'setvalue, error handler drops self' => function () {
        $o = new Proxy(new_xib_controller_stringmap());
        xib_controller_stringmap_insert($o, "k", "v");
        set_error_handler(function () use ($o) { $o->_cPtr = null; return true; });
        xib_controller_stringmap_setvalue($o, "k", [1]);
        restore_error_handler();
        return $o;
    },
    'push_back, __toString drops self' => function () {
        $o = new Proxy(new_xib_stringsharedlist());
        xib_stringsharedlist_push_back($o, new Dropper($o));
        return $o;
    },
    'set, handler drops self then throws' => function () {
        $o = new Proxy(new_xib_stringvalues(2));
        set_error_handler(function () use ($o) { $o->_cPtr = null; throw new Exception("handler threw"); });
        try {
            xib_stringvalues_set($o, 1, [1]);
        } finally {
            restore_error_handler();
        }
        return $o;
    },
];
foreach ($cases as $what => $case) {
    try {
        $o = $case();
        echo "$what: done, _cPtr ", var_export($o->_cPtr, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), ": ", $e->getMessage(), "\n";
    }
}

// An object whose last handle was dropped during the call is freed once the call is over.
$o = new Proxy(new_xib_stringvalues(1));
set_error_handler(function () use ($o) { $o->_cPtr = null; return true; });
xib_stringvalues_set($o, 0, [1]);
restore_error_handler();
echo "alive resources of the vector type: ";
$n = 0;
foreach (get_resources() as $r) if (get_resource_type($r) === "_p_std__vectorT_std__string_t") $n++;
echo $n, "\n";
echo "still running\n";
?>
--EXPECT--
set, error handler drops self: done, _cPtr NULL
set, error handler drops a dynamic _cPtr: done, _cPtr NULL
push, error handler drops self: done, _cPtr NULL
setvalue, __toString drops self: done, _cPtr NULL
setvalue, error handler drops self: done, _cPtr NULL
push_back, __toString drops self: done, _cPtr NULL
set, handler drops self then throws: Exception: handler threw
alive resources of the vector type: 0
still running
