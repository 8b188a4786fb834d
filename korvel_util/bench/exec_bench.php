<?php
// korvel_exec_with_response over 64 MiB of input echoed back, against proc_open with a
// stream_select loop; korvel_exec of a child that ends at once, against proc_open + proc_close.
// The module's side has the stand-in services (tests/services.inc); run as root, korvel_exec
// starts the utility itself after the permission check, as the panel does. Prints one line
// per pair: the median of the runs for each side and their ratio (target: at most 1.2).
require __DIR__ . '/../php/tests/services.inc';
[$root, $child, $stop] = kutil_start_services('bench');
// Plain system programs on both sides (the test helper may be built with sanitizers).
$modules = dirname($child);
copy('/bin/cat', "$modules/cat");
copy('/bin/true', "$modules/true");
chmod("$modules/cat", 0755);
chmod("$modules/true", 0755);
$runs = (int)(getenv('KORVEL_BENCH_RUNS') ?: 5);

function median(array $v): float { sort($v); return $v[intdiv(count($v), 2)]; }

function referenceEcho(string $program, string $input): string {
    $p = proc_open([$program], [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    stream_set_blocking($pipes[0], false);
    $out = '';
    $done = 0;
    $readers = [$pipes[1], $pipes[2]];
    while ($readers) {
        $r = $readers;
        $w = $done < strlen($input) ? [$pipes[0]] : [];
        $e = null;
        stream_select($r, $w, $e, null);
        if ($w) {
            $done += fwrite($pipes[0], substr($input, $done, 1 << 16));
            if ($done >= strlen($input)) fclose($pipes[0]);
        }
        foreach ($r as $s) {
            $chunk = fread($s, 1 << 16);
            if ($chunk === '' || $chunk === false) {
                if (feof($s)) $readers = array_values(array_filter($readers, fn($x) => $x !== $s));
            } elseif ($s === $pipes[1]) {
                $out .= $chunk;
            }
        }
    }
    proc_close($p);
    return $out;
}

$input = str_repeat("0123456789abcdef", 1 << 22);  // 64 MiB
$ours = $theirs = [];
for ($i = 0; $i < $runs; $i++) {
    $t = hrtime(true);
    $r = korvel_exec_with_response("$modules/cat", $input);
    $ours[] = hrtime(true) - $t;
    // What is kept is capped at 16 MiB; the rest is read and dropped.
    if (strlen($r['stdout']) < 16 << 20 || !str_starts_with($input, $r['stdout'])) die("echo mismatch\n");
    $t = hrtime(true);
    if (referenceEcho("$modules/cat", $input) !== $input) die("reference mismatch\n");
    $theirs[] = hrtime(true) - $t;
}
printf("exec_with_response 64 MiB: %.1f ms vs proc_open %.1f ms: ratio %.2f\n",
    median($ours) / 1e6, median($theirs) / 1e6, median($ours) / median($theirs));

$ours = $theirs = [];
for ($i = 0; $i < $runs; $i++) {
    $t = hrtime(true);
    for ($k = 0; $k < 20; $k++) korvel_exec("$modules/true", $lines, $code);
    $ours[] = (hrtime(true) - $t) / 20;
    $t = hrtime(true);
    for ($k = 0; $k < 20; $k++) {
        $p = proc_open(["$modules/true"], [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
        fclose($pipes[0]);
        stream_get_contents($pipes[1]);
        proc_close($p);
    }
    $theirs[] = (hrtime(true) - $t) / 20;
}
printf("korvel_exec latency: %.2f ms vs proc_open %.2f ms: ratio %.2f\n",
    median($ours) / 1e6, median($theirs) / 1e6, median($ours) / median($theirs));
$stop();
