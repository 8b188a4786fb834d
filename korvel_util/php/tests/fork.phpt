--TEST--
korvel_util works in a forked child that exits at once, and starts no thread
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!function_exists('pcntl_fork')) die('skip pcntl_fork is not available');
?>
--FILE--
<?php
function threads(): int {
    return preg_match('/^Threads:\s+(\d+)/m', file_get_contents('/proc/self/status'), $m) ? (int)$m[1] : -1;
}
korvel_set_user_cache_data('who', 'parent');
idn_toascii('bücher.example');
korvel_get_hardware_info();
korvel_log_internal('kutil_fork', 'off');
echo 'threads after use: ', threads(), "\n";

foreach (['uses the module', 'exits at once'] as $kind) {
    $pid = pcntl_fork();
    if ($pid === 0) {
        if ($kind === 'exits at once') exit(7);
        $ok = korvel_get_user_cache_data('who') === 'parent'
            && idn_toascii('пример.рф') === 'xn--e1afmkfd.xn--p1ai'
            && korvel_str_replace(['a'], ['b'], 'aa') === 'bb'
            && is_array(korvel_get_macs());
        korvel_set_user_cache_data('who', 'child');
        exit($ok ? 0 : 1);
    }
    $status = 0;
    for ($i = 0; $i < 1000 && pcntl_waitpid($pid, $status, WNOHANG) === 0; $i++) usleep(10000);
    echo "child that $kind: ", pcntl_wifexited($status) ? 'exit ' . pcntl_wexitstatus($status) : 'did not exit', "\n";
}
var_dump(korvel_get_user_cache_data('who'));
?>
--EXPECT--
threads after use: 1
child that uses the module: exit 0
child that exits at once: exit 7
string(6) "parent"
