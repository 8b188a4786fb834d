--TEST--
latchd: the module starts no thread; pcntl_fork children lock, unlock and exit at once, and what they held is free
--EXTENSIONS--
latchd
--SKIPIF--
<?php
if (!function_exists('pcntl_fork')) die('skip pcntl is missing');
if (!is_dir('/proc/self/task')) die('skip no /proc');
?>
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();

function threads(): int
{
    return count(scandir('/proc/self/task')) - 2;
}
echo 'threads after load: ', threads(), "\n";

// The parent holds a lock and its client while it forks: children inherit both.
$parent = new LockManagerClient();
$held = $parent->getLockQuery(['fork/parent' => LockQuery::WRITE]);
echo 'parent ', Lock::resultToString($held->lock()), "\n";
echo 'threads with a client: ', threads(), "\n";

// Even children lock, unlock and exit; odd ones exit holding their lock; every third one
// also reads through the inherited client (which stays the parent's).
$children = [];
for ($i = 0; $i < 20; ++$i) {
    $pid = pcntl_fork();
    if ($pid === 0) {
        $own = new LockManagerClient();
        $q = $own->getLockQuery(["fork/child$i" => LockQuery::WRITE, 'fork/shared' => LockQuery::READ]);
        $ok = $q->lock() === Lock::LOCKED;
        if ($i % 2 === 0) $ok = $ok && $q->unlock() === Lock::UNLOCKED;
        if ($i % 3 === 0) $ok = $ok && count($parent->clientsDump()) >= 2;
        exit($ok ? 0 : 3);
    }
    $children[$pid] = $i;
}

$deadline = microtime(true) + 20;
$exited = 0;
$failed = [];
while ($children && microtime(true) < $deadline) {
    $pid = pcntl_waitpid(-1, $status, WNOHANG);
    if ($pid > 0) {
        ++$exited;
        if (!pcntl_wifexited($status) || pcntl_wexitstatus($status) !== 0) $failed[] = $children[$pid];
        unset($children[$pid]);
    } else {
        usleep(10000);
    }
}
foreach (array_keys($children) as $pid) {
    exec("kill -9 $pid");
    pcntl_waitpid($pid, $status);
}
echo "children exited: $exited of 20", $failed ? ' (failed: ' . implode(',', $failed) . ')' : '', "\n";

// What they held went with them; the parent's lock and registration stayed.
$check = new LockManagerClient();
$free = 0;
for ($i = 0; $i < 20; ++$i) {
    $q = $check->getLockQuery(["fork/child$i" => LockQuery::WRITE]);
    if ($q->tryLock() === Lock::LOCKED) { ++$free; $q->unlock(); }
}
echo "child locks free: $free of 20\n";
echo 'parent lock still held: ',
     $check->getLockQuery(['fork/parent' => LockQuery::WRITE])->tryLock() === Lock::CANNOT_LOCK ? 'yes' : 'no', "\n";
echo 'parent still registered: ', in_array($parent->getToken(), $check->clientsDump(), true) ? 'yes' : 'no', "\n";
echo 'parent ', Lock::resultToString($held->unlock()), "\n";

// A child of a process that never made a client, forked after the first one was made and
// freed, exits as well.
unset($check, $held, $parent);
$pid = pcntl_fork();
if ($pid === 0) exit(0);
$start = microtime(true);
while (pcntl_waitpid($pid, $status, WNOHANG) === 0 && microtime(true) - $start < 10) usleep(10000);
echo 'late child exited: ', microtime(true) - $start < 10 ? 'yes' : 'no', "\n";
?>
--EXPECT--
threads after load: 1
parent Locked
threads with a client: 1
children exited: 20 of 20
child locks free: 20 of 20
parent lock still held: yes
parent still registered: yes
parent Unlocked
late child exited: yes
