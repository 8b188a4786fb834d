<?php
// The lock manager seen from PHP: a scene of several PHP processes sharing one private lock
// store. Run by scripts/demo as: php -n -d extension=<latchd.so> scripts/demo.php <latchd.so>
// Exits 1 when a step does not behave.

declare(strict_types=1);

$module = $argv[1] ?? '';
$role = $argv[2] ?? 'scene';

// ---------------------------------------------------------------------------------------------
// A worker: one LockManagerClient, commands on stdin, one answer line each.
if ($role === 'worker') {
    $client = new LockManagerClient();
    $queries = [];
    echo "ready ", getmypid(), "\n";
    while (($line = fgets(STDIN)) !== false) {
        $words = explode(' ', trim($line));
        $op = $words[0];
        try {
            if ($op === 'lock' || $op === 'trylock') {
                [, $id, $spec] = $words;
                $set = [];
                foreach (explode(',', $spec) as $item) {
                    [$name, $type] = explode(':', $item);
                    $set[$name] = $type === 'W' ? LockQuery::WRITE : LockQuery::READ;
                }
                $queries[$id] = $client->getLockQuery($set, 0);
                if ($op === 'lock') echo "waiting\n";
                $r = $op === 'lock' ? $queries[$id]->lock() : $queries[$id]->tryLock();
                echo Lock::resultToString($r), "\n";
            } elseif ($op === 'unlock') {
                echo Lock::resultToString($queries[$words[1]]->unlock()), "\n";
            } elseif ($op === 'quit') {
                echo "bye\n";
                exit(0);
            }
        } catch (LockManagerException $e) {
            echo get_class($e), ': ', str_replace("\n", ' ', $e->getMessage()), "\n";
        }
    }
    exit(0);
}

// ---------------------------------------------------------------------------------------------
// The scene.

final class Worker
{
    public $proc;
    public $in;
    public $out;
    public int $pid = 0;

    public function __construct(public string $name, string $module)
    {
        $this->proc = proc_open([PHP_BINARY, '-n', '-d', "extension=$module", __FILE__, $module, 'worker'],
            [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => STDERR], $pipes);
        if (!is_resource($this->proc)) fail("cannot start worker $name");
        [$this->in, $this->out] = [$pipes[0], $pipes[1]];
        $ready = $this->read(10.0);
        if (!str_starts_with($ready, 'ready ')) fail("worker $name did not start: $ready");
        $this->pid = (int)substr($ready, 6);
    }

    public function send(string $command): void
    {
        fwrite($this->in, "$command\n");
    }

    // The next answer line, or "<timeout>" after $seconds.
    public function read(float $seconds): string
    {
        $read = [$this->out];
        $none = null;
        if (stream_select($read, $none, $none, (int)$seconds, (int)(fmod($seconds, 1.0) * 1e6)) < 1) {
            return '<timeout>';
        }
        $line = fgets($this->out);
        return $line === false ? '<closed>' : rtrim($line, "\n");
    }

    public function ask(string $command, float $seconds = 10.0): string
    {
        $this->send($command);
        return $this->read($seconds);
    }

    public function kill(): void
    {
        proc_terminate($this->proc, 9);
        proc_close($this->proc);
        $this->proc = null;
    }

    public function quit(): void
    {
        if ($this->proc) {
            $this->ask('quit', 5.0);
            fclose($this->in);
            proc_close($this->proc);
            $this->proc = null;
        }
    }
}

$summary = [];
$failed = false;

function fail(string $why): never
{
    fwrite(STDERR, "demo: $why\n");
    exit(1);
}

function step(string $name, bool $ok, string $detail): void
{
    global $summary, $failed;
    $summary[] = [$name, $ok ? 'ok' : 'FAILED', $detail];
    $failed = $failed || !$ok;
    printf("  %-6s %s: %s\n", $ok ? 'ok' : 'FAILED', $name, $detail);
}

// A private store: its own registry tree, product root and "latchd.ini", removed at the end.
$base = sys_get_temp_dir() . '/latchd-demo-' . getmypid() . '-' . bin2hex(random_bytes(4));
$config = "$base/registry/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel/Zem Config/Config";
mkdir($config, 0700, true);
mkdir("$base/product/admin/conf", 0700, true);
mkdir("$base/locks", 0700, true);
file_put_contents("$config/PRODUCT_ROOT_D", "REG_SZ\n$base/product");
$segment = 'Local\\latchd_demo_' . getmypid() . '_' . bin2hex(random_bytes(4));
file_put_contents("$base/product/admin/conf/latchd.ini",
    "[shm]\nmmap_name=$segment\nflock_dir=$base/locks\nstartSize=4194304\n" .
    "[windows]\nuse_korvel_security=false\n[deadlock]\ncheck_period=1\n");
