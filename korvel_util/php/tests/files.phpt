--TEST--
korvel_file_get_contents, korvel_file_put_contents, korvel_filesize, korvel_fopen, korvel_internal_file_exists, relative_path, korvel_get_applicationhost_config_size
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $key] = kutil_private_root('files');
$dir = "$root/files";
mkdir($dir, 0755);
mkdir("$root/product/admin/logs", 0755, true);
file_put_contents("$key/PRODUCT_ROOT_D", "REG_SZ\n$root/product\n");
file_put_contents("$key/Debug", "REG_DWORD\n1\n");
$stopZem = kutil_zem($root);

function attempt(callable $call) {
    try {
        $r = $call();
        return is_string($r) ? 'string(' . strlen($r) . ')' : var_export($r, true);
    } catch (Throwable $e) {
        return get_class($e) . ': ' . preg_replace('/<br>.*/', '', $e->getMessage());
    }
}

echo "-- korvel_file_get_contents\n";
$bytes = "a\0b\xFF" . str_repeat('z', 5000);
file_put_contents("$dir/bytes", $bytes);
file_put_contents("$dir/empty", '');
var_dump(korvel_file_get_contents("$dir/bytes") === $bytes, korvel_file_get_contents("$dir/empty"));
var_dump(korvel_file_get_contents("$dir/missing"), korvel_file_get_contents($dir));
echo preg_match('/Unable to get contents of file\(zif_korvel_file_get_contents line \d+\)/', kutil_debug_log("$root/product")), "\n";
// Files without a size of their own are read whole too.
var_dump(korvel_file_get_contents('/proc/self/status') !== false);
// A FIFO or a device is not read (it could block or never end): false, and a warning says why.
exec('mkfifo ' . escapeshellarg("$dir/fifo"));
var_dump(korvel_file_get_contents("$dir/fifo"), korvel_file_get_contents('/dev/null'));
echo attempt(fn() => korvel_file_get_contents('')), "\n";
echo attempt(fn() => korvel_file_get_contents()), "\n";

echo "-- korvel_file_put_contents\n";
var_dump(korvel_file_put_contents("$dir/new", $bytes), file_get_contents("$dir/new") === $bytes);
var_dump(korvel_file_put_contents("$dir/new", ''), filesize("$dir/new"));
var_dump(korvel_file_put_contents("$dir/no/such/folder", 'x'));
echo attempt(fn() => korvel_file_put_contents('', 'x')), "\n";

echo "-- korvel_filesize\n";
file_put_contents("$dir/ten", '0123456789');
$big = fopen("$dir/big", 'w');
ftruncate($big, 3 * 1024 * 1024 * 1024);
fclose($big);
foreach ([["$dir/ten", true], ["$dir/ten", false], ["$dir/big", true], ["$dir/missing", false]] as [$p, $flag]) {
    var_dump(korvel_filesize($p, $flag));
}
echo attempt(fn() => korvel_filesize("$dir/ten")), "\n";

echo "-- korvel_fopen\n";
$f = korvel_fopen('ROOT', "$dir/ten", 'r');
var_dump(fread($f, 100));
fclose($f);
$f = korvel_fopen('root', "$dir/ten", 'r', null);
var_dump(is_resource($f));
$f = korvel_fopen('root', "$dir/ten", 'r', stream_context_create());
var_dump(is_resource($f));
echo attempt(fn() => korvel_fopen('root', "$dir/ten", 'r', 'context')), "\n";
echo attempt(fn() => korvel_fopen('root', "$dir/ten", '')), "\n";
var_dump(korvel_fopen('root', "$dir/missing", 'r'));
// As an account; a warning turned into an exception leaves the thread as itself.
$f = korvel_fopen('nobody', "$dir/ten", 'r');
var_dump(fread($f, 3));
set_error_handler(function ($no, $text) {
    echo 'handler runs as fsuid ', preg_match('/^Uid:(?:\s+\d+){3}\s+(\d+)$/m', file_get_contents('/proc/thread-self/status'), $m) ? $m[1] : '?', "\n";
    throw new ErrorException($text);
});
echo attempt(fn() => korvel_fopen('nobody', "$dir/missing", 'r')), "\n";
restore_error_handler();
echo preg_match('/^Uid:\s+(\d+)\s+\1\s+\1\s+\1$/m', file_get_contents('/proc/thread-self/status')), "\n";
class Wrapper { public $context; function stream_open($p, $m, $o, &$opened) { echo "PHP code ran\n"; return true; } }
stream_wrapper_register('mine', 'Wrapper');
var_dump(korvel_fopen('root', 'mine://x', 'r'));
// An account that the impersonation service has no account for.
var_dump(korvel_fopen('no-such-account-here', "$dir/ten", 'r'));

