--TEST--
korvel_exec and korvel_exec_with_response start the very program they judged: long-path prefixes, tabs, capitals and a planted tree under the working folder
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
[$root, $child, $stop] = kutil_start_services('planted');
$bin = "$root/product/admin/bin";
copy($child, "$bin/modules/t/real");
chmod("$bin/modules/t/real", 0755);

// A working folder holding the tree that a start relative to it would find: "\\?\" + the
// absolute path, and "\??\" + the same.
$work = "$root/work";
foreach (['\\\\?\\', '\\??\\'] as $prefix) {
    $planted = "$work/$prefix$bin/modules/t/real";
    mkdir(dirname($planted), 0755, true);
    file_put_contents($planted, "#!/bin/sh\necho planted\n");
    chmod($planted, 0755);
}
chdir($work);
foreach (['\\\\?\\', '\\??\\'] as $prefix) {
    echo json_encode(korvel_exec("$prefix$bin/modules/t/real uid")), ' ';
    echo json_encode(korvel_exec_with_response("\"$prefix$bin/modules/t/real\" uid", '', $work)['stdout']), "\n";
}

// Refused: what the start's split yields (a tab ends the program too), another spelling of a
// folder, a prefix whose rest is relative.
file_put_contents("$bin/modules/m", "#!/bin/sh\necho started\n");
chmod("$bin/modules/m", 0755);
foreach (["$bin/modules/m\t/tool", "$bin/modules/m\t/tool x", strtoupper($bin) . '/modules/t/real uid',
          "$bin/MODULES/t/real uid", '\\\\?\\' . ltrim("$bin/modules/t/real", '/')] as $line) {
    foreach (['korvel_exec', 'korvel_exec_with_response'] as $run) {
        try {
            $run($line);
            echo "started: ", json_encode($line), "\n";
        } catch (Exception $e) {
            echo preg_match('/directory is wrong!/', $e->getMessage()), ' ';
        }
    }
}
echo "\n";

// Run as the process's own account (root here), korvel_exec starts the utility itself once it
// is judged: the impersonation service is asked for nothing more.
$starts = fn() => substr_count((string)@file_get_contents("$root/requests.log"), 'code 6 ');
$before = $starts();
var_dump(korvel_exec("$bin/modules/t/real exit 3", $lines, $code), $code, korvel_exec("$bin/modules/t/real uid"));
var_dump($starts() === $before);
$stop();
?>
--EXPECT--
"0" "0"
"0" "0"
1 1 1 1 1 1 1 1 1 1 
string(0) ""
int(3)
string(1) "0"
bool(true)
