--TEST--
latchd: cycles through a resource's queue raise one DeadlockException each, in every query mode
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env(false, "[deadlock]\ncheck_period=1\n");
// A child locks (waiting) what each input line names and answers when it has it, or with
// "deadlock" and the text of the refusal, after which it gives everything back.
$child = <<<'PHP'
$c = new LockManagerClient();
echo $c->getToken(), "\n";
$queries = [];
while (($line = fgets(STDIN)) !== false) {
    $words = explode(' ', trim($line));
    if ($words[0] === 'unlockAll') { $c->unlockAll(); $queries = []; echo "done\n"; continue; }
    [, $name, $type, $mode] = $words;
    $q = $c->getLockQuery([$name => (int)$type], (int)$mode);
    $queries[] = $q;
    try {
        echo Lock::resultToString($q->lock()), "\n";
    } catch (DeadlockException $e) {
        $c->unlockAll();
        $queries = [];
        echo 'deadlock ', str_replace("\n", '|', $e->getMessage()), "\n";
    }
}
PHP;
const R = LockQuery::READ;
const W = LockQuery::WRITE;
const H = LockManagerClient::HIERARCHY;
const M = LockManagerClient::MASK;
// [name, processes, steps [who, resource, type, L(granted) / C(waits) / D(deadlock)], mode]
$cases = [
    ['plain', 3, [[0, 'A', R, 'L'], [1, 'A', W, 'C'], [2, 'B', W, 'L'], [2, 'A', R, 'C'],
                  [0, 'B', W, 'D']], 0],
    ['queued request closes', 3, [[0, 'A', R, 'L'], [2, 'B', W, 'L'], [0, 'B', W, 'C'],
                                  [1, 'A', W, 'C'], [2, 'A', R, 'D']], 0],
    ['HIERARCHY', 3, [[0, 'A', R, 'L'], [1, 'A', W, 'C'], [2, 'B', W, 'L'], [2, 'A', R, 'C'],
                      [0, 'B', W, 'D']], H],
    ['MASK', 3, [[0, 'A.1', R, 'L'], [1, 'A.1', W, 'C'], [2, 'B.2', W, 'L'], [2, 'A.1', R, 'C'],
                 [0, 'B.2', W, 'D']], M],
    ['two readers queued together', 4, [[0, 'A', R, 'L'], [1, 'A', W, 'C'], [2, 'B', W, 'L'],
                                        [3, 'C', W, 'L'], [2, 'A', R, 'C'], [3, 'A', R, 'C'],
                                        [0, 'C', W, 'D']], 0],
];
$procs = [];
for ($i = 0; $i < 4; $i++) {
    $procs[] = latchd_child($child);
    $ids[$i] = trim((string)fgets($procs[$i][2]));
}
$watch = new LockManagerClient();
// One answer of child $i, waiting at most $seconds (null: none came).
function answer(array $procs, int $i, float $seconds): ?string
{
    $read = [$procs[$i][2]]; $x = null;
    if (!stream_select($read, $x, $x, (int)$seconds, (int)(fmod($seconds, 1) * 1e6))) return null;
    return rtrim((string)fgets($procs[$i][2]), "\n");
}
// How many wait in the queue of $name.
function queued(LockManagerClient $watch, string $name): int
{
    $dump = $watch->locksDump();
    return isset($dump[$name]) ? count($dump[$name]['awaiting']) : 0;
}
$trials = 20;
$serial = 0;
foreach ($cases as [$caseName, $n, $steps, $mode]) {
    $failures = [];
    $deadlocks = 0;
    for ($t = 0; $t < $trials; $t++) {
        $prefix = 'q' . (++$serial) . '/';
        $waiting = [];
        foreach ($steps as [$who, $res, $type, $expected]) {
            $name = $prefix . $res;
            $before = queued($watch, $name);
            fwrite($procs[$who][1], "lock $name $type $mode\n");
            if ($expected === 'C') {
                // Queued before the next step: the store shows it waiting.
                for ($k = 0; $k < 3000 && queued($watch, $name) <= $before; $k++) usleep(10000);
                if (queued($watch, $name) <= $before) $failures[] = "$t: $who never queued on $name";
                $waiting[$who] = true;
                continue;
            }
            $line = answer($procs, $who, 30);
            if ($expected === 'L' && $line !== 'Locked') $failures[] = "$t: $who $name: $line";
            if ($expected === 'D') {
                if ($line === null || strncmp($line, 'deadlock ', 9) !== 0) {
                    $failures[] = "$t: no deadlock for $who: " . var_export($line, true);
                } else {
                    $deadlocks++;
                    if (strpos($line, 'queued behind') === false) $failures[] = "$t: text $line";
                }
            }
        }
        // Every waiter gets in, without a second refusal, as the ones ahead give back.
        for ($k = 0; $k < 100 && $waiting; $k++) {
            foreach (array_keys($waiting) as $who) {
                $line = answer($procs, $who, 0.05);
                if ($line === null) continue;
                if ($line !== 'Locked') { $failures[] = "$t: $who: $line"; $deadlocks++; }
                unset($waiting[$who]);
                fwrite($procs[$who][1], "unlockAll\n");
                if (answer($procs, $who, 30) !== 'done') $failures[] = "$t: $who did not give back";
            }
            // The holders that do not wait give back too.
            if ($k === 0) {
                for ($i = 0; $i < $n; $i++) {
                    if (isset($waiting[$i])) continue;
                    fwrite($procs[$i][1], "unlockAll\n");
                    if (answer($procs, $i, 30) !== 'done') $failures[] = "$t: $i did not give back";
                }
            }
        }
        if ($waiting) $failures[] = "$t: still waiting: " . implode(',', array_keys($waiting));
        if ($waiting) break;
    }
    echo "$caseName: $deadlocks deadlocks in $trials trials",
         $failures ? '; ' . implode('; ', array_slice($failures, 0, 3)) : '', "\n";
}
foreach ($procs as [$p, $in, $out]) {
    fclose($in);
    proc_terminate($p, 9);
    proc_close($p);
}
?>
--EXPECT--
plain: 20 deadlocks in 20 trials
queued request closes: 20 deadlocks in 20 trials
HIERARCHY: 20 deadlocks in 20 trials
MASK: 20 deadlocks in 20 trials
two readers queued together: 20 deadlocks in 20 trials
