<?php
// The PHP side of latchd_php_bench. Arguments: a file to flock() and a System V semaphore key.
// Commands, one per line:
//   run <kind> <n>   n uncontended lock+unlock pairs (latchd on one top-level name, flock,
//                    sysvsem) or n calls of an empty function (call); answers the elapsed
//                    nanoseconds
//   wait <kind>      answers "waiting", blocks on the lock held by the benchmark (latchd or
//                    flock), answers the monotonic time at which it got it, and lets it go
[, $file, $semKey] = $argv;
$client = new LockManagerClient();
$query = $client->getLockQuery(['bench/handoff' => LockQuery::WRITE]);
$own = $client->getLockQuery(['bench' => LockQuery::WRITE]);
$f = fopen($file, 'c');
$sem = sem_get((int)$semKey, 1, 0600, false);
function nothing(): void {}
echo "ready\n";
while (($line = fgets(STDIN)) !== false) {
    $words = explode(' ', trim($line));
    if ($words[0] === 'run') {
        $n = (int)$words[2];
        $start = hrtime(true);
        switch ($words[1]) {
            case 'latchd':
                for ($i = 0; $i < $n; $i++) { $own->lock(); $own->unlock(); }
                break;
            case 'flock':
                for ($i = 0; $i < $n; $i++) { flock($f, LOCK_EX); flock($f, LOCK_UN); }
                break;
            case 'sysvsem':
                for ($i = 0; $i < $n; $i++) { sem_acquire($sem); sem_release($sem); }
                break;
            case 'call':
                for ($i = 0; $i < $n; $i++) { nothing(); }
                break;
        }
        echo hrtime(true) - $start, "\n";
    } elseif ($words[0] === 'wait') {
        echo "waiting\n";
        if ($words[1] === 'latchd') {
            $query->lock();
            $got = hrtime(true);
            $query->unlock();
        } else {
            flock($f, LOCK_EX);
            $got = hrtime(true);
            flock($f, LOCK_UN);
        }
        echo "$got\n";
    }
}
sem_remove($sem);
