--TEST--
korvel_exec keeps at most 16 MiB of output, in PHP's memory, and the process never holds the rest (its peak grows by far less than the 200 MiB the child writes); past the memory limit it ends with PHP's own error (in a child run on PHP's allocator, also from the embed run)
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
if (!preg_match('/^Uid:\s+0\s/m', file_get_contents('/proc/self/status'))) die('skip the stand-in starts children as accounts: needs root (memory_bounds_files.phpt runs as any account)');
?>
--INI--
memory_limit=128M
--FILE--
<?php
require __DIR__ . '/services.inc';
require __DIR__ . '/memory.inc';
[$root, $child, $stop] = kutil_start_services('memory');

echo "-- korvel_exec\n";
$before = memory_get_usage();
$grown = kutil_peak_growth_mib(function () use ($child, &$out, &$lines, &$code) {
    $out = korvel_exec("$child stdout 209715200", $lines, $code);
});
var_dump(strlen($out), count($lines), strlen($lines[0]), $code);
// Counted by the engine (the text and its one line; PHP's own allocator only), and the process
// did not hold the rest: one whole copy of the output would be 200 MiB more.
var_dump(kutil_zend_alloc() ? memory_get_usage() - $before >= 2 * 16777216 : true,
         $grown < 128 ? true : "the peak grew by $grown MiB");
unset($out, $lines);

// Past the memory limit: PHP's own error, and the shutdown functions run. (The stand-in serves
// one connection at a time, and this process keeps its own open: fresh ones for the children.)
$stop();
[$root, $child, $stop] = kutil_start_services('memory-children');
kutil_past_the_limit([['korvel_exec', "$child stdout 209715200", '24M'],
                      ['korvel_exec', "$child stdout 8000000", '4M']]);
$stop();
?>
--EXPECT--
-- korvel_exec
int(16777216)
int(1)
int(16777216)
int(0)
bool(true)
bool(true)
korvel_exec under 24M: Fatal error: Allowed memory size of 25165824 bytes exhausted
shutdown ran | exit 255
korvel_exec under 4M: Fatal error: Allowed memory size of 4194304 bytes exhausted
shutdown ran | exit 255
