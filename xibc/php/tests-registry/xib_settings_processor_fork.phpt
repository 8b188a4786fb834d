--TEST--
Settings processor made before pcntl_fork: the child and the parent validate against the registry each through its own context call
--EXTENSIONS--
xib_php
--SKIPIF--
<?php if (!function_exists('pcntl_fork')) die('skip pcntl_fork not available'); ?>
--FILE--
<?php
require getenv('XIB_PHP_FIXTURES') . '/hosting_proxies.inc';

$cfg = new_xib_controller_registryconfiguration();
xib_controller_registryconfiguration_setdbconnectioninfo($cfg, "", getenv('XIB_PHP_REGISTRY_DRIVER_LIBRARY'),
    getenv('XIB_PHP_REGISTRY_HOST'), getenv('XIB_PHP_REGISTRY_PORT'),
    getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
xib_controller_registryconfiguration_setdbauthinfo($cfg, getenv('XIB_PHP_REGISTRY_USER'), getenv('XIB_PHP_REGISTRY_PASSWORD'));

class Context extends Xib_Hosting_ContextAbstract {
    public function __construct(private $cfg) { parent::__construct(); }
    public function tags() { return new_xib_registry_taglist(); }
    public function registry() { return new_xib_controller_registry($this->cfg); }
}

$meta = getenv('XIB_PHP_FIXTURES') . '/APP-META.xml';
$info = getpackageinfo($meta);
$package = new_xib_registry_package($cfg, $info);
xib_registry_package_relocate($package, "/srv/notebook", "/srv/notebook.zip", $meta);
xib_registry_package_save($package);
$pc = new_xib_registry_packageconfiguration($cfg, xib_registry_registryobjectabstract_getuid($package));
xib_registry_packageconfiguration_save($pc);
$context = new Context($cfg);
$processor = new_xib_controller_settingsprocessor($info, $context->_cPtr);
$resource = new_xib_provision_applicationresource($package, $pc,
    xib_meta_serviceinfo_resourcetype(xib_meta_packageinfo_rootservice($info)), $context->_cPtr);

function check($processor, $resource, $value): string {
    $factory = xib_controller_settingsprocessor_getsettingsfactoryforservice($processor, "site");
    $map = new_xib_controller_settingsharedmap();
    xib_controller_setting_setvalue($s = xib_controller_settingfactory_getsetting($factory, "admin_name"), $value);
    xib_controller_settingsharedmap_insert($map, "admin_name", $s);
    $results = new_xib_controller_settingvalidationresultlist();
    $ok = xib_controller_settingsprocessor_validateapplicationresourcesettings($processor, $resource, $map, $results);
    return var_export($ok, true) . " " . xib_controller_settingvalidationresultlist_size($results);
}

$pid = pcntl_fork();
if ($pid === 0) {
    try {
        echo "child: ", check($processor, $resource, "ab"), "\n";
    } catch (Throwable $e) {
        echo "child: ", $e->getMessage(), "\n";
    }
    exit(0);
}
pcntl_waitpid($pid, $status);
echo "child status: ", pcntl_wexitstatus($status), "\n";
echo "parent: ", check($processor, $resource, "root"), "\n";
?>
--EXPECT--
child: false 1
child status: 0
parent: true 1
