--TEST--
Optional values: made empty or holding a value, read back, and the errors of each
--EXTENSIONS--
xib_php
--FILE--
<?php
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
two args: TypeError (0): No matching function for overloaded 'new_Xib_OptString'
type: '_p_boost__optionalT_unsigned_int_t'
wrong self: TypeError (0): Type error in argument 1 of Xib_OptString_getValue. Expected SWIGTYPE_p_boost__optionalT_std__string_t
