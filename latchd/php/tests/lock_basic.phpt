--TEST--
latchd: one process locks, try-locks and unlocks; tokens; dumps
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
$a = new LockManagerClient();
$b = new LockManagerClient();
$qa = $a->getLockQuery(['res' => LockQuery::WRITE], 0);
$qb = $b->getLockQuery(['res' => LockQuery::READ], 0);
echo Lock::resultToString($qa->lock()), "\n";
echo Lock::resultToString($qb->tryLock('note')), "\n";
$dump = $a->locksDump();
echo implode(',', array_keys($dump)), ' ', implode(',', array_keys($dump['res'])), ' ',
     json_encode($dump['res']['state']), ' ', json_encode(array_values($dump['res']['owners'])), "\n";
echo array_keys($dump['res']['owners'])[0] === $a->getToken() ? "owner is a\n" : "owner?\n";
echo $a->locksDump(false) == $dump ? "same\n" : "differs\n";
echo Lock::resultToString($qa->unlock('ignored')), "\n";
echo Lock::resultToString($qb->tryLock()), "\n";
echo Lock::resultToString($qb->unlock()), ' ', Lock::resultToString($qb->unlock()), "\n";
// Two readers share.
$qa2 = $a->getLockQuery(['res' => LockQuery::READ], 0);
echo Lock::resultToString($qa2->lock()), ' ', Lock::resultToString($qb->lock()), "\n";
$a->unlockAll();
$b->unlockAll();
// A client that takes b's token shares its locks.
$t = $b->createToken();
$a->setToken($t);
echo $a->getToken() === $t ? "token shared\n" : "token?\n";
$clients = $a->clientsDump();
echo count($clients), ' ', count(array_filter($clients, fn($x) => $x === $t)), "\n";
echo $a->getSizeUsedSharedMemory() > 0 ? "used\n" : "none\n";
unset($qa, $qb, $qa2, $a);
echo count($b->clientsDump(false)), "\n";
?>
--EXPECT--
Locked
Cannot lock
res state,owners,awaiting {"CR":0,"CW":0,"read":0,"write":1} [{"CR":0,"CW":0,"read":0,"write":1}]
owner is a
same
Unlocked
Locked
Unlocked Not locked
Locked Locked
token shared
2 2
used
1
