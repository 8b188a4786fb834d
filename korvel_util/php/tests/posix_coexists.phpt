--TEST--
korvel_util loads beside ext/posix in any order; its posix_uname only stands in when posix is absent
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
function run(array $args): array {
    $p = proc_open($args, [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    $out = stream_get_contents($pipes[1]);
    $err = stream_get_contents($pipes[2]);
    fclose($pipes[1]);
    fclose($pipes[2]);
    return [proc_close($p), $out, $err];
}
$probe = 'echo (new ReflectionFunction("posix_uname"))->getExtensionName(), " ", implode(",", array_keys(posix_uname())), "\n";';

// Debian's default ini (posix comes from conf.d).
[$rc, $out, $err] = run([$php, '-d', "extension=$module", '-m']);
$modules = explode("\n", $out);
echo 'default ini: exit ', $rc, ', korvel_util ', in_array('korvel_util', $modules) ? 'listed' : 'missing',
     ', posix ', in_array('posix', $modules) ? 'listed' : 'missing', ', stderr ', json_encode($err), "\n";
[$rc, $out, $err] = run([$php, '-d', "extension=$module", '-r', $probe]);
echo 'default ini: ', trim($out), $err, "\n";

foreach ([['posix', $module], [$module, 'posix']] as $order) {
    [$rc, $out, $err] = run([$php, '-n', '-d', "extension=$order[0]", '-d', "extension=$order[1]", '-r', $probe]);
    echo ($order[0] === 'posix' ? 'posix first: ' : 'korvel_util first: '), trim($out), $err, "\n";
}

[$rc, $out, $err] = run([$php, '-n', '-d', "extension=$module", '-r', $probe . '
    $u = posix_uname();
    var_dump($u["sysname"] === php_uname("s"), $u["release"] === php_uname("r"), $u["version"] === php_uname("v"));
    var_dump($u["machine"] === (php_uname("m") === "x86_64" ? "amd64" : $u["machine"]));
    var_dump(str_starts_with($u["nodename"], gethostname()));
    try { posix_uname(1); } catch (ArgumentCountError $e) { echo $e->getMessage(), "\n"; }']);
echo 'alone: ', $out, $err;
?>
--EXPECT--
default ini: exit 0, korvel_util listed, posix listed, stderr ""
default ini: posix sysname,nodename,release,version,machine,domainname
posix first: posix sysname,nodename,release,version,machine,domainname
korvel_util first: posix sysname,nodename,release,version,machine,domainname
alone: korvel_util sysname,nodename,release,version,machine
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
posix_uname() expects exactly 0 arguments, 1 given