putenv("KORVEL_REGISTRY_ROOT=$base/registry");
$workers = [];
register_shutdown_function(function () use ($base, &$workers) {
    foreach ($workers as $w) {
        if ($w->proc) $w->kill();
    }
    LockManagerClient::memoryClear();
    exec('rm -rf ' . escapeshellarg($base));
});

echo "latchd demo: PHP processes sharing one lock store (segment $segment)\n";

// 1. Hand-over of an exclusive lock.
echo "1. two processes hand an exclusive lock over\n";
$a = $workers[] = new Worker('A', $module);
$b = $workers[] = new Worker('B', $module);
$r1 = $a->ask('lock q site/home:W');
$r1 = $r1 === 'waiting' ? $a->read(10.0) : $r1;
$b->send('lock q site/home:W');
$w = $b->read(5.0);
$early = $b->read(0.5);
$t0 = microtime(true);
$ru = $a->ask('unlock q');
$rb = $b->read(10.0);
$handoff = (microtime(true) - $t0) * 1000;
step('hand-over', $r1 === 'Locked' && $w === 'waiting' && $early === '<timeout>' && $ru === 'Unlocked' && $rb === 'Locked',
    sprintf('A %s, B waits, A %s, B %s after %.1f ms', $r1, $ru, $rb, $handoff));
$b->ask('unlock q');

// 2. Readers share; a writer is kept out.
echo "2. readers share, a writer waits for them\n";
$ra = $a->ask('trylock r site/home:R');
$rb = $b->ask('trylock r site/home:R');
$c = $workers[] = new Worker('C', $module);
$rc = $c->ask('trylock w site/home:W');
step('shared read', $ra === 'Locked' && $rb === 'Locked' && $rc === 'Cannot lock',
    "A read: $ra, B read: $rb, C write: $rc");
$a->ask('unlock r');
$b->ask('unlock r');

// 3. A crossing pair of requests.
echo "3. a crossing pair of requests is a deadlock\n";
$x1 = $a->ask('trylock one site/one:W');
$y1 = $b->ask('trylock two site/two:W');
$a->send('lock cross site/two:W');
$aw = $a->read(5.0);
usleep(200000);
$b->send('lock cross site/one:W');
$bw = $b->read(5.0);
// One of the two is told of the cycle; it gives its first lock up and the other goes on.
$dead = '';
$other = '';
$deadline = microtime(true) + 15.0;
while ($dead === '' && microtime(true) < $deadline) {
    $read = [$a->out, $b->out];
    $none = null;
    if (stream_select($read, $none, $none, 0, 200000) < 1) continue;
    $first = reset($read) === $a->out ? $a : $b;
    $answer = $first->read(1.0);
    if (str_starts_with($answer, 'DeadlockException')) {
        $dead = "{$first->name}: $answer";
        $loser = $first;
        $winner = $first === $a ? $b : $a;
    } else {
        $other = $answer;
        break;
    }
}
if ($dead !== '') {
    $loser->ask($loser === $a ? 'unlock one' : 'unlock two');
    $other = $winner->read(15.0);
    $winner->ask('unlock cross');
}
step('deadlock', $x1 === 'Locked' && $y1 === 'Locked' && $aw === 'waiting' && $bw === 'waiting' && $dead !== '' && $other === 'Locked',
    $dead !== '' ? "$dead; the other then got: $other" : "no DeadlockException ($other)");
$a->ask('unlock one');
$b->ask('unlock two');

// 4. A holder killed with SIGKILL: the waiter takes its locks over.
echo "4. a holder is killed with SIGKILL; the waiter takes over\n";
$rk = $c->ask('trylock k site/victim:W');
$a->send('lock k site/victim:W');
$aw = $a->read(5.0);
$t0 = microtime(true);
$c->kill();
$ra = $a->read(15.0);
$takeover = microtime(true) - $t0;
step('SIGKILL take-over', $rk === 'Locked' && $aw === 'waiting' && $ra === 'Locked' && $takeover < 5.0,
    sprintf('C held: %s, killed; A %s after %.2f s', $rk, $ra, $takeover));
$a->ask('unlock k');

foreach ($workers as $w) $w->quit();

echo "\n";
printf("%-20s %-7s %s\n", 'step', 'result', 'detail');
printf("%s\n", str_repeat('-', 78));
foreach ($summary as [$name, $result, $detail]) printf("%-20s %-7s %s\n", $name, $result, $detail);
exit($failed ? 1 : 0);
