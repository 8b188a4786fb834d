--TEST--
korvel_user_exec: customer accounts only (never the superuser); the child runs as the account; binary output, input, time-out
--EXTENSIONS--
korvel_util
--CONFLICTS--
system_accounts
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
if (!preg_match('/^Uid:\s+0\s/m', file_get_contents('/proc/self/status'))) die('skip needs root');
if (!is_executable('/usr/sbin/useradd') || !is_executable('/usr/sbin/groupadd')) die('skip no account tools');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $child, $stop] = kutil_start_services('user');
// A program every account can reach.
$public = '/tmp/kutil-user-' . getmypid();
mkdir($public, 0755);
copy($child, "$public/child");
chmod("$public/child", 0755);
$child = "$public/child";

// A customer account of this test's own, in the customers' group (made when missing). The
// group is the system's: runs of this test in parallel take turns.
$turn = fopen('/tmp/kutil-zemcln.lock', 'c');
flock($turn, LOCK_EX);
$madeGroup = !posix_getgrnam_exists('zemcln');
if ($madeGroup) exec('/usr/sbin/groupadd zemcln');
$user = 'kutil' . getmypid();
exec("/usr/sbin/useradd -M -N -g zemcln -s /usr/sbin/nologin $user", $o, $rc);
$uid = (int)trim(shell_exec("id -u $user"));
function posix_getgrnam_exists(string $name): bool {
    foreach (file('/etc/group', FILE_IGNORE_NEW_LINES) as $line) {
        if (strtok($line, ':') === $name) return true;
    }
    return false;
}

$r = korvel_user_exec($user, "$child uid");
var_dump($r['stdout'] === (string)$uid, $r['stderr'], $r['exitCode']);
$r = korvel_user_exec($user, "$child echo", "a\0b" . str_repeat('c', 300000), '', ['X' => 'y']);
var_dump(strlen($r['stdout']), substr($r['stdout'], 0, 3) === "a\0b");
$r = korvel_user_exec($user, "$child exit 3");
var_dump($r);
$r = korvel_user_exec($user, "$child cwd", '', $public);
var_dump($r['stdout'] === $public);

// The account's own groups and none of this process's: files of root's group stay closed to
// the child and to streams opened as the account, as to the account itself.
$closed = "$public/root-group-read";
$shared = "$public/root-group-append";
file_put_contents($closed, "root's group only");
file_put_contents($shared, '');
chmod($closed, 0640);
chmod($shared, 0660);
$groups = fn(string $text) => array_values(array_unique(array_map('intval', preg_split('/\s+/', trim($text)))));
$own = $groups(shell_exec("id -G $user"));
sort($own);
$r = korvel_user_exec($user, "$child groups");
$seen = $groups($r['stdout']);
sort($seen);
var_dump($seen === $own, in_array(0, $seen, true));
foreach (["read $closed", "append $shared"] as $what) {
    echo $what === "read $closed" ? 'read: ' : 'append: ', korvel_user_exec($user, "$child $what")['stdout'], "\n";
}
foreach ([$user, 'nobody'] as $account) {
    var_dump(@korvel_fopen($account, $closed, 'r'), @korvel_fopen($account, $shared, 'a'));
}
var_dump(filesize($shared), is_resource(korvel_fopen('root', $closed, 'r')));
try {
    korvel_user_exec($user, "$child sleep 3000 pwd=hidden", '', null, null, 0);
} catch (Exception $e) {
    $m = $e->getMessage();
    echo str_contains($m, '(Error code 1460)'), ' ', str_contains($m, 'pwd=*'), ' ', var_export(str_contains($m, 'hidden'), true), "\n";
}

// The superuser is refused even as a member of the group.
exec('/usr/bin/gpasswd -a root zemcln >/dev/null');
foreach (['root', 'nobody', "$user\0x", ''] as $account) {
    try {
        korvel_user_exec($account, "$child uid");
        echo "started as ", json_encode($account), "\n";
    } catch (Exception $e) {
        echo json_encode(preg_match('/Access denied: user .* is not a member of zemcln group/', $e->getMessage())), "\n";
    }
}
exec('/usr/bin/gpasswd -d root zemcln >/dev/null');
try {
    korvel_user_exec($user);
} catch (Exception $e) {
    echo $e->getMessage(), "\n";
}

// The timed-out child still runs as the account for a moment.
for ($i = 0; $i < 100; $i++) {
    exec("/usr/sbin/userdel $user 2>/dev/null", $o, $rc);
    if ($rc === 0) break;
    usleep(100000);
}
if ($madeGroup) exec('/usr/sbin/groupdel zemcln');
flock($turn, LOCK_UN);
exec('rm -rf ' . escapeshellarg($public));
$stop();
?>
--EXPECT--
bool(true)
string(0) ""
int(0)
int(300003)
bool(true)
array(3) {
  ["stdout"]=>
  string(0) ""
  ["stderr"]=>
  string(0) ""
  ["exitCode"]=>
  int(3)
}
bool(true)
bool(true)
bool(false)
read: 13
append: 13
bool(false)
bool(false)
bool(false)
bool(false)
int(0)
bool(true)
1 1 false
1
1
1
1
Bad argument
