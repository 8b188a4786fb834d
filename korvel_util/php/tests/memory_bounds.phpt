--TEST--
korvel_exec keeps at most 16 MiB of output, in PHP's memory; korvel_file_get_contents grows as data arrives and refuses FIFOs and devices; past the memory limit both end with PHP's own error
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
if (!preg_match('/^Uid:\s+0\s/m', file_get_contents('/proc/self/status'))) die('skip the stand-in starts children as accounts: needs root');
if (getenv('USE_ZEND_ALLOC') === '0') die('skip the memory limit is kept by PHP\'s own allocator');
if (!function_exists('posix_mkfifo') && !is_executable('/usr/bin/mkfifo')) die('skip no mkfifo');
?>
--INI--
memory_limit=128M
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $child, $stop] = kutil_start_services('memory');
$rss = fn() => preg_match('/^VmHWM:\s+(\d+)/m', file_get_contents('/proc/self/status'), $m) ? (int)$m[1] >> 10 : 0;

echo "-- korvel_exec\n";
$before = memory_get_usage();
$out = korvel_exec("$child stdout 209715200", $lines, $code);
var_dump(strlen($out), count($lines), strlen($lines[0]), $code);
// Counted by the engine (the text and its one line), and the process did not hold the rest.
var_dump(memory_get_usage() - $before >= 2 * 16777216, $rss() < 400);
unset($out, $lines);

echo "-- korvel_file_get_contents\n";
$fifo = "$root/fifo";
exec('/usr/bin/mkfifo ' . escapeshellarg($fifo));
foreach ([$fifo, '/dev/zero', '/dev/null', $root] as $special) {
    var_dump(korvel_file_get_contents($special));
}
$files = sys_get_temp_dir() . '/kutil-memory-files-' . getmypid();
mkdir($files, 0755);
$sparse = "$files/sparse";
$f = fopen($sparse, 'w');
ftruncate($f, 3 << 30);
fclose($f);
$small = "$files/small";
file_put_contents($small, str_repeat('s', 300000));
var_dump(strlen(korvel_file_get_contents($small)));

// Past the memory limit: PHP's own error, and the shutdown functions run. (The stand-in serves
// one connection at a time, and this process keeps its own open: fresh ones for the children.)
$stop();
[$root, $child, $stop] = kutil_start_services('memory-children');
$script = 'register_shutdown_function(function () { echo "shutdown ran\n"; });'
    . '$argv[1]($argv[2]); echo "not reached\n";';
foreach ([['korvel_exec', "$child stdout 209715200", '24M'], ['korvel_exec', "$child stdout 8000000", '4M'],
          ['korvel_file_get_contents', $sparse, '64M']] as [$call, $what, $limit]) {
    $p = proc_open([getenv('KORVEL_UTIL_PHPT_PHP'), '-n', '-d', 'extension=' . getenv('KORVEL_UTIL_PHPT_MODULE'),
                    '-d', "memory_limit=$limit", '-r', $script, $call, $what],
                   [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    echo "$call under $limit: ", trim(preg_replace('/ \(tried to allocate \d+ bytes\) in .* on line \d+/', '',
        stream_get_contents($pipes[1]))), ' | ', stream_get_contents($pipes[2]), 'exit ', proc_close($p), "\n";
}
$stop();
exec('rm -rf ' . escapeshellarg($files));
?>
--EXPECT--
-- korvel_exec
int(16777216)
int(1)
int(16777216)
int(0)
bool(true)
bool(true)
-- korvel_file_get_contents
bool(false)
bool(false)
bool(false)
bool(false)
int(300000)
korvel_exec under 24M: Fatal error: Allowed memory size of 25165824 bytes exhausted
shutdown ran | exit 255
korvel_exec under 4M: Fatal error: Allowed memory size of 4194304 bytes exhausted
shutdown ran | exit 255
korvel_file_get_contents under 64M: Fatal error: Allowed memory size of 67108864 bytes exhausted
shutdown ran | exit 255
