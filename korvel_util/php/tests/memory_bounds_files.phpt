--TEST--
korvel_file_get_contents grows as data arrives and refuses FIFOs, devices and folders; past the memory limit it ends with PHP's own error (in a child run on PHP's allocator, also from the embed run); needs the stand-in impersonation service only, no privilege
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM')) die('skip no stand-in service');
if (!is_executable('/usr/bin/mkfifo')) die('skip no mkfifo');
?>
--INI--
memory_limit=128M
--FILE--
<?php
require __DIR__ . '/services.inc';
require __DIR__ . '/memory.inc';
[$root, $key] = kutil_private_root('memory-files');
$stopZem = kutil_zem($root);
$files = "$root/files";
mkdir($files, 0755);
$fifo = "$files/fifo";
exec('/usr/bin/mkfifo ' . escapeshellarg($fifo));
foreach ([$fifo, '/dev/zero', '/dev/null', $files] as $special) {
    $warning = '';
    set_error_handler(function ($no, $message) use (&$warning) {
        $warning = $message;
        return true;
    });
    var_dump(korvel_file_get_contents($special));
    restore_error_handler();
    echo preg_match('/it is (a [A-Za-z ]+), not a regular file/', $warning, $m) ? "warned: $m[1]\n"
        : ($warning === '' ? "no warning\n" : "other warning\n");
}
// 3 GiB that take no room: read whole, they would be 3 GiB of memory.
$sparse = "$files/sparse";
$f = fopen($sparse, 'w');
ftruncate($f, 3 << 30);
fclose($f);
$small = "$files/small";
file_put_contents($small, str_repeat('s', 300000));
var_dump(strlen(korvel_file_get_contents($small)));
// The stand-in serves one connection at a time, and this process keeps its own open: a fresh
// one for the child.
$stopZem();
$stopZem = kutil_zem($root);
kutil_past_the_limit([['korvel_file_get_contents', $sparse, '64M']]);
$stopZem();
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECT--
bool(false)
warned: a FIFO
bool(false)
warned: a character device
bool(false)
warned: a character device
bool(false)
no warning
int(300000)
korvel_file_get_contents under 64M: Fatal error: Allowed memory size of 67108864 bytes exhausted
shutdown ran | exit 255
