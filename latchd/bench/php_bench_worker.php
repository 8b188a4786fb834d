<?php
// The PHP side of latchd_php_bench. Arguments: a file to flock() and a System V semaphore key.
// Commands, one per line:
//   run <kind> <n>   n uncontended lock+unlock pairs (latchd on one top-level name, flock,
//                    sysvsem) or n calls of an empty function (call); answers the elapsed
//                    nanoseconds
//   wait <kind>      answers "waiting", blocks on the lock held by the benchmark (latchd or
//                    flock), answers the monotonic time at which it got it and the processor
//                    it ran on then, and lets it go
//   contend <kind> <name> <n> <go>
//                    answers "set" once its query (latchd, WRITE on <name>) or its kept
//                    handle (flock, on the file <name>) is made, waits for the file <go>, runs
//                    n lock+unlock pairs and answers the monotonic times it began and ended
//   window <kind> <name> <hold us> <ms> <go>
//                    answers "set" once its query (latchd, WRITE on <name>) or its kept
//                    handle (flock, on the file <name>) is made, waits for the file <go>, then
//                    for <ms> milliseconds runs lock, a hold of <hold us> (none for 0), unlock;
//                    answers how many it completed
//   readers <name> <hold us> <ms> <go> <grants>
//                    answers "set", waits for the file <go>, then for <ms> milliseconds takes
//                    READ on <name>, appends a byte to the file <grants> (so that its size
//                    counts the grants of every reader), holds it <hold us> and gives it back;
//                    answers how often
[, $file, $semKey] = $argv;
$client = new LockManagerClient();
$query = $client->getLockQuery(['bench/handoff' => LockQuery::WRITE]);
$own = $client->getLockQuery(['bench' => LockQuery::WRITE]);
$f = fopen($file, 'c');
$sem = sem_get((int)$semKey, 1, 0600, false);
function nothing(): void {}
$queries = [];
$handles = [];
// The query (latchd, WRITE on $name) or kept handle (flock, on the file $name) of a contended
// run, made once per name; answers "set" and waits for the file $go.
function prepare(string $kind, string $name, string $go) {
    global $client, $queries, $handles;
    if ($kind === 'latchd') {
        $made = $queries[$name] ??= $client->getLockQuery([$name => LockQuery::WRITE], 0);
    } else {
        $made = $handles[$name] ??= fopen($name, 'c');
    }
    echo "set\n";
    while (!file_exists($go)) { usleep(20); clearstatcache(); }
    return $made;
}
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
        // The processor it got the lock on (after the time is taken): the 39th field of stat.
        $stat = file_get_contents('/proc/self/stat');
        $fields = explode(' ', substr($stat, strrpos($stat, ')') + 2));
        echo "$got {$fields[36]}\n";
    } elseif ($words[0] === 'contend') {
        [, $kind, $name, $n, $go] = $words;
        $n = (int)$n;
        $q = $h = prepare($kind, $name, $go);
        $start = hrtime(true);
        if ($kind === 'latchd') {
            for ($i = 0; $i < $n; $i++) { $q->lock(); $q->unlock(); }
        } else {
            for ($i = 0; $i < $n; $i++) { flock($h, LOCK_EX); flock($h, LOCK_UN); }
        }
        echo $start, ' ', hrtime(true), "\n";
    } elseif ($words[0] === 'window') {
        [, $kind, $name, $hold, $ms, $go] = $words;
        $hold = (int)$hold;
        $q = $h = prepare($kind, $name, $go);
        $end = hrtime(true) + (int)$ms * 1000000;
        $count = 0;
        if ($kind === 'latchd') {
            while (hrtime(true) < $end) {
                $q->lock();
                if ($hold > 0) usleep($hold);
                $q->unlock();
                $count++;
            }
        } else {
            while (hrtime(true) < $end) {
                flock($h, LOCK_EX);
                if ($hold > 0) usleep($hold);
                flock($h, LOCK_UN);
                $count++;
            }
        }
        echo "$count\n";
    } elseif ($words[0] === 'readers') {
        [, $name, $hold, $ms, $go, $grants] = $words;
        $q = $client->getLockQuery([$name => LockQuery::READ], 0);
        $counted = fopen($grants, 'a');
        echo "set\n";
        while (!file_exists($go)) { usleep(20); clearstatcache(); }
        $end = hrtime(true) + (int)$ms * 1000000;
        $count = 0;
        while (hrtime(true) < $end) {
            $q->lock();
            fwrite($counted, 'g');
            usleep((int)$hold);
            $q->unlock();
            $count++;
        }
        fclose($counted);
        echo "$count\n";
    }
}
sem_remove($sem);
