--TEST--
latchd: PHP processes of two accounts share one store and hand locks to each other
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
$base = latchd_env(true);
// The first account (root) makes the store, so that the second one has to use what it made.
$mine = new LockManagerClient();
$w = $mine->getLockQuery(['accounts/shared' => LockQuery::WRITE]);
echo 'root ', Lock::resultToString($w->lock()), "\n";

$child = <<<'PHP'
preg_match('/^Uid:\s+\d+\s+(\d+)/m', file_get_contents('/proc/self/status'), $m);
echo "uid $m[1]\n";
$c = new LockManagerClient();
$q = $c->getLockQuery(['accounts/shared' => LockQuery::WRITE]);
while (($line = fgets(STDIN)) !== false) {
    switch (trim($line)) {
        case 'try': echo Lock::resultToString($q->tryLock()), "\n"; break;
        case 'lock': echo Lock::resultToString($q->lock()), "\n"; break;
        case 'unlock': echo Lock::resultToString($q->unlock()), "\n"; break;
        case 'clients': echo count($c->clientsDump()), "\n"; break;
    }
}
PHP;
[$p, $in, $out] = latchd_child($child, ['/usr/bin/setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']);
$ask = function (string $command) use ($in, $out) {
    fwrite($in, "$command\n");
    return trim((string)fgets($out));
};
echo trim((string)fgets($out)), "\n";
echo 'nobody try: ', $ask('try'), "\n";
echo 'nobody sees ', $ask('clients'), " clients\n";
fwrite($in, "lock\n");
$read = [$out]; $x = null;
echo stream_select($read, $x, $x, 0, 300000) === 0 ? "nobody waits\n" : "nobody did not wait\n";
echo 'root ', Lock::resultToString($w->unlock()), "\n";
$read = [$out];
stream_select($read, $x, $x, 5);
echo 'nobody ', trim((string)fgets($out)), "\n";
echo 'root try: ', Lock::resultToString($w->tryLock()), "\n";
echo 'nobody ', $ask('unlock'), "\n";
echo 'root ', Lock::resultToString($w->lock()), "\n";
echo 'root ', Lock::resultToString($w->unlock()), "\n";
fclose($in);
fclose($out);
echo 'nobody exit ', proc_close($p), "\n";

// Whatever either account made for the store belongs to their group and to nobody else.
$bad = [];
$it = new RecursiveIteratorIterator(new RecursiveDirectoryIterator("$base/locks", FilesystemIterator::SKIP_DOTS),
                                    RecursiveIteratorIterator::SELF_FIRST);
$made = iterator_to_array($it);
$made[latchd_segment_file()] = new SplFileInfo(latchd_segment_file());
foreach ($made as $path => $info) {
    $mode = fileperms($path) & 07777;
    if ($info->isDir() ? $mode !== 03770 : $mode !== 0660) $bad[] = sprintf('%s %o', $path, $mode);
    if (filegroup($path) !== 65534) $bad[] = sprintf('%s group %d', $path, filegroup($path));
}
echo $bad ? implode("\n", $bad) : 'every lock file and the segment are the group\'s alone', "\n";
?>
--EXPECT--
root Locked
uid 65534
nobody try: Cannot lock
nobody sees 2 clients
nobody waits
root Unlocked
nobody Locked
root try: Cannot lock
nobody Unlocked
root Locked
root Unlocked
nobody exit 0
every lock file and the segment are the group's alone
