--TEST--
latchd: a process killed in its wait closes no deadlock, and one killed in its hold refuses no try-lock: its locks go and the request goes on
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env(false, "[deadlock]\ncheck_period=1\n");
const W = LockQuery::WRITE;
// K: takes A, then waits for B.
$child = <<<'PHP'
$c = new LockManagerClient();
echo $c->getToken(), "\n";
$q = $c->getLockQuery(['A' => LockQuery::WRITE, 'B' => LockQuery::WRITE], 0);
echo Lock::resultToString($q->lock()), "\n";
PHP;

$p = new LockManagerClient();
foreach (['lock', 'tryLock'] as $how) {
    echo "-- $how\n";
    $holdB = $p->getLockQuery(['B' => W], 0);
    echo 'P B: ', Lock::resultToString($holdB->lock()), "\n";
    [$proc, $in, $out] = latchd_child($child);
    $k = trim((string)fgets($out));
    $waiting = false;
    for ($i = 0; $i < 2000 && !$waiting; ++$i) {
        $dump = $p->locksDump();
        $waiting = isset($dump['A']['owners'][$k]) && !empty($dump['B']['awaiting']);
        if (!$waiting) usleep(10000);
    }
    echo 'K holds A and waits for B: ', $waiting ? 'yes' : 'no', "\n";
    $wantA = $p->getLockQuery(['A' => W], 0);
    try {
        $wantA->tryLock();
        echo "live cycle not refused\n";
    } catch (DeadlockException $e) {
        echo "live cycle refused\n";
    }
    proc_terminate($proc, 9);
    fclose($in);
    fclose($out);
    proc_close($proc);
    try {
        $got = Lock::resultToString($how === 'lock' ? $wantA->lock() : $wantA->tryLock());
    } catch (DeadlockException $e) {
        $got = 'DeadlockException';
    }
    echo "P A: $got\n";
    $dump = $p->locksDump();
    echo 'A owners: ', implode(',', array_map(fn($t) => $t === $p->getToken() ? 'P' : 'other',
                                              array_keys($dump['A']['owners'] ?? []))), "\n";
    echo 'B waiters: ', count($dump['B']['awaiting'] ?? []), "\n";
    echo 'clients: ', count($p->clientsDump()), "\n";
    $p->unlockAll();
}

// Nobody waits for C, held by a process killed in its hold: a try-lock clears it itself.
echo "-- tryLock on a killed holder's lock\n";
[$proc, $in, $out] = latchd_child(<<<'PHP'
$c = new LockManagerClient();
$q = $c->getLockQuery(['C' => LockQuery::WRITE], 0);
echo Lock::resultToString($q->lock()), "\n";
fgets(STDIN);
PHP);
echo 'K C: ', trim((string)fgets($out)), "\n";
$wantC = $p->getLockQuery(['C' => W], 0);
echo 'P C while K lives: ', Lock::resultToString($wantC->tryLock()), "\n";
proc_terminate($proc, 9);
fclose($in);
fclose($out);
proc_close($proc);
echo 'P C: ', Lock::resultToString($wantC->tryLock()), "\n";
echo 'clients: ', count($p->clientsDump()), "\n";
?>
--EXPECT--
-- lock
P B: Locked
K holds A and waits for B: yes
live cycle refused
P A: Locked
A owners: P
B waiters: 0
clients: 1
-- tryLock
P B: Locked
K holds A and waits for B: yes
live cycle refused
P A: Locked
A owners: P
B waiters: 0
clients: 1
-- tryLock on a killed holder's lock
K C: Locked
P C while K lives: Cannot lock
P C: Locked
clients: 1
