--TEST--
korvel_util: a pcntl_fork child that inherited a korvel_proc_open process neither waits for it at its end nor takes its status
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!function_exists('pcntl_fork')) die('skip pcntl_fork is not available');
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE') || !getenv('KORVEL_UTIL_PHPT_CHILD')) die('skip no stand-in services');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $child, $stop] = kutil_start_services('forkproc');
// Runs for ten seconds: a child that waited for it would end only then.
$p = korvel_proc_open("$child sleep 10000", $pipes);

// Seconds a child needs to end; its own code in $code.
function inChild(callable $body, ?int &$code): float {
    $start = microtime(true);
    $pid = pcntl_fork();
    if ($pid === 0) {
        exit($body());
    }
    pcntl_waitpid($pid, $status);
    $code = pcntl_wifexited($status) ? pcntl_wexitstatus($status) : -1;
    return microtime(true) - $start;
}
$cases = [
    'ends with the resource open' => fn() => 0,
    'closes it' => fn() => korvel_proc_close($p) === -1 ? 0 : 1,
];
foreach ($cases as $name => $body) {
    $seconds = inChild($body, $code);
    echo "child that $name: exit $code, ", $seconds < 5 ? 'at once' : "after $seconds s", "\n";
}
// The parent still owns the process: it waits for its end and gets its status.
var_dump(korvel_proc_close($p));
$stop();
?>
--EXPECT--
child that ends with the resource open: exit 0, at once
child that closes it: exit 0, at once
int(0)
