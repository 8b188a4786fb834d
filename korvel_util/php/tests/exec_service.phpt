--TEST--
korvel_exec, korvel_exec_with_response, korvel_long_task_exec, korvel_user_exec through the stand-in impersonation service
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM') || !getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in services');
if (!preg_match('/^Uid:\s+0\s/m', file_get_contents('/proc/self/status'))) die('skip the stand-in starts children as accounts: needs root');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $child, $stop] = kutil_start_services('exec');
$bin = "$root/product/admin/bin";

echo "-- korvel_exec\n";
var_dump(korvel_exec("$child stdout 5", $lines, $code), $lines, $code);
var_dump(korvel_exec("$child both", $lines), $lines);
korvel_exec("$child exit 3", $lines, $code);
var_dump($code);
foreach (['/bin/sh', "$bin/modules/../sh", 'sh', "$bin/child", "$bin/modules/t/../../../../../../bin/sh"] as $refused) {
    $lines = 'old value';
    try {
        korvel_exec($refused, $lines);
    } catch (Exception $e) {
        echo preg_match('/^Unable to execute application: .*(directory|utility name) is wrong!/', $e->getMessage()), ' ', json_encode($lines), "\n";
    }
}

echo "-- korvel_exec_with_response\n";
$input = str_repeat("a\0b", 350000);
$r = korvel_exec_with_response("$child echo", $input);
var_dump(array_keys($r), $r['stdout'] === $input, $r['stderr'], $r['exitCode']);
$r = korvel_exec_with_response("$child stderr 200000", '', null, ['A' => 'b', 1 => 'x']);
var_dump(strlen($r['stderr']), $r['stdout']);
$r = korvel_exec_with_response("$child cwd", '', '/tmp');
var_dump($r['stdout']);
try {
    korvel_exec_with_response("$child sleep 3000 password=secret", '', null, null, 0);
} catch (Exception $e) {
    $m = $e->getMessage();
    echo str_starts_with($m, 'Unable to execute korvel_exec_with_response: '), ' ',
        str_contains($m, '(Error code 1460)'), ' ', str_contains($m, 'password=*'), ' ',
        var_export(str_contains($m, 'secret'), true), "\n";
}

echo "-- korvel_long_task_exec\n";
var_dump(korvel_long_task_exec("$child exit 0", $pid), is_int($pid) && $pid > 0);
set_error_handler(function ($no, $text) { throw new ErrorException($text); });
try {
    korvel_long_task_exec('/bin/sh');
} catch (ErrorException $e) {
    echo "thrown: ", $e->getMessage(), "\n";
}
restore_error_handler();

echo "-- korvel_user_exec\n";
foreach (['nobody', 'root', 'no-such-account-here'] as $account) {
    try {
        korvel_user_exec($account, "$child uid");
    } catch (Exception $e) {
        echo $e->getMessage(), "\n";
    }
}

echo "-- forked child\n";
$pid = pcntl_fork();
if ($pid === 0) {
    exit(korvel_exec("$child stdout 2") === 'xx' ? 0 : 1);
}
pcntl_waitpid($pid, $status);
echo pcntl_wexitstatus($status), "\n";
echo implode("\n", array_unique(array_map(fn($l) => substr($l, 0, 30), file("$root/requests.log", FILE_IGNORE_NEW_LINES)))), "\n";

$stop();
?>
--EXPECTF--
-- korvel_exec
string(5) "xxxxx"
array(1) {
  [0]=>
  string(5) "xxxxx"
}
int(0)
string(4) "out
"
array(1) {
  [0]=>
  string(3) "out"
}
int(3)
1 []
1 []
1 []
1 []
1 []
-- korvel_exec_with_response
array(3) {
  [0]=>
  string(6) "stdout"
  [1]=>
  string(6) "stderr"
  [2]=>
  string(8) "exitCode"
}
bool(true)
string(0) ""
int(0)
int(200000)
string(0) ""
string(4) "/tmp"
1 1 1 false
-- korvel_long_task_exec
NULL
bool(true)
thrown: Unable to execute Korvel long task: Permission denied (Error code 5) at Unable to execute: '/bin/sh': directory is wrong!<br>   at (checkExecutePermission line %d)<br>   at (zif_korvel_long_task_exec line %d)
-- korvel_user_exec
Unable to execute korvel_user_exec: %sAccess denied: user nobody is not a member of zemcln group%s
Unable to execute korvel_user_exec: %sAccess denied: user root is not a member of zemcln group%s
Unable to execute korvel_user_exec: %sAccess denied: user no-such-account-here is not a member of zemcln group%s
-- forked child
0
code 5 sid S-1-22-1-0 flag 0 f
code 6 sid S-1-5-18 flag 0 fds
code 2 sid S-1-5-18 flag 0 fds
