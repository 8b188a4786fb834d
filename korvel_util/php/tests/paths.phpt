--TEST--
korvel_unlink under the panel's path policy (links never followed), korvel_is_dir, korvel_is_executable, korvel_symlink
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $key] = kutil_private_root('paths');
$product = "$root/product";
$tmp = "$product/tmp";
foreach (["$tmp/dir", "$product/admin/bin", "$root/data/var", "$root/outside/dir"] as $d) mkdir($d, 0755, true);
// The temporary folders of the process are allowed too: keep them inside the product.
foreach (['TMPDIR', 'TMP', 'TEMP'] as $name) putenv("$name=$tmp");
$stopPanel = kutil_panel($root, "setting PRODUCT_ROOT_D=$product\nsetting PRODUCT_DATA_D=$root/data\n");
$stopZem = kutil_zem($root);

function attempt(callable $call) {
    try {
        $r = $call();
        return $r === null ? 'null' : var_export($r, true);
    } catch (Throwable $e) {
        return get_class($e) . ': ' . $e->getMessage();
    }
}

echo "-- korvel_unlink\n";
file_put_contents("$tmp/plain", 'x');
file_put_contents("$tmp/readonly", 'x');
chmod("$tmp/readonly", 0444);
file_put_contents("$product/admin/bin/x", 'x');
file_put_contents("$root/outside/x", 'x');
file_put_contents("$root/outside/victim", 'x');
symlink('/etc', "$tmp/etc-link");
symlink("$root/outside/victim", "$tmp/to-victim");
symlink("$root/outside/dir", "$tmp/to-dir");
symlink("$root/outside/gone", "$tmp/dangling");
$cases = [
    'a file in the temporary folder' => ["$tmp/plain", "$tmp/plain"],
    'a read-only file' => ["$tmp/readonly", "$tmp/readonly"],
    'a folder' => ["$tmp/dir", "$tmp/dir"],
    'a missing file' => ["$tmp/missing", null],
    'a file below a missing folder' => ["$tmp/none/missing", null],
    'a final link: the link only' => ["$tmp/to-victim", "$tmp/to-victim"],
    'a link to a folder' => ["$tmp/to-dir", "$tmp/to-dir"],
    'admin/bin' => ["$product/admin/bin/x", "$product/admin/bin/x"],
    'admin/bin through ..' => ["$tmp/../admin/bin/x", "$product/admin/bin/x"],
    'outside the allowed folders' => ["$root/outside/x", "$root/outside/x"],
    'through a link to /etc' => ["$tmp/etc-link/passwd", '/etc/passwd'],
    'a reserved device name' => ["$tmp/nul.txt", null],
    'empty' => ['', null],
];
foreach ($cases as $what => [$path, $watch]) {
    $before = $watch !== null && (file_exists($watch) || is_link($watch));
    $r = attempt(fn() => korvel_unlink($path));
    $after = $watch !== null && (file_exists($watch) || is_link($watch));
    echo "$what: ", preg_replace('/<br>.*/', '', $r), $before ? ($after ? ' (kept)' : ' (removed)') : '', "\n";
}
var_dump(file_exists("$root/outside/victim"), is_dir("$root/outside/dir"), file_exists('/etc/passwd'));
echo attempt(fn() => korvel_unlink("$tmp/a", "$tmp/b")), "\n";
echo attempt(fn() => korvel_unlink([])), "\n";

echo "-- korvel_is_dir\n";
foreach (["$tmp/dir", "$tmp/to-dir", '/', "$root/outside/x", "$tmp/missing", "$root/outside/x/below"] as $p) {
    echo str_replace($root, '<root>', $p), ' ', attempt(fn() => korvel_is_dir($p)), "\n";
}
echo attempt(fn() => korvel_is_dir('')), "\n";

echo "-- korvel_is_executable\n";
copy('/bin/true', "$tmp/tool.exe");
copy('/bin/true', "$tmp/prog");
file_put_contents("$tmp/notes.txt", "text\n");
foreach (["$tmp/tool", "$tmp/tool.exe", "\"$tmp/prog\"", "$tmp/notes.txt", "$tmp/nothing", "\"$tmp/prog", "\""] as $p) {
    echo str_replace($root, '<root>', $p), ' ', preg_replace('/<br>.*/', '', attempt(fn() => korvel_is_executable($p))), "\n";
}

echo "-- korvel_symlink\n";
echo str_replace($root, '<root>', preg_replace('/<br>.*/', '', attempt(fn() => korvel_symlink("$tmp/none", "$tmp/l1")))), "\n";
echo attempt(fn() => korvel_symlink("$tmp/dir", "$tmp/l2")), ' ', var_export(is_link("$tmp/l2") && is_dir("$tmp/l2"), true), "\n";
echo attempt(fn() => korvel_symlink("$tmp/prog", "$tmp/l3")), ' ', readlink("$tmp/l3") === "$tmp/prog" ? 'same' : 'other', "\n";
echo attempt(fn() => korvel_symlink('', "$tmp/l4")), "\n";

$stopZem();
$stopPanel();
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECTF--
-- korvel_unlink
a file in the temporary folder: null (removed)
a read-only file: null (removed)
a folder: null (kept)
a missing file: null
a file below a missing folder: null
a final link: the link only: null (removed)
a link to a folder: null (kept)
admin/bin: Exception: Unable to remove path: %s/admin/bin/x: Path is not allowed (kept)
admin/bin through ..: Exception: Unable to remove path: %s/admin/bin/x: Path is not allowed (kept)
outside the allowed folders: Exception: Unable to remove path: %s/outside/x: Path is not allowed (kept)
through a link to /etc: Exception: Unable to remove path: /etc/passwd: Path is not allowed (kept)
a reserved device name: Exception: Unable to remove path: %s: contains reserved device names that cannot be used as the name of a file.
empty: Exception: Unable to remove path: Empty input path%A
bool(true)
bool(true)
bool(true)
ArgumentCountError: korvel_unlink() expects exactly 1 argument, 2 given
Exception: korvel_unlink() failed: bad argument(s)
-- korvel_is_dir
<root>/product/tmp/dir true
<root>/product/tmp/to-dir true
/ true
<root>/outside/x false
<root>/product/tmp/missing false
<root>/outside/x/below false
Exception: Bad argument
-- korvel_is_executable
<root>/product/tmp/tool true
<root>/product/tmp/tool.exe true
"<root>/product/tmp/prog" true
<root>/product/tmp/notes.txt false
<root>/product/tmp/nothing false
"<root>/product/tmp/prog Exception: Unable to check is file executable: Wrong file name
" Exception: Unable to check is file executable: Wrong file name
-- korvel_symlink
Exception: Unable to create symbolic link: Target path '<root>/product/tmp/none' does not exist
true true
true same
Exception: Bad argument
