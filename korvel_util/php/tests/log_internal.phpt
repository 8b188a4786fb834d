--TEST--
korvel_log_internal: writes only when the component's switch is on; refuses names that leave the log folder
--EXTENSIONS--
korvel_util
--FILE--
<?php
$root = sys_get_temp_dir() . '/kutil-log-' . getmypid();
$key = "$root/registry/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel/Zem Config/Config";
mkdir($key, 0700, true);
mkdir("$root/product/admin/logs", 0700, true);
file_put_contents("$key/PRODUCT_ROOT_D", "REG_SZ\n$root/product\n");
file_put_contents("$key/log_kutil_enabled", "REG_DWORD\n1\n");
file_put_contents("$key/log_typo_enabled", "REG_SZ\n1\n");
putenv("KORVEL_REGISTRY_ROOT=$root/registry");

var_dump(korvel_log_internal('silent', 'nothing to see'));
var_dump(korvel_log_internal('kutil', "first line\nsecond \0 part"));
$files = glob("$root/product/admin/logs/*");
echo count($files), ' ', basename($files[0]), "\n";
// ASCII text in UTF-16LE: every character is its byte and a zero.
$text = preg_replace('/(.)\x00/s', '$1', substr(file_get_contents($files[0]), 2));
echo preg_match('~^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} ' . getmypid() . ' \d+ first line\nsecond \0 part\r\n$~', $text), "\n";

foreach (['typo', '../escape', "nul\0name"] as $component) {
    var_dump(korvel_log_internal($component, 'x'));
}
try {
    korvel_log_internal('', 'x');
} catch (Exception $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}
echo count(glob("$root/product/admin/logs/*")), "\n";
foreach (glob("$root/product/admin/logs/*") as $f) unlink($f);
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECTF--
bool(true)
bool(true)
1 korvellog_kutil%d.log
1

Warning: Unable to write log file: %s in %s on line %d
bool(false)

Warning: Unable to write log file: Invalid log component name '../escape'<br>   at (LogFile::LogFile line %d)<br>   at (zif_korvel_log_internal line %d) in %s on line %d
bool(false)

Warning: Unable to write log file: Invalid log component name 'nul%sname'<br>   at (LogFile::LogFile line %d)<br>   at (zif_korvel_log_internal line %d) in %s on line %d
bool(false)
Exception: korvel_log_internal() failed: bad argument(s)
1
