--TEST--
korvel_util: the user cache belongs to one process; no other process or account can read or fill it
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_PHP') || !getenv('KORVEL_UTIL_PHPT_MODULE')) die('skip the PHP CLI and module are not named');
?>
--FILE--
<?php
$php = getenv('KORVEL_UTIL_PHPT_PHP');
$module = getenv('KORVEL_UTIL_PHPT_MODULE');
korvel_set_user_cache_data('secret', 'only mine');
$code = 'var_dump(korvel_get_user_cache_data("secret")); korvel_set_user_cache_data("planted", "x");';
$runs = [[$php, '-n', '-d', "extension=$module", '-r', $code]];
if (posix_getuid_or_root() && is_executable('/usr/bin/setpriv')) {
    $runs[] = array_merge(['/usr/bin/setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'], $runs[0]);
}
function posix_getuid_or_root(): bool {
    return preg_match('/^Uid:\s+\d+\s+(\d+)/m', file_get_contents('/proc/self/status'), $m) && $m[1] === '0';
}
foreach ($runs as $i => $args) {
    $p = proc_open($args, [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    $out = trim(stream_get_contents($pipes[1]) . stream_get_contents($pipes[2]));
    fclose($pipes[1]);
    fclose($pipes[2]);
    echo 'exit ', proc_close($p), ': ', $out, "\n";
}
var_dump(korvel_get_user_cache_data('planted'), korvel_get_user_cache_data('secret'));
// Nothing was written anywhere for it.
var_dump(glob(sys_get_temp_dir() . '/*') === [] || !preg_grep('/cache/i', glob(sys_get_temp_dir() . '/*')));
?>
--EXPECTF--
exit 0: bool(false)
%Aexit 0: bool(false)
%Abool(false)
string(9) "only mine"
bool(true)
