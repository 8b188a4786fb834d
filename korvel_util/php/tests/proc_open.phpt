--TEST--
korvel_proc_open, korvel_popen, korvel_proc_close, korvel_is_process_valid through the stand-in impersonation service
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
if (!preg_match('/^Uid:\s+0\s/m', file_get_contents('/proc/self/status'))) die('skip needs root');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $child, $stop] = kutil_start_services('proc');

echo "-- proc_open\n";
$pipes = 'old';
$p = korvel_proc_open("$child echo", $pipes);
var_dump(get_resource_type($p), count($pipes));
foreach ($pipes as $i => $s) echo $i, ' ', stream_get_meta_data($s)['mode'], "\n";
$data = str_repeat("x\0y", 30000);
fwrite($pipes[0], $data);
fclose($pipes[0]);
var_dump(stream_get_contents($pipes[1]) === $data, stream_get_contents($pipes[2]));
var_dump(korvel_proc_close($p));

$p = korvel_proc_open("$child exit 3", $pipes, null, ['A' => 'b']);
$copy = $p;
var_dump(korvel_proc_close($p), korvel_proc_close($copy));
$p = korvel_proc_open("$child cwd", $pipes, '/tmp');
var_dump(stream_get_contents($pipes[1]), korvel_proc_close($p));
// Left for the end of the request: its destructor waits for the child.
$left = korvel_proc_open("$child stdout 1", $leftPipes);

foreach (['/bin/sh', "$root/product/admin/bin/modules/../../../../bin/sh"] as $refused) {
    $pipes = 'old';
    try {
        korvel_proc_open($refused, $pipes);
    } catch (Exception $e) {
        echo str_starts_with($e->getMessage(), 'Unable to execute proc_open: '), ' ', str_contains($e->getMessage(), 'directory is wrong!'), ' ', json_encode($pipes), "\n";
    }
}
var_dump(korvel_proc_open(), korvel_proc_close(fopen('php://memory', 'r')), korvel_proc_close('x'));

echo "-- popen\n";
$s = korvel_popen("$child stdout 4", 'r');
var_dump(stream_get_meta_data($s)['mode'], stream_get_contents($s));
pclose($s);
$s = korvel_popen("$child stdout 2", 'rb');
var_dump(stream_get_meta_data($s)['mode'], fread($s, 10));
$s = korvel_popen("$child echo", 'w');
var_dump(stream_get_meta_data($s)['mode'], fwrite($s, 'abc'));
fclose($s);
try {
    korvel_popen('/bin/sh', 'r');
} catch (Exception $e) {
    echo str_starts_with($e->getMessage(), 'Unable to open application: '), "\n";
}
try {
    korvel_popen('x');
} catch (Exception $e) {
    echo $e->getMessage(), "\n";
}

echo "-- is_process_valid\n";
var_dump(korvel_is_process_valid(getmypid()), korvel_is_process_valid(4194304 + 7), korvel_is_process_valid(-1), korvel_is_process_valid(0));
try {
    korvel_is_process_valid('x');
} catch (Exception $e) {
    echo $e->getMessage(), "\n";
}

echo "-- forked child\n";
$pid = pcntl_fork();
if ($pid === 0) {
    $p = korvel_proc_open("$child exit 5", $pipes);
    exit(korvel_proc_close($p) === 5 ? 0 : 1);
}
pcntl_waitpid($pid, $status);
echo pcntl_wexitstatus($status), "\n";
$stop();
?>
--EXPECT--
-- proc_open
string(7) "process"
int(3)
0 wb
1 rb
2 rb
bool(true)
string(0) ""
int(0)
int(3)
bool(false)
string(4) "/tmp"
int(0)
1 1 []
1 1 []
bool(false)
bool(false)
bool(false)
-- popen
string(1) "r"
string(4) "xxxx"
string(2) "rb"
string(2) "xx"
string(1) "w"
int(3)
1
korvel_popen() failed: bad argument(s)
-- is_process_valid
bool(true)
bool(false)
bool(false)
bool(false)
korvel_is_process_valid() failed: bad argument(s)
-- forked child
0
