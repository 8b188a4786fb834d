--TEST--
korvel_is_system_admin_password against an account database bind-mounted in a private mount namespace (never the machine's own)
--EXTENSIONS--
korvel_util
--CONFLICTS--
system_accounts
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PHP') || !getenv('KORVEL_UTIL_PHPT_MODULE')) die('skip no stand-in service or PHP CLI');
if (!preg_match('/^Uid:\s+0\s/m', file_get_contents('/proc/self/status'))) die('skip a private mount namespace needs root');
if (!is_executable('/usr/bin/unshare') || !is_executable('/usr/bin/mount')) die('skip no unshare or mount');
exec('/usr/bin/unshare --mount --propagation private -- /bin/true 2>&1', $out, $rc);
if ($rc !== 0) die('skip mount namespaces are not available here');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $key] = kutil_private_root('sysadmin');
mkdir("$root/product/admin/logs", 0755, true);
file_put_contents("$key/PRODUCT_ROOT_D", "REG_SZ\n$root/product\n");
file_put_contents("$key/Debug", "REG_DWORD\n1\n");
$stopZem = kutil_zem($root);

// The administrator (uid 0) renamed, with a password of its own; an account named "root" that
// is not uid 0 with another.
$passwd = preg_replace('/^[^:\n]+:([^:\n]*):0:/m', 'toor:$1:0:', file_get_contents('/etc/passwd'), 1);
$passwd .= "root:x:4242:4242::/nonexistent:/usr/sbin/nologin\n";
file_put_contents("$root/passwd", $passwd);
$adminPassword = 'Adm1n pässword';
file_put_contents("$root/shadow",
    'toor:' . crypt($adminPassword, '$6$' . bin2hex(random_bytes(8))) . ":19000:0:99999:7:::\n" .
    'root:' . crypt('not-the-admin', '$6$' . bin2hex(random_bytes(8))) . ":19000:0:99999:7:::\n");
chmod("$root/shadow", 0600);
$machineShadow = md5_file('/etc/shadow');

$child = <<<'PHP'
<?php
foreach ([[$argv[1], '/etc/shadow'], [$argv[2], '/etc/passwd']] as [$from, $to]) {
    if (proc_close(proc_open(['mount', '--bind', $from, $to], [], $pipes)) !== 0) die("mount failed\n");
}
echo get_real_admin_name(), "\n";
$cases = [$argv[3], $argv[3] . ' ', strtoupper($argv[3]), substr($argv[3], 0, -1), 'not-the-admin', "x", str_repeat('a', 5000),
    $argv[3] . "\0tail"];
foreach ($cases as $i => $password) echo $i, ' ', var_export(korvel_is_system_admin_password($password), true), "\n";
PHP;
file_put_contents("$root/child.php", $child);
$p = proc_open(['unshare', '--mount', '--propagation', 'private', '--', getenv('KORVEL_UTIL_PHPT_PHP'), '-n', '-d',
    'extension=' . getenv('KORVEL_UTIL_PHPT_MODULE'), "$root/child.php", "$root/shadow", "$root/passwd", $adminPassword],
    [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
echo stream_get_contents($pipes[1]), stream_get_contents($pipes[2]);
echo 'exit ', proc_close($p), "\n";

// The machine's own database was neither read for the test nor touched.
var_dump(md5_file('/etc/shadow') === $machineShadow, !str_contains(file_get_contents('/etc/passwd'), 'toor:'));
$log = kutil_debug_log("$root/product");
var_dump(str_contains($log, 'Adm1n'), str_contains($log, 'not-the-admin'));
$stopZem();
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECT--
toor
0 true
1 false
2 false
3 false
4 false
5 false
6 false
7 false
exit 0
bool(true)
bool(true)
bool(false)
bool(false)
