--TEST--
get_config_int, get_config_string, the administrator names, the service-backed questions and korvel_get_autoinstaller_homedir
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $key] = kutil_private_root('config');
file_put_contents("$key/big", "REG_DWORD\n4294967295\n");
file_put_contents("$key/seven", "REG_DWORD\n7\n");
file_put_contents("$key/text", "REG_SZ\nhello w\xC3\xB6rld\n");
file_put_contents("$key/PRODUCT_ROOT_D", "REG_SZ\n$root/product\n");
file_put_contents("$key/Debug", "REG_DWORD\n1\n");
mkdir("$root/product/admin/logs", 0755, true);

function show(callable $call) {
    try {
        var_dump($call());
    } catch (Throwable $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}

echo "-- get_config_int\n";
foreach (['big', 'seven', 'missing', 'text', ''] as $name) show(fn() => get_config_int($name));
show(fn() => get_config_int([]));
echo "-- get_config_string\n";
show(fn() => get_config_string('text'));
show(fn() => get_config_string('text', 'default'));
show(fn() => get_config_string('missing', 'default'));
show(fn() => get_config_string('missing', ''));
show(fn() => get_config_string('missing'));
show(fn() => get_config_string('seven', 'default'));
show(fn() => get_config_string(''));
// Read afresh on every call.
file_put_contents("$key/seven", "REG_DWORD\n8\n");
show(fn() => get_config_int('seven'));

echo "-- names\n";
preg_match('/^([^:]+):[^:]*:0:/m', file_get_contents('/etc/passwd'), $m);
var_dump(get_root_name(), get_real_admin_name() === $m[1]);
show(fn() => get_root_name(1));

echo "-- the service's answers\n";
foreach ([0, 1, 2, 3, 4, 5, 6, 7, -1] as $kind) {
    $stop = kutil_panel($root, "virtualization $kind\n");
    echo $kind, ' ', var_export(get_virtualization(), true), "\n";
    $stop();
}
// No service yet: the failure is not remembered.
show(fn() => get_hollovar_vps_id());
show(fn() => is_hollovar());
$stop = kutil_panel($root, "veid 42\nisve 1\n");
var_dump(get_hollovar_vps_id(), is_hollovar());
$stop();
// Known once asked: the service is not asked again.
var_dump(get_hollovar_vps_id(), is_hollovar());

echo "-- is_need_restart_drweb\n";
$zem = kutil_zem($root);
var_dump(is_need_restart_drweb());
$zem();

echo "-- korvel_get_autoinstaller_homedir\n";
var_dump(korvel_get_autoinstaller_homedir('ignored', 2));
echo substr_count(kutil_debug_log("$root/product"), 'Unable to find Velmora Installer home directory'), "\n";
$installer = "$root/registry/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Velmora/Installer";
mkdir($installer, 0755, true);
file_put_contents("$installer/HOMEDIR", "REG_SZ\n/opt/velmora\n");
var_dump(korvel_get_autoinstaller_homedir());
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECTF--
-- get_config_int
int(-1)
int(7)
bool(false)
Exception: Unable to get config int: RegQueryValueEx invalid type of '%stext'%A
Exception: Bad argument
Exception: Bad argument
-- get_config_string
string(12) "hello wörld"
string(12) "hello wörld"
string(7) "default"
string(0) ""
Exception: Unable to get config string: Config variable 'missing' does not exist<br>   at (zif_get_config_string line %d)%A
Exception: Unable to get config string: %stype%A
Exception: Bad argument
int(8)
-- names
string(20) "Korvel Administrator"
bool(true)
ArgumentCountError: get_root_name() expects exactly 0 arguments, 1 given
-- the service's answers
0 'none'
1 'holv'
2 'vmware'
3 'hyperv'
4 'xen'
5 'kvm'
6 'velmora-server'
7 ''
-1 ''
Exception: Unable to determine virtual environment context id: %A
Exception: Unable to determine virtual environment context: %A
int(42)
bool(true)
int(42)
bool(true)
-- is_need_restart_drweb
bool(false)
-- korvel_get_autoinstaller_homedir
bool(false)
%A1
string(12) "/opt/velmora"