echo "-- korvel_internal_file_exists\n";
foreach ([$dir, "$dir/ten", "$dir/missing", "$dir/none/missing", "$dir/ten/below"] as $p) {
    echo str_replace($root, '<root>', $p), ' ', attempt(fn() => korvel_internal_file_exists($p)), "\n";
}
echo attempt(fn() => korvel_internal_file_exists('/')), "\n";
file_put_contents("$key/Debug", "REG_DWORD\n0\n");
// The switch is read again on the 17th call.
for ($i = 0; $i < 20; $i++) korvel_internal_file_exists($dir);
echo attempt(fn() => korvel_internal_file_exists('/')), "\n";
echo attempt(fn() => korvel_internal_file_exists('')), "\n";
echo attempt(fn() => korvel_internal_file_exists('a', 'b')), "\n";

echo "-- relative_path\n";
foreach ([['/a/b', '/a/b/c/d.txt'], ['/a/b', '/a/x'], ['C:/a/./b/../c', 'C:/a/c/e'], ['\\a\\b', '\\a\\b\\c'], ['/a', 'x']] as [$from, $to]) {
    echo "$from -> $to: ", relative_path($from, $to), ' ', relative_path($from, $to, 0, 0), "\n";
}
echo attempt(fn() => relative_path('/a', '/b', 1)), "\n";
echo attempt(fn() => relative_path('/a', [])), "\n";

echo "-- korvel_get_applicationhost_config_size\n";
var_dump(korvel_get_applicationhost_config_size(1, 2, 3));

echo "-- as nobody with the capabilities to act as the administrator\n";
$secret = "$dir/root-only";
file_put_contents($secret, "only root\0reads this");
chmod($secret, 0600);
chmod($dir, 0755);
chmod($root, 0755);
// The stand-in serves one connection at a time, and this process keeps its own open.
$stopZem();
$stopZem = kutil_zem($root);
$code = 'preg_match("/^Uid:\\s+\\d+\\s+(\\d+)/m", file_get_contents("/proc/self/status"), $m); var_dump((int) $m[1], @file_get_contents($argv[1]), strtr(korvel_file_get_contents($argv[1]), ["\0" => "\\\\0"]));';
$p = proc_open(['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', '--inh-caps=+setuid,+setgid',
    '--ambient-caps=+setuid,+setgid', getenv('KORVEL_UTIL_PHPT_PHP'), '-n', '-d',
    'extension=' . getenv('KORVEL_UTIL_PHPT_MODULE'), '-r', $code, $secret], [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
echo stream_get_contents($pipes[1]), stream_get_contents($pipes[2]);
echo 'exit ', proc_close($p), "\n";

$stopZem();
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECTF--
-- korvel_file_get_contents
bool(true)
string(0) ""
bool(false)
bool(false)
1
bool(true)

Warning: Unable to get contents of file: %sOpen file '%s/files/fifo': it is a FIFO, not a regular file; only a regular file is read%s

Warning: Unable to get contents of file: %sOpen file '/dev/null': it is a character device, not a regular file; only a regular file is read%s
bool(false)
bool(false)
Exception: korvel_file_get_contents() failed: bad argument(s)
Exception: korvel_file_get_contents() failed: bad argument(s)
-- korvel_file_put_contents
bool(true)
bool(true)
bool(true)
int(0)

Warning: Unable to put file: %sOpen file '%s/no/such/folder'%s
bool(false)
Exception: korvel_file_put_contents() failed: bad argument(s)
-- korvel_filesize
int(10)
int(10)
string(10) "3221225472"
bool(false)
Exception: korvel_filesize() failed: bad argument(s)
-- korvel_fopen
string(10) "0123456789"
bool(true)
bool(true)
Exception: Type of 'context' parameter is incorrect
Exception: korvel_fopen() failed: bad argument(s)

Warning: korvel_fopen(%s/missing): Failed to open stream: No such file or directory in %s on line %d

Warning: korvel_fopen(%s/missing,rb): No such file or directory in %s on line %d
bool(false)
string(3) "012"
handler runs as fsuid 0
ErrorException: korvel_fopen(%s/missing): Failed to open stream: No such file or directory
1

Warning: korvel_fopen(mine://x,rb): Streams of PHP wrappers cannot be opened as an account in %s on line %d
bool(false)
bool(false)
-- korvel_internal_file_exists
<root>/files true
<root>/files/ten true
<root>/files/missing false
<root>/files/none/missing false
<root>/files/ten/below false
Exception: Unable check file existence: Unable to check existance of path '/'
true
Exception: Bad argument
ArgumentCountError: korvel_internal_file_exists() expects exactly 1 argument, 2 given
-- relative_path
/a/b -> /a/b/c/d.txt: /c/d.txt /c/d.txt
/a/b -> /a/x: ../x ../x
C:/a/./b/../c -> C:/a/c/e: /e /e
\a\b -> \a\b\c: /c /c
/a -> x: x x
ArgumentCountError: relative_path() expects 2 or 4 arguments, 3 given
Exception: relative_path() failed: bad argument(s)
-- korvel_get_applicationhost_config_size
bool(false)
-- as nobody with the capabilities to act as the administrator
int(65534)
bool(false)
string(21) "only root\0reads this"
exit 0
