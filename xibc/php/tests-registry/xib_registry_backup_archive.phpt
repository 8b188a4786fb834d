--TEST--
Backup archive on a registry database: captured, written, read back, remapped and restored; damaged documents and wrong arguments; package import of a missing file
--EXTENSIONS--
xib_php
--FILE--
<?php
function show($what, $call) {
    try {
        $r = $call();
        echo "$what: ", is_resource($r) ? get_resource_type($r) : var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$what: ", get_class($e), " (", $e->getCode(), "): ", trim($e->getMessage()), "\n";
    }
}
$cfg = new_xib_controller_registryconfiguration();
xib_controller_registryconfiguration_setdbconnectioninfo($cfg, "", getenv('XIB_PHP_REGISTRY_DRIVER_LIBRARY'),
    getenv('XIB_PHP_REGISTRY_HOST'), getenv('XIB_PHP_REGISTRY_PORT'),
    getenv('XIB_PHP_REGISTRY_DB_' . strtoupper(basename(__FILE__, '.php'))));
xib_controller_registryconfiguration_setdbauthinfo($cfg, getenv('XIB_PHP_REGISTRY_USER'), getenv('XIB_PHP_REGISTRY_PASSWORD'));
setencryptionkey(str_repeat("k", 16), 16);

// A package whose service has a password setting.
$meta = tempnam(sys_get_temp_dir(), 'xibarc');
file_put_contents($meta, '<?xml version="1.0" encoding="UTF-8"?>
<application xmlns="http://xibpkg.org/ns/1" version="1.1">
  <id>6f1b0b7e-3d2a-4c55-9a1e-4b2f8e0c1d21</id>
  <name>Vault</name><version>1.0</version><release>2</release>
  <presentation><summary>A vault</summary></presentation>
  <service id="site" class="service">
    <presentation><name>Site</name></presentation>
    <settings>
      <setting id="title" type="string"><name>Title</name></setting>
      <setting id="site_password" type="password"><name>Password</name></setting>
    </settings>
  </service>
</application>');
$package = new_xib_registry_package($cfg, getpackageinfo($meta));
xib_registry_package_relocate($package, "/srv/vault", "/srv/vault.zip", $meta);
xib_registry_package_save($package);
$registry = new_xib_controller_registry($cfg);
$pcuid = xib_registry_packageconfiguration_save(xib_controller_registry_newpackageconfiguration($registry, $package));
$app = xib_controller_registry_newapplication($registry, $package);
xib_registry_application_setdefaultconfiguration($app, $pcuid);
$auid = xib_registry_application_save($app);
// A resource of no application: a reference to it is what a backup records as a requirement.
$other = new_xib_registry_resource($cfg);
xib_registry_resource_setserviceid($other, "mysql");
xib_registry_resource_setresourcetype($other, "mysql.server");
$ouid = xib_registry_resource_save($other);
$res = xib_controller_registry_newapplicationresource($registry, $app, "site");
xib_registry_resource_save($res);
$props = new_xib_registry_propertyset();
std_propertyset_insert($props, xib_registry_property_setvalue(new_xib_registry_property("site_password"), "pw <1> & 'q'"));
std_propertyset_insert($props, xib_registry_property_setvalue(new_xib_registry_property("title"), "Vault"));
xib_registry_resource_setproperties($res, $props);
$link = new_xib_registry_resourcereference($ouid, xib_registry_resource_getresourcetype($other));
xib_registry_resourcereference_setrequirementid($link, "peer");
xib_registry_resource_addresourcereference($res, $link);
xib_registry_resource_save($res);
$abuid = xib_registry_applicationbackup_save(xib_controller_registry_newapplicationbackup($registry, $app));

echo "-- capture and dump\n";
$archive = new_xib_registry_backuparchive($cfg, $abuid, xib_registry_backuparchive_opt_with_package_config_get());
$text = xib_registry_backuparchive_dump($archive);
var_dump(strpos($text, '<boost_serialization signature="serialization::archive"') !== false,
         substr_count($text, "pw &lt;1&gt; &amp; &apos;q&apos;"), strpos($text, '$AES-128-CBC$') === false,
         strpos($text, "<uid>$ouid</uid>") !== false);
// The two-argument form takes the current opt_none.
show('captured with opt_none', fn() => xib_registry_backuparchive_dump(new_xib_registry_backuparchive($cfg, $abuid)) !== '');
show('empty archive', fn() => strlen(xib_registry_backuparchive_dump(new_xib_registry_backuparchive($cfg))) > 0);

echo "-- read, remap, restore\n";
$read = createbackuparchive($cfg, $text);
var_dump(get_resource_type($read), xib_registry_backuparchive_packageregistered($read));
$peer = createguid();
$map = new_xib_controller_stringmap();
xib_controller_stringmap_insert($map, $ouid, $peer);
xib_registry_backuparchive_remapresourcereferences($read, $map);
$restored = xib_registry_backuparchive_extractapplicationbackup($read);
var_dump(isvalidguid($restored), $restored !== $abuid,
         xib_registry_applicationbackup_getapplicationuid(xib_controller_registry_getapplicationbackup($registry, $restored)) === $auid);
$again = xib_registry_backuparchive_dump(new_xib_registry_backuparchive($cfg, $restored, 0));
var_dump(substr_count($again, "pw &lt;1&gt; &amp; &apos;q&apos;"), strpos($again, "<uid>$peer</uid>") !== false,
         strpos($again, "<uid>$ouid</uid>") !== false);
unset($archive, $read);

echo "-- refused\n";
show('not an archive', fn() => createbackuparchive($cfg, "junk"));
show('huge count', fn() => createbackuparchive($cfg, preg_replace('~<count>1</count>~', '<count>300000000</count>', $text, 1)));
show('cut', fn() => createbackuparchive($cfg, substr($text, 0, intdiv(strlen($text), 2))));
show('no configuration', fn() => createbackuparchive(null, $text));
show('unknown backup', fn() => new_xib_registry_backuparchive($cfg, "nope"));
show('no arguments', fn() => new_xib_registry_backuparchive());
show('remap with no map', fn() => xib_registry_backuparchive_remapresourcereferences(createbackuparchive($cfg, $text), null));
show('import of a missing file', fn() => xib_controller_registry_importpackage($registry, "/nonexistent/package.zip") !== null);
unlink($meta);
?>
--EXPECTF--
-- capture and dump
bool(true)
int(1)
bool(true)
bool(true)
captured with opt_none: true
empty archive: true
-- read, remap, restore
string(%d) "%s"
bool(true)
bool(true)
bool(true)
bool(true)
int(1)
bool(true)
bool(false)
-- refused
not an archive: Exception (0): %s
huge count: Exception (0): The backup archive is damaged: a list counts 300000000 items, more than the rest of the archive (%d bytes) can hold.
cut: Exception (0): %s
no configuration: %s: Type error in argument 1 of createBackupArchive. Expected SWIGTYPE_p_Xib__Controller__RegistryConfiguration
unknown backup: Exception (0): Failed to find application backup with UID nope
no arguments: %s: No matching function for overloaded 'new_Xib_Registry_BackupArchive'
remap with no map: %s: Type error in argument 2 of Xib_Registry_BackupArchive_remapResourceReferences. Expected SWIGTYPE_p_Xib__Util__SharedMapT_std__string_std__string_t
import of a missing file: Exception (0): %s
