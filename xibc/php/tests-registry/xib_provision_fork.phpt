--TEST--
Applications made before pcntl_fork: provisioned in a child and in the parent; a child whose deployImage fails leaves no application behind; exit() in a child's deployImage ends it with its status
--EXTENSIONS--
xib_php
--SKIPIF--
<?php
if (!function_exists('pcntl_fork')) die('skip pcntl_fork not available');
if (!function_exists('new_xib_hosting_resourcebrokerlist')) die('skip the hosting broker lists are not in this module');
?>
--FILE--
<?php
require getenv('XIB_PHP_FIXTURES') . '/provision_hosting.inc';

$cfg = test_registry_configuration(getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
$facade = new_xib_controller_registry($cfg);
$meta = getenv('XIB_PHP_FIXTURES') . '/provision/APP-META.xml';
$package = new_xib_registry_package($cfg, getpackageinfo($meta));
xib_registry_package_relocate($package, "/srv/guestbook", "/srv/guestbook-2.0.zip", $meta);
xib_registry_package_save($package);
$pc = xib_controller_registry_newpackageconfiguration($facade, $package);
xib_registry_packageconfiguration_save($pc);
[$context, $log] = test_hosting($cfg);

function applications($facade): int {
    $b = xib_controller_registry_createapplicationbrowser($facade, new_xib_registry_applicationbrowsefilter());
    xib_registry_applicationbrowser_browse($b);
    return xib_stringvalues_size(xib_registry_applicationbrowser_getuids($b));
}

// Each child runs at the script's top level and ends with exit().
$a = new_xib_provision_application($package, $pc, $context->_cPtr);
$b = new_xib_provision_application($package, $pc, $context->_cPtr);

$pid = pcntl_fork();
if ($pid === 0) {
    xib_provision_applicationresource_provision($a);
    exit(xib_provision_applicationresource_isprovisioned($a) ? 10 : 11);
}
pcntl_waitpid($pid, $status);
echo "child provisions: ", pcntl_wexitstatus($status), "\n";
echo "seen by the parent: ", applications($facade), "\n";
xib_provision_applicationresource_provision($b);
echo "parent provisions too: ", applications($facade), "\n";

$pid = pcntl_fork();
if ($pid === 0) {
    $log->failDeploy = new RuntimeException("read-only file system");
    $c = new_xib_provision_application($package, $pc, $context->_cPtr);
    $code = 22;
    try {
        xib_provision_applicationresource_provision($c);
    } catch (Exception $e) {
        $code = $e->getCode() === 1000000 && $e->getMessage() === "read-only file system" ? 20 : 21;
    }
    exit($code);
}
pcntl_waitpid($pid, $status);
echo "child's deployImage throws: ", pcntl_wexitstatus($status), "\n";
echo "left: ", applications($facade), "\n";
xib_provision_applicationresource_unprovision($b);
echo "after the parent's unprovision: ", applications($facade), "\n";

// exit() in a PHP method ends the child there, with its status, whatever libxib was doing (its
// undoing needs the panel's registry, which a process on its way out no longer asks PHP for).
$pid = pcntl_fork();
if ($pid === 0) {
    $c = new_xib_provision_application($package, $pc, $context->_cPtr);
    $log->exitOnDeploy = true;
    xib_provision_applicationresource_provision($c);
    exit(31);
}
pcntl_waitpid($pid, $status);
echo "child's deployImage exits: ", pcntl_wexitstatus($status), "\n";
?>
--EXPECT--
child provisions: 10
seen by the parent: 1
parent provisions too: 2
child's deployImage throws: 20
left: 2
after the parent's unprovision: 1
child's deployImage exits: 3
