--TEST--
latchd: the INI settings of the store choose its segment and its size
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
$default = new LockManagerClient();
// Another store, named and sized from INI (the name keeps the run's tag, for the runner's
// clean-up).
$other = $GLOBALS['latchd_segment'] . '_ini';
$file = '/dev/shm/' . substr($other, strlen('Local\\'));
ini_set(LockManagerConfigurator::SHM_NAME, $other);
ini_set(LockManagerConfigurator::SHM_START_SIZE, '2097152');
$c = new LockManagerClient();
echo Lock::resultToString($c->getLockQuery(['x' => LockQuery::WRITE], 0)->lock()), "\n";
clearstatcache();
echo file_exists($file) ? 'segment ' . filesize($file) : 'no segment', "\n";
echo isset($c->locksDump()['x']) ? "held in the named store\n" : "?\n";
echo isset($default->locksDump()['x']) ? "?\n" : "not in the other one\n";
// A client of the default store may take the same name.
echo Lock::resultToString($default->getLockQuery(['x' => LockQuery::WRITE], 0)->lock()), "\n";
$c->unlockAll();
unset($c);
LockManagerClient::memoryClear();
clearstatcache();
echo file_exists($file) ? "left behind\n" : "removed\n";
// An empty value changes nothing: the default store is named again.
ini_set(LockManagerConfigurator::SHM_NAME, $GLOBALS['latchd_segment']);
?>
--EXPECT--
Locked
segment 2097152
held in the named store
not in the other one
Locked
removed
