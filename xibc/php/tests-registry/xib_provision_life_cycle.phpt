--TEST--
One life-cycle operation per application across processes, played from PHP with a PHP hosting: a configure running in a child refuses the parent's with its name; a child killed in its configure script leaves a mark the parent takes over; a provisioning killed in its install script, and an unprovision killed in its remove script, read as not provisioned, refuse a configure and are unprovisioned; a NUL byte in a setting is refused
--EXTENSIONS--
xib_php
--SKIPIF--
<?php
if (!function_exists('pcntl_fork')) die('skip pcntl_fork not available');
?>
--FILE--
<?php
// The module must have what this test plays: a missing function fails it, never skips it.
foreach (['new_xib_hosting_resourcebrokerlist', 'xib_provision_applicationresource_unprovisionforcibly'] as $needed) {
    if (!function_exists($needed)) { echo "the module lacks $needed\n"; exit(1); }
}
require getenv('XIB_PHP_FIXTURES') . '/provision_hosting.inc';

// An environment whose scripts can stand still until told, or kill their process.
class HoldingEnvironment extends TestEnvironment {
    public static $hold = null;      // [command, held file, release file]
    public static $killOn = null;    // command
    public function executeCode($code) {
        $command = string_list_to_array(xib_hosting_code_getarguments($code))[0];
        if (self::$killOn === $command) exec('kill -KILL ' . getmypid());
        if (self::$hold && self::$hold[0] === $command) {
            touch(self::$hold[1]);
            for ($i = 0; $i < 3000 && !file_exists(self::$hold[2]); ++$i) time_nanosleep(0, 10000000);
        }
        return parent::executeCode($code);
    }
}

// A broker of a hosting that keeps what it made, whichever process made it: it finds every
// resource it is asked for.
class KeepingBroker extends TestBroker {
    public function __construct(private $kind, private $keptLog) {
        parent::__construct(static fn($n) => new $kind(createguid(), $keptLog));
    }
    public function resourceExists($id) { return true; }
    public function getResource($id, $consumer) {
        return $this->made[$id] ??= new ($this->kind)($id, $this->keptLog);
    }
}

function show($what, $call) {
    try {
        $r = $call();
        echo "$what: ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        $text = preg_replace('/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/', '<uid>', $e->getMessage());
        $text = preg_replace('/process \d+ on host \S+/', 'process <pid> on host <host>', $text);
        echo "$what: ", get_class($e), ": ", $text, "\n";
    }
}
function with_setting($app, $id, $value) {
    $map = new_xib_controller_settingsharedmap();
    $factory = new_xib_controller_settingfactory(xib_meta_serviceinfo_settingsetmeta(xib_provision_applicationresource_serviceinfo($app)));
    $s = xib_controller_settingfactory_getsetting($factory, $id);
    xib_controller_setting_setvalue($s, $value);
    xib_controller_settingsharedmap_insert($map, $id, $s);
    return $map;
}
function values_to_array($values): array {
    $out = [];
    for ($i = 0, $n = xib_stringvalues_size($values); $i < $n; ++$i) $out[] = xib_stringvalues_get($values, $i);
    return $out;
}
function applications($facade): array {
    $b = xib_controller_registry_createapplicationbrowser($facade, new_xib_registry_applicationbrowsefilter());
    xib_registry_applicationbrowser_browse($b);
    return values_to_array(xib_registry_applicationbrowser_getuids($b));
}

