--TEST--
Directors: PHP classes implementing the hosting interfaces, called back from libxib; results, failures, parent calls, the pure-virtual error, kept arguments
--EXTENSIONS--
xib_php
--FILE--
<?php
require __DIR__ . '/fixtures/hosting_proxies.inc';

function show($what, $call) {
    try {
        $r = $call();
        echo "$what: ", is_resource($r) ? get_resource_type($r) : (is_array($r) ? json_encode($r) : var_export($r, true)), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", $e->getMessage(), "\n";
    }
}

class Db extends Xib_Hosting_DatabaseAbstract {
    public $hostReads = 0;
    public $typeCalls = 0;
    function serverType() { return "mysql"; }
    function serverVersion() { return 8.0; }
    function serverHost() { $this->hostReads++; return "db.example"; }
    function serverPort() { return 3306; }
    function login() { return "app"; }
    function password() { return "se\0cret"; }
    function name() { return "appdb"; }
    function prefix() { return null; }
    function resourceType() { $this->typeCalls++; return "[" . parent::resourceType() . "]"; }
}

echo "-- a database's variables come from its PHP getters, read anew on every use\n";
$db = new Db();
$vars = xib_map_to_array($db->environmentVariables("main"));
echo json_encode(array_keys($vars)), "\n";
var_dump($vars["DB_main_PORT"], $vars["DB_main_VERSION"], strlen($vars["DB_main_PASSWORD"]), isset($vars["DB_main_PREFIX"]));
var_dump($db->hostReads);
echo "-- parent calls reach the library's body once\n";
var_dump($db->resourceType(), $db->typeCalls);
var_dump(xib_hosting_databaseabstract_resourcetype($db->_cPtr), $db->typeCalls);
show('resourceBaseType (not overridden)', fn() => $db->resourceBaseType());
show('through the resource wrapper', fn() => xib_hosting_resourceabstract_resourcetype($db->_cPtr));

echo "-- failures of PHP methods reach libxib as hosting exceptions (code 1000000)\n";
$failing = [
    'RuntimeException' => fn() => throw new RuntimeException("disk full"),
    'TypeError' => fn() => strlen([]),
    'Error' => fn() => throw new Error("engine broke"),
    'empty message' => fn() => throw new LogicException(""),
    'code kept out' => fn() => throw new Exception("with code", 42),
];
foreach ($failing as $what => $body) {
    $d = new class($body) extends Db {
        private $body;
        function __construct($body) { $this->body = $body; parent::__construct(); }
        function login() { return ($this->body)(); }
    };
    show($what, fn() => $d->environmentVariables("x"));
}
show('a wrong result type', fn() => (new class extends Xib_Hosting_MailboxAbstract {
    function email() { return "a@b.example"; }
    function aliases() { return ["x@b.example"]; }
})->environmentVariables("m"));
show('an object without __toString as a string', fn() => (new class extends Db {
    function login() { return new stdClass(); }
})->environmentVariables("x"));
set_error_handler(function ($no, $text) { throw new ErrorException("handler: $text"); });
show('an error handler that throws in the conversion', fn() => (new class extends Db {
    function login() { return [1]; }
})->environmentVariables("x"));
restore_error_handler();
echo "nothing pending: ", var_export(error_get_last(), true), "\n";

echo "-- an operation the PHP class leaves to the interface\n";
class NoHost extends Xib_Hosting_DatabaseAbstract {
    function serverType() { return "mysql"; }
    function serverVersion() { return "8"; }
}
$n = new NoHost();
show('called by PHP', fn() => $n->serverHost());
show('called by libxib', fn() => $n->environmentVariables("x"));
show('called by wrapper', fn() => xib_hosting_databaseabstract_serverhost($n->_cPtr));
show('resourceType', fn() => $n->resourceType());

