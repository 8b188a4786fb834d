--TEST--
long_task_exec: any command line, started directly with no shell; input, environment, errors; quote_cmd_param
--EXTENSIONS--
korvel_util
--FILE--
<?php
foreach (['', 'word', 'two words', 'a"b', 'x=y', "tab\there", 'end\\ x\\'] as $a) echo quote_cmd_param($a), "\n";

function gone(int $pid): bool {
    for ($i = 0; $i < 2000 && file_exists("/proc/$pid"); $i++) usleep(5000);
    return !file_exists("/proc/$pid");
}
$dir = sys_get_temp_dir() . '/kutil-lt-' . getmypid();
mkdir($dir, 0700);

// Shell syntax reaches the program as its arguments: nothing else runs. The child's standard
// streams are not the script's.
echo "-- shell syntax\n";
$r = long_task_exec("/bin/echo a;touch $dir/x `touch $dir/y` \$(touch $dir/z) | touch $dir/w", $pid);
$ended = gone($pid);
var_dump($r, is_int($pid) && $pid > 0, $ended, glob("$dir/*"));

// Input through a pipe, binary-safe; more than a pipe holds.
$input = str_repeat("line\0", 40000);
var_dump(long_task_exec("/bin/dd of=$dir/in status=none", $pid, null, $input), gone($pid));
var_dump(file_get_contents("$dir/in") === $input);

// The given names are added to the inherited environment; other kinds of entry are left out.
putenv('KUTIL_INHERITED=yes');
$env = "/bin/sh -c \"env > $dir/env\"";
long_task_exec($env, $pid, ['KUTIL_A' => 'one', 5 => 'int key', 'KUTIL_B' => 7, "KUTIL_C=D" => 'x']);
gone($pid);
echo implode(' ', preg_grep('/^KUTIL/', file("$dir/env", FILE_IGNORE_NEW_LINES))), "\n";

// Failures: a warning and false; the command line appears only masked.
var_dump(long_task_exec("$dir/none password=secret"));
echo "error handler\n";
set_error_handler(function ($no, $text) { throw new ErrorException($text); });
try {
    long_task_exec("$dir/none");
} catch (ErrorException $e) {
    echo "thrown: ", str_contains($e->getMessage(), 'Unable to execute long task: ') ? 'yes' : 'no', "\n";
}
restore_error_handler();

// A forked child starts its own long task.
$child = pcntl_fork();
if ($child === 0) {
    $r = long_task_exec('/bin/true', $p);
    exit($r === null && $p > 0 && gone($p) ? 0 : 1);
}
pcntl_waitpid($child, $status);
echo "forked child: ", pcntl_wexitstatus($status), "\n";
var_dump(long_task_exec());
exec('rm -rf ' . escapeshellarg($dir));
?>
--EXPECTF--
""
word
"two words"
"a\"b"
"x=y"
"tab	here"
"end\ x\\"
-- shell syntax
NULL
bool(true)
bool(true)
array(0) {
}
NULL
bool(true)
bool(true)
KUTIL_INHERITED=yes KUTIL_A=one

Warning: Unable to execute long task: No such file or directory (Error code 2) at CreateProcess '%s/none "password=*"'<br>   at (vexecutil::start line %d)<br>   at (zif_long_task_exec line %d) in %s on line %d
bool(false)
error handler
thrown: yes
forked child: 0
bool(false)
