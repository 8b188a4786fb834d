--TEST--
set_admin_password: the panel database login and the stored "pwd" change together, or neither does
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in service');
if (!is_file((string) getenv('KORVEL_TEST_DB_ENV'))) die('skip no test database (the ctest fixture "mariadb")');
if (!is_executable('/usr/bin/mariadb')) die('skip no mariadb client');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $key] = kutil_private_root('adminpw');
$db = [];
foreach (file(getenv('KORVEL_TEST_DB_ENV'), FILE_IGNORE_NEW_LINES) as $line) {
    if (preg_match('/^([A-Z_]+)=(.*)$/', $line, $m)) $db[$m[1]] = $m[2];
}
// Runs the statement as the account; [exit code, output]. The password goes by the
// environment, the statement by standard input.
function sql(array $db, string $user, string $password, string $statement): array {
    $p = proc_open(['mariadb', '--no-defaults', '--protocol=tcp', '-h', $db['KORVEL_DB_HOST'], '-P',
        $db['KORVEL_DB_PORT'], '-u', $user, '--batch', '--skip-column-names', '--connect-timeout=10'],
        [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes, null, ['MYSQL_PWD' => $password]);
    fwrite($pipes[0], $statement);
    fclose($pipes[0]);
    $out = stream_get_contents($pipes[1]) . stream_get_contents($pipes[2]);
    return [proc_close($p), trim($out)];
}
function canLogIn(array $db, string $login, string $password): bool {
    return sql($db, $login, $password, 'SELECT 1')[0] === 0;
}

$login = 'kutil_' . getmypid() . '_' . bin2hex(random_bytes(3));
$old = 'old-' . bin2hex(random_bytes(6));
[$rc, $out] = sql($db, $db['KORVEL_DB_USER'], $db['KORVEL_DB_PASSWORD'],
    "CREATE USER '$login'@'127.0.0.1' IDENTIFIED BY '$old'; GRANT ALL PRIVILEGES ON *.* TO '$login'@'127.0.0.1';");
if ($rc !== 0) die("cannot create the login: $out\n");

$installer = "$root/registry/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/KORVEL/Installer/KorvelCP";
mkdir($installer, 0755, true);
file_put_contents("$installer/INSTALLDIR", "REG_SZ\n/opt/korvel\n");
mkdir("$root/product/admin/logs", 0755, true);
file_put_contents("$key/PRODUCT_ROOT_D", "REG_SZ\n$root/product\n");
file_put_contents("$key/Debug", "REG_DWORD\n1\n");
putenv("KORVEL_DB_HOST={$db['KORVEL_DB_HOST']}");
putenv("KORVEL_DB_PORT={$db['KORVEL_DB_PORT']}");
putenv("KORVEL_DB_LOGIN=$login");
putenv("KORVEL_DB_NAME={$db['KORVEL_DB_DATABASE']}");
// The current password comes from the service's "pwd".
putenv('KORVEL_DB_PASSWD');
putenv('KORVEL_DB_SOCK');

echo "-- the service stores it\n";
$stop = kutil_panel($root, "password pwd=$old\n");
var_dump(set_admin_password('n3w'), get_admin_password());
var_dump(canLogIn($db, $login, 'n3w'), canLogIn($db, $login, $old));
$stop();

echo "-- the service refuses it: the login keeps its password\n";
$stop = kutil_panel($root, "password pwd=n3w\n", ['--refuse-stores']);
try {
    set_admin_password('n3w-refused');
} catch (Exception $e) {
    $m = $e->getMessage();
    echo str_starts_with($m, 'Unable to set admin password: '), ' ', str_contains($m, 'Storing is refused'), ' ',
        var_export(str_contains($m, 'n3w'), true), "\n";
}
var_dump(get_admin_password(), canLogIn($db, $login, 'n3w'), canLogIn($db, $login, 'n3w-refused'));
$stop();

echo "-- a password with a NUL byte (no login could present it whole) is refused: nothing changes\n";
$stop = kutil_panel($root, "password pwd=n3w\n");
try {
    set_admin_password("n3w\0more");
} catch (Exception $e) {
    echo $e->getMessage(), "\n";
}
var_dump(get_admin_password(), canLogIn($db, $login, 'n3w'));
$stop();

echo "-- the database refuses the login: nothing changes\n";
$stop = kutil_panel($root, "password pwd=not-the-password\n");
try {
    set_admin_password('n3w-unreached');
} catch (Exception $e) {
    echo str_starts_with($e->getMessage(), 'Unable to set admin password: '), ' ',
        var_export(str_contains($e->getMessage(), 'not-the-password'), true), "\n";
}
var_dump(get_admin_password(), canLogIn($db, $login, 'n3w'));
$stop();

echo "-- no password in the log\n";
$log = kutil_debug_log("$root/product");
var_dump(str_contains($log, 'n3w'), str_contains($log, $old), str_contains($log, 'not-the-password'));

sql($db, $db['KORVEL_DB_USER'], $db['KORVEL_DB_PASSWORD'], "DROP USER '$login'@'127.0.0.1';");
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECT--
-- the service stores it
bool(true)
string(3) "n3w"
bool(true)
bool(false)
-- the service refuses it: the login keeps its password
1 1 false
string(3) "n3w"
bool(true)
bool(false)
-- a password with a NUL byte (no login could present it whole) is refused: nothing changes
Bad argument
string(3) "n3w"
bool(true)
-- the database refuses the login: nothing changes
1 false
string(16) "not-the-password"
bool(true)
-- no password in the log
bool(false)
bool(false)
bool(false)