echo "-- records and lists as results\n";
class Mb extends Xib_Hosting_MailboxAbstract {
    public $list;
    function __construct() { parent::__construct(); $this->list = new_xib_stringsharedlist(); xib_stringsharedlist_push_back($this->list, "a1@x"); }
    function email() { return "box@x"; }
    function aliases() { return $this->list; }
    function user() { return true; }
    function password() { return false; }
    function imapHost() { return "imap"; }
    function imapPort() { return 143; }
    function imapSSLPort() { return 993; }
    function popHost() { return "pop"; }
    function popPort() { return 110; }
    function popSSLPort() { return 995; }
    function smtpHost() { return "smtp"; }
    function smtpPort() { return 25; }
    function smtpSSLPort() { return 465; }
}
$mb = new Mb();
xib_stringsharedlist_push_back($mb->list, "a2@x");
$v = xib_map_to_array($mb->environmentVariables("mail"));
echo json_encode([$v["MAIL_mail_ALIAS_2"], $v["MAIL_mail_IMAP_PORT_SSL"], $v["MAIL_mail_USER"], $v["MAIL_mail_PASSWORD"]]), "\n";

echo "-- licence accessors left to the interface keep the library's values\n";
class Lic extends Xib_Hosting_LicenseAbstract {
    function licenseBits() { return "bits"; }
}
$l = new Lic();
show('type before', fn() => $l->licenseType());
show('activation data before', fn() => xib_optstring_isinitialized($l->licenseActivationData()));
xib_hosting_licenseabstract_setlicensetype($l->_cPtr, "trial");
xib_hosting_licenseabstract_setlicenseactivationdata($l->_cPtr, "a\0b");
show('type after', fn() => $l->licenseType());
show('activation data after', fn() => bin2hex(xib_optstring_getvalue($l->licenseActivationData())));
show('activation data of the wrong type', fn() => xib_hosting_licenseabstract_licenseactivationdata(
    (new class extends Lic { function licenseActivationData() { return "plain"; } })->_cPtr));

echo "-- arguments lent to a PHP method are not kept past the call\n";
class Env extends Xib_Hosting_EnvironmentAbstract {
    public $kept;
    public $code;
    function deleteFiles($paths) {
        $this->kept = $paths;
        echo "paths: ", get_class($paths), " ", xib_stringsharedreadonlylist_size($paths), " ",
            xib_stringsharedreadonlylist_at($paths, 1), "\n";
    }
    function executeCode($code) {
        $this->code = $code;
        $r = new_xib_hosting_codeexecutionresult();
        xib_hosting_codeexecutionresult_successful_set($r, true);
        xib_hosting_codeexecutionresult_returnvalue_set($r, xib_hosting_code_filename_get($code));
        return $r;
    }
}
$env = new Env();
$paths = new_xib_stringsharedlist();
xib_stringsharedlist_push_back($paths, "/a");
xib_stringsharedlist_push_back($paths, "/b");
xib_hosting_environmentabstract_deletefiles($env->_cPtr, $paths);
show('kept list', fn() => xib_stringsharedreadonlylist_size($env->kept));
show('the caller\'s list', fn() => xib_stringsharedreadonlylist_size($paths));
$code = new_xib_hosting_code();
xib_hosting_code_filename_set($code, "install.php");
$result = xib_hosting_environmentabstract_executecode($env->_cPtr, $code);
show('result', fn() => xib_hosting_codeexecutionresult_returnvalue_get($result));
show('kept request', fn() => xib_hosting_code_filename_get($env->code));
show('the caller\'s request', fn() => xib_hosting_code_filename_get($code));
show('environment resourceType', fn() => $env->resourceType());

echo "-- constructors\n";
show('context of null', fn() => new_xib_hosting_contextabstract(null));
show('mailbox of nothing', fn() => new_xib_hosting_mailboxabstract());
show('mailbox of two', fn() => new_xib_hosting_mailboxabstract(1, 2));
$f = new_xib_hosting_resourcebrokerfactory(null);
show('plain factory', fn() => $f);
show('its brokers', fn() => xib_hosting_resourcebrokerfactory_getresourcebrokers($f, "xib.database"));
show('wrong self', fn() => xib_hosting_licenseabstract_licensebits($db->_cPtr));
show('deleteFiles of null', fn() => xib_hosting_environmentabstract_deletefiles($env->_cPtr, null));

