--TEST--
latchd: two PHP processes hand an exclusive lock over; readers of two processes share
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
$child = <<<'PHP'
$c = new LockManagerClient();
while (($line = fgets(STDIN)) !== false) {
    [$op, $type] = explode(' ', trim($line));
    $q = $c->getLockQuery(['shared/res' => (int)$type]);
    $r = $op === 'lock' ? $q->lock() : $q->tryLock();
    echo Lock::resultToString($r), "\n";
    $q->unlock();
}
PHP;
[$p, $in, $out] = latchd_child($child);
$c = new LockManagerClient();
$w = $c->getLockQuery(['shared/res' => LockQuery::WRITE]);
echo 'parent ', Lock::resultToString($w->lock()), "\n";
fwrite($in, "lock 3\n");
$start = microtime(true);
$read = [$out]; $x = null;
echo stream_select($read, $x, $x, 0, 500000) === 0 ? "child waits\n" : "child did not wait\n";
echo 'parent ', Lock::resultToString($w->unlock()), "\n";
$read = [$out];
stream_select($read, $x, $x, 5);
echo 'child ', trim((string)fgets($out)), "\n";
$r = $c->getLockQuery(['shared/res' => LockQuery::READ]);
echo 'parent ', Lock::resultToString($r->lock()), "\n";
fwrite($in, "trylock 2\n");
echo 'child ', trim((string)fgets($out)), "\n";
fwrite($in, "trylock 3\n");
echo 'child ', trim((string)fgets($out)), "\n";
fclose($in);
echo proc_close($p), "\n";
?>
--EXPECT--
parent Locked
child waits
parent Unlocked
child Locked
parent Locked
child Locked
child Cannot lock
0
