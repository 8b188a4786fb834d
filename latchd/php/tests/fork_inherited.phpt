--TEST--
latchd: a pcntl_fork child is refused the client its parent made, whether the parent keeps or frees it, and locks through a client of its own
--EXTENSIONS--
latchd
--SKIPIF--
<?php
if (!function_exists('pcntl_fork')) die('skip pcntl is missing');
?>
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
const W = LockQuery::WRITE;

foreach (['keeps' => false, 'frees' => true] as $label => $frees) {
    echo "-- parent $label its client\n";
    $parent = new LockManagerClient();
    $held = $parent->getLockQuery(['fork/held' => W]);
    $held->lock();
    $made = $parent->getLockQuery(['fork/child' => W]);
    $token = $parent->getToken();
    [$here, $there] = stream_socket_pair(STREAM_PF_UNIX, STREAM_SOCK_STREAM, STREAM_IPPROTO_IP);
    $pid = pcntl_fork();
    if ($pid === 0) {
        fclose($here);
        fread($there, 1);
        $steps = [
            'getLockQuery' => fn() => $parent->getLockQuery(['fork/child' => W]),
            'lock' => fn() => $made->lock(),
            'tryLock' => fn() => $made->tryLock(),
            'unlock' => fn() => $held->unlock(),
            'unlockAll' => fn() => $parent->unlockAll(),
            'setToken' => fn() => $parent->setToken($token),
            'createToken' => fn() => $parent->createToken(),
        ];
        $report = '';
        foreach ($steps as $what => $step) {
            try {
                $result = $step();
                $report .= "$what went through: " . var_export($result, true) . "\n";
            } catch (Exception $e) {
                $clear = strpos($e->getMessage(), 'new client') !== false;
                $report .= "$what: " . get_class($e) . ($clear ? '' : ': ' . $e->getMessage()) . "\n";
            }
        }
        $own = new LockManagerClient();
        $report .= 'own client: ' . Lock::resultToString($own->getLockQuery(['fork/own' => W])->lock()) . "\n";
        unset($own);
        fwrite($there, $report);
        fclose($there);
        exit(0);
    }
    fclose($there);
    if ($frees) unset($parent, $held, $made);
    fwrite($here, 'g');
    stream_set_timeout($here, 60);
    echo stream_get_contents($here);
    pcntl_waitpid($pid, $status);
    $check = new LockManagerClient();
    foreach (['fork/child', 'fork/own', 'fork/held'] as $name) {
        echo "$name: ", Lock::resultToString($check->getLockQuery([$name => W])->tryLock()), "\n";
    }
    unset($check, $parent, $held, $made);
}
?>
--EXPECT--
-- parent keeps its client
getLockQuery: Exception
lock: LockManagerException
tryLock: LockManagerException
unlock: LockManagerException
unlockAll: LockManagerException
setToken: LockManagerException
createToken: LockManagerException
own client: Locked
fork/child: Locked
fork/own: Locked
fork/held: Cannot lock
-- parent frees its client
getLockQuery: Exception
lock: LockManagerException
tryLock: LockManagerException
unlock: LockManagerException
unlockAll: LockManagerException
setToken: LockManagerException
createToken: LockManagerException
own client: Locked
fork/child: Locked
fork/own: Locked
fork/held: Locked
