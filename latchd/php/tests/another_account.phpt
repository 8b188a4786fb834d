--TEST--
latchd: another account cannot take root's token, write root's segment or plant a lock directory
--EXTENSIONS--
latchd
--SKIPIF--
<?php
$uid = preg_match('/^Uid:\s+\d+\s+(\d+)/m', (string)file_get_contents('/proc/self/status'), $m) ? (int)$m[1] : -1;
if ($uid !== 0) die('skip the second account (uid 65534) can only be taken as root');
if (!is_executable('/usr/bin/setpriv')) die('skip setpriv is missing');
?>
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
$nobody = ['/usr/bin/setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'];
function run(string $code, array $wrapper): string
{
    [$p, $in, $out] = latchd_child($code, $wrapper);
    fclose($in);
    $text = trim((string)stream_get_contents($out));
    fclose($out);
    proc_close($p);
    return $text;
}

// 1. A store shared with uid 65534: it sees root's token but cannot take it up.
$base = latchd_env(true);
$root = new LockManagerClient();
$q = $root->getLockQuery(['victim' => LockQuery::WRITE]);
echo 'root ', Lock::resultToString($q->lock()), "\n";
echo run(<<<'PHP'
$c = new LockManagerClient();
$token = array_keys($c->locksDump()['victim']['owners'])[0];
foreach ([$token, strtoupper($token), '{' . $token . '}'] as $spelling) {
    try {
        $c->setToken($spelling);
        echo "adopted\n";
    } catch (NoSuchTokenException $e) {
        echo 'refused: ', str_contains($e->getMessage(), "token $spelling: it belongs to another account") ? 'another account' : $e->getMessage(), "\n";
    }
}
$c->unlockAll();
echo 'nobody try: ', Lock::resultToString($c->getLockQuery(['victim' => LockQuery::WRITE])->tryLock()), "\n";
PHP, $nobody), "\n";
$dump = $root->locksDump();
echo 'root still owns victim: ', array_keys($dump['victim']['owners']) === [$root->getToken()] ? 'yes' : 'no', "\n";
echo 'root ', Lock::resultToString($q->unlock()), "\n";
unset($q, $root);
LockManagerClient::memoryClear();

// 2. A store of root's alone (a new process reads the new settings): the other account cannot
// write its segment nor remove it.
$base = latchd_env();
[$p, $in, $out] = latchd_child('$c = new LockManagerClient(); echo "ready\n"; fgets(STDIN);');
echo 'root child ', trim((string)fgets($out)), "\n";
$segment = latchd_segment_file();
clearstatcache();
echo 'segment mode ', decoct(fileperms($segment) & 0777), "\n";
echo run(<<<PHP
echo @fopen('$segment', 'r+') === false ? "no write\n" : "writes\n";
echo @fopen('$segment', 'r') === false ? "no read\n" : "reads\n";
echo @unlink('$segment') ? "removed\n" : "not removed\n";
PHP, $nobody), "\n";
echo 'segment still there: ', file_exists($segment) ? 'yes' : 'no', "\n";
fclose($in);
fclose($out);
proc_close($p);

// 3. A lock directory made by the other account is refused, and nothing is made in it.
$planted = sys_get_temp_dir() . '/latchd-planted-' . getmypid();
@mkdir($planted, 0777);
chmod($planted, 0777);
echo run("mkdir('$planted/locks', 0777); chmod('$planted/locks', 0777); echo 'planted';", $nobody), "\n";
$conf = "$base/product/admin/conf/latchd.ini";
file_put_contents($conf, str_replace("flock_dir=$base/locks", "flock_dir=$planted/locks", file_get_contents($conf)));
echo run(<<<'PHP'
try {
    new LockManagerClient();
    echo "accepted\n";
} catch (ConfigurationException $e) {
    echo strpos($e->getMessage(), 'Refused') !== false ? "refused\n" : $e->getMessage() . "\n";
}
PHP, []), "\n";
echo 'planted directory left empty: ', count(scandir("$planted/locks")) === 2 ? 'yes' : 'no', "\n";
latchd_rmtree($planted);
?>
--EXPECT--
root Locked
refused: another account
refused: another account
refused: another account
nobody try: Cannot lock
root still owns victim: yes
root Unlocked
root child ready
segment mode 660
no write
no read
not removed
segment still there: yes
planted
refused
planted directory left empty: yes