echo "-- the director cast\n";
var_dump(xib_directorcast___deref__(new_xib_directorcast($db->_cPtr)) === $db);
show('cast of null', fn() => new_xib_directorcast(null));
show('cast of a licence', fn() => get_class(xib_directorcast___deref__(new_xib_directorcast($l->_cPtr))));

echo "-- a director whose PHP object PHP no longer holds stays usable for the request\n";
$r = (new Db())->_cPtr;
gc_collect_cycles();
show('lone director', fn() => xib_map_to_array(xib_hosting_databaseabstract_environmentvariables($r, "z"))["DB_z_HOST"]);
?>
--EXPECT--
-- a database's variables come from its PHP getters, read anew on every use
["DB_main_HOST","DB_main_LOGIN","DB_main_NAME","DB_main_PASSWORD","DB_main_PORT","DB_main_TYPE","DB_main_VERSION"]
string(4) "3306"
string(1) "8"
int(7)
bool(false)
int(2)
-- parent calls reach the library's body once
string(14) "[xib.database]"
int(1)
string(14) "[xib.database]"
int(2)
resourceBaseType (not overridden): 'xib.database'
through the resource wrapper: '[xib.database]'
-- failures of PHP methods reach libxib as hosting exceptions (code 1000000)
RuntimeException: Exception (1000000): disk full
TypeError: Exception (1000000): strlen(): Argument #1 ($string) must be of type string, array given
Error: Exception (1000000): engine broke
empty message: Exception (1000000): 
code kept out: Exception (1000000): with code
a wrong result type: Exception (1000000): Type error in argument 0 of aliases. Expected SWIGTYPE_p_Xib__Util__SharedListT_std__string_t
an object without __toString as a string: Exception (1000000): Object of class stdClass could not be converted to string
an error handler that throws in the conversion: Exception (1000000): handler: Array to string conversion
nothing pending: NULL
-- an operation the PHP class leaves to the interface
called by PHP: Error (0): SWIG director pure virtual method called Xib::Hosting::Database::serverHost
called by libxib: Error (0): SWIG director pure virtual method called Xib::Hosting::Database::serverHost
called by wrapper: Error (0): SWIG director pure virtual method called Xib::Hosting::Database::serverHost
resourceType: 'xib.database'
-- records and lists as results
["a2@x","993","1",""]
-- licence accessors left to the interface keep the library's values
type before: ''
activation data before: false
type after: 'trial'
activation data after: '610062'
activation data of the wrong type: Exception (1000000): Type error in argument 0 of licenseActivationData. Expected SWIGTYPE_p_boost__optionalT_std__string_t
-- arguments lent to a PHP method are not kept past the call
paths: stdClass 2 /b
kept list: TypeError (0): this pointer is NULL
the caller's list: 2
result: 'install.php'
kept request: TypeError (0): this pointer is NULL
the caller's request: 'install.php'
environment resourceType: 'xib.environment'
-- constructors
context of null: Error (0): accessing abstract class or protected constructor
mailbox of nothing: ArgumentCountError (0): new_xib_hosting_mailboxabstract() expects exactly 1 argument, 0 given
mailbox of two: ArgumentCountError (0): new_xib_hosting_mailboxabstract() expects exactly 1 argument, 2 given
plain factory: _p_Xib__Hosting__ResourceBrokerFactory
its brokers: _p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t
wrong self: TypeError (0): Type error in argument 1 of Xib_Hosting_LicenseAbstract_licenseBits. Expected SWIGTYPE_p_Xib__Hosting__License
deleteFiles of null: TypeError (0): Type error in argument 2 of Xib_Hosting_EnvironmentAbstract_deleteFiles. Expected SWIGTYPE_p_Xib__Util__SharedListT_std__string_t
-- the director cast
bool(true)
cast of null: TypeError (0): Type error in argument 1 of new_Xib_DirectorCast. Expected SWIGTYPE_p_Xib__Hosting__Resource
cast of a licence: 'Lic'
-- a director whose PHP object PHP no longer holds stays usable for the request
lone director: 'db.example'
