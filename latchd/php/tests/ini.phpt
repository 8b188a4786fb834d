--TEST--
latchd: INI settings reach the configuration (memory clear and its lock file)
--EXTENSIONS--
latchd
--INI--
latchd.local.memory_clear=1
latchd.local.lock_file=/nonexistent-latchd-dir/sub/lmlib.lock
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
$base = latchd_env();
echo ini_get(LockManagerConfigurator::LOCAL_MEM_CLEAR), "\n";
try {
    new LockManagerClient();
    echo "made\n";
} catch (LockManagerException $e) {
    echo get_class($e), ' (', $e->getCode(), '): ', $e->getMessage(), "\n";
}
// A run-time change reaches the next client; an empty value changes nothing.
ini_set('latchd.local.lock_file', "$base/lmlib.lock");
ini_set('latchd.local.memory_clear', '');
$c = new LockManagerClient();
echo file_exists("$base/lmlib.lock") ? "lock file made\n" : "no lock file\n";
echo ini_get('latchd.local.memory_clear') === '' ? "engine shows empty\n" : "?\n";
echo Lock::resultToString($c->getLockQuery(['x' => LockQuery::WRITE])->lock()), "\n";
ini_set(LockManagerConfigurator::LM_CLIENT_TYPE, LockManagerConfigurator::LM_CLIENT_TYPE_REMOTE);
echo get_class(new LockManagerClient()), "\n";
?>
--EXPECT--
1
ConfigurationException (0): [LockManagerException] Can't create file local.lock_file : "/nonexistent-latchd-dir/sub/lmlib.lock"
lock file made
engine shows empty
Locked
LockManagerClient
