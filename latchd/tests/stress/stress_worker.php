<?php
// One PHP worker of the latchd stress test, the twin of stress_worker.cpp (same tree, same log
// lines). Arguments: LOG_FILE GO_FILE STOP_FILE SEED. Prints "ready <token>" once it has its client, "done <holds> <longest wait ns>".
[, $logFile, $goFile, $stopFile, $seed] = $argv;
mt_srand((int)$seed);
$nodes = ['t', 't/a', 't/b', 't/a/x', 't/a/y', 't/b/x', 't/b/y'];
$log = fopen($logFile, 'a');
$client = new LockManagerClient();
echo "ready ", $client->getToken(), "\n";
for ($i = 0; $i < 6000 && !file_exists($goFile); $i++) usleep(5000);
$end = hrtime(true) + 60 * 1000000000;
$holds = 0;
$longest = 0;
while (hrtime(true) < $end && !file_exists($stopFile)) {
    $requests = [];
    $count = mt_rand(1, 2);
    while (count($requests) < $count) {
        $requests[$nodes[mt_rand(0, 6)]] = mt_rand(0, 2) === 0 ? LockQuery::WRITE : LockQuery::READ;
    }
    ksort($requests, SORT_STRING);
    $text = implode(',', array_map(fn($name, $type) => "$name:$type", array_keys($requests), $requests));
    $query = $client->getLockQuery($requests);
    $asked = hrtime(true);
    if ($query->lock() !== Lock::LOCKED) exit(1);
    $entered = hrtime(true);
    $longest = max($longest, $entered - $asked);
    fwrite($log, "E $entered " . ($entered - $asked) . " $text\n");
    usleep(mt_rand(100, 600));
    fwrite($log, 'X ' . hrtime(true) . "\n");
    if ($query->unlock() !== Lock::UNLOCKED) exit(1);
    $holds++;
    usleep(mt_rand(3000, 10000));
}
echo "done $holds $longest\n";