$cfg = test_registry_configuration(getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
$facade = new_xib_controller_registry($cfg);
$meta = getenv('XIB_PHP_FIXTURES') . '/provision/APP-META.xml';
$package = new_xib_registry_package($cfg, getpackageinfo($meta));
xib_registry_package_relocate($package, "/srv/guestbook", "/srv/guestbook-2.0.zip", $meta);
xib_registry_package_save($package);
$pc = xib_controller_registry_newpackageconfiguration($facade, $package);
xib_registry_packageconfiguration_save($pc);
[$context, $log] = test_hosting($cfg);
$context->factory->brokers[environment_resource_type_get()] = new KeepingBroker(HoldingEnvironment::class, $log);
$context->factory->brokers[database_resource_type_get()] = new KeepingBroker(TestDatabase::class, $log);
$scratch = sys_get_temp_dir() . '/xib-life-cycle-' . getmypid();
@mkdir($scratch);

$app = new_xib_provision_application($package, $pc, $context->_cPtr);
xib_provision_applicationresource_setsettings($app, with_setting($app, "admin_name", "keeper"));
xib_provision_applicationresource_provision($app);
$uid = xib_provision_applicationresource_id($app);

echo "-- a configure running in a child\n";
HoldingEnvironment::$hold = ['configure', "$scratch/held", "$scratch/release"];
$pid = pcntl_fork();
if ($pid === 0) {
    $child = xib_provision_application_getapplication($uid, $context->_cPtr);
    xib_provision_applicationresource_configure($child);
    exit(0);
}
HoldingEnvironment::$hold = null;
for ($i = 0; $i < 6000 && !file_exists("$scratch/held"); ++$i) time_nanosleep(0, 10000000);
show('parent configures meanwhile', fn() => xib_provision_applicationresource_configure($app));
touch("$scratch/release");
pcntl_waitpid($pid, $status);
echo "child ends: ", pcntl_wexitstatus($status), "\n";
show('then the parent configures', fn() => xib_provision_applicationresource_configure($app));

echo "-- a child killed in its configure script\n";
HoldingEnvironment::$killOn = 'configure';
$pid = pcntl_fork();
if ($pid === 0) {
    $child = xib_provision_application_getapplication($uid, $context->_cPtr);
    xib_provision_applicationresource_configure($child);
    exit(0);
}
HoldingEnvironment::$killOn = null;
pcntl_waitpid($pid, $status);
echo "child killed: ", var_export(pcntl_wifsignaled($status) && pcntl_wtermsig($status) === 9, true), "\n";
show('the parent takes its mark over', fn() => xib_provision_applicationresource_configure($app));

echo "-- a provisioning killed in its install script\n";
HoldingEnvironment::$killOn = 'install';
$pid = pcntl_fork();
if ($pid === 0) {
    $other = new_xib_provision_application($package, $pc, $context->_cPtr);
    xib_provision_applicationresource_setsettings($other, with_setting($other, "admin_name", "keeper"));
    xib_provision_applicationresource_provision($other);
    exit(0);
}
HoldingEnvironment::$killOn = null;
pcntl_waitpid($pid, $status);
$stranded = array_values(array_diff(applications($facade), [xib_registry_application_getuid(xib_provision_applicationresource_application($app))]));
echo "applications left by the child: ", count($stranded), "\n";
$b = xib_controller_registry_createresourcebrowser($facade, new_xib_registry_resourcebrowsefilter());
xib_registry_resourcebrowser_browse($b);
$other = null;
foreach (values_to_array(xib_registry_resourcebrowser_getuids($b)) as $r) {
    if ($r === $uid) continue;
    try {
        $candidate = xib_provision_application_getapplication($r, $context->_cPtr);
    } catch (Throwable $e) {
        continue;
    }
    if (xib_registry_application_getuid(xib_provision_applicationresource_application($candidate)) === $stranded[0]) $other = $candidate;
}
show('a fresh handle is provisioned', fn() => xib_provision_applicationresource_isprovisioned($other));
show('configure', fn() => xib_provision_applicationresource_configure($other));
show('plain unprovision', fn() => xib_provision_applicationresource_unprovision($other));
show('applications', fn() => count(applications($facade)));

echo "-- an unprovision killed in its remove script\n";
$doomed = new_xib_provision_application($package, $pc, $context->_cPtr);
xib_provision_applicationresource_setsettings($doomed, with_setting($doomed, "admin_name", "keeper"));
xib_provision_applicationresource_provision($doomed);
$doomedId = xib_provision_applicationresource_id($doomed);
HoldingEnvironment::$killOn = 'remove';
$pid = pcntl_fork();
if ($pid === 0) {
    xib_provision_applicationresource_unprovision(xib_provision_application_getapplication($doomedId, $context->_cPtr));
    exit(0);
}
HoldingEnvironment::$killOn = null;
pcntl_waitpid($pid, $status);
echo "child killed: ", var_export(pcntl_wifsignaled($status) && pcntl_wtermsig($status) === 9, true), "\n";
$fresh = xib_provision_application_getapplication($doomedId, $context->_cPtr);
show('a fresh handle is provisioned', fn() => xib_provision_applicationresource_isprovisioned($fresh));
show('configure', fn() => xib_provision_applicationresource_configure($fresh));
show('plain unprovision', fn() => xib_provision_applicationresource_unprovision($fresh));
show('applications', fn() => count(applications($facade)));

echo "-- settings\n";
show('a NUL byte', fn() => xib_provision_applicationresource_setsettings($app, with_setting($app, "title", "a\0b"), false));
show('unprovision', fn() => xib_provision_applicationresource_unprovision($app));
show('applications', fn() => count(applications($facade)));
@unlink("$scratch/held");
@unlink("$scratch/release");
@rmdir($scratch);
?>
--EXPECT--
-- a configure running in a child
parent configures meanwhile: Exception: configure of application with id <uid> refused: configure by process <pid> on host <host> is in progress
child ends: 0
then the parent configures: NULL
-- a child killed in its configure script
child killed: true
the parent takes its mark over: NULL
-- a provisioning killed in its install script
applications left by the child: 1
a fresh handle is provisioned: false
configure: Exception: configure of application with id <uid> refused: its provisioning did not finish (provision by process <pid> on host <host> ended); unprovision the application
plain unprovision: NULL
applications: 1
-- an unprovision killed in its remove script
child killed: true
a fresh handle is provisioned: false
configure: Exception: configure of application with id <uid> refused: its unprovisioning of application resource <uid> did not finish (unprovision <uid> by process <pid> on host <host> ended); only unprovisioning (plain or forcible) may go on
plain unprovision: NULL
applications: 1
-- settings
a NUL byte: Exception: invalid values passed for settings of application resource; details for setting with id 'title': the value holds a NUL byte
unprovision: NULL
applications: 0
