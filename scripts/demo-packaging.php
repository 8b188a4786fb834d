<?php
// The packaging road seen from PHP: a private MariaDB server, the sample package "hello"
// imported in 1.0 and 1.1, and one application of it provisioned on the small PHP hosting of
// demo-hosting.php, configured, updated, backed up, changed, restored and removed; then the
// server stopped and its files removed. One line per step with its time, a summary table.
// Run by scripts/demo (which also removes everything should this script not get to it):
//   KORVEL_DEMO_WORK=<private folder> KORVEL_DEMO_ROOT=<source tree>
//   KORVEL_DEMO_REGISTRY_SETUP=<xib-registry-setup> php -n -d extension=<xib_php.so> demo-packaging.php
// Exit status: 0 every step played and right, 1 a step went wrong, 3 some step could not be
// played because the module lacks the functions it needs (each such step says which).

declare(strict_types=1);

require __DIR__ . '/demo-hosting.php';

final class Misstep extends RuntimeException
{
}

$work = getenv('KORVEL_DEMO_WORK') ?: '';
$root = getenv('KORVEL_DEMO_ROOT') ?: '';
$setupProgram = getenv('KORVEL_DEMO_REGISTRY_SETUP') ?: '';
if (!is_dir($work) || !is_dir($root) || !is_executable($setupProgram)) {
    fwrite(STDERR, "demo-packaging: run it through scripts/demo\n");
    exit(1);
}

$summary = [];
$outcome = [];

// Plays one step: skipped when a step it builds on did not succeed, "MISSING" when the module
// lacks a function it needs, "FAILED" when it throws; otherwise "ok" with the detail it returns.
function play(string $name, array $after, array $needs, callable $body): void
{
    global $summary, $outcome;
    $t0 = microtime(true);
    $blocked = array_values(array_filter($after, fn($step) => ($outcome[$step] ?? '') !== 'ok'));
    $missing = array_values(array_filter($needs, fn($f) => !function_exists($f)));
    if ($blocked) {
        $result = 'SKIPPED';
        $detail = 'not played: needs ' . implode(', ', $blocked);
    } elseif ($missing) {
        $result = 'MISSING';
        $detail = 'not played: the module has no ' . implode(', ', array_slice($missing, 0, 3))
            . (count($missing) > 3 ? sprintf(' (and %d more)', count($missing) - 3) : '');
    } else {
        try {
            $result = 'ok';
            $detail = $body();
        } catch (Throwable $e) {
            $result = 'FAILED';
            $detail = ($e instanceof Misstep ? '' : get_class($e) . ': ') . str_replace("\n", ' ', $e->getMessage());
        }
    }
    $ms = (microtime(true) - $t0) * 1000;
    $outcome[$name] = $result;
    $summary[] = [$name, $result, $ms, $detail];
    printf("  %-7s %-12s %7.0f ms  %s\n", $result, $name, $ms, $detail);
}

function check(bool $ok, string $what): void
{
    if (!$ok) throw new Misstep($what);
}

// The first value of a setting of the map, or "(none)".
function settingValue($settings, string $id): string
{
    return xib_controller_settingreadonlymap_haskey($settings, $id)
        ? xib_controller_setting_getvalue(xib_controller_settingreadonlymap_getvalue($settings, $id), 0) : '(none)';
}

// New values for some of the application's settings (configured by the next configure).
function changeSettings($app, array $values): void
{
    $current = xib_provision_applicationresource_settings($app);
    $changed = new_xib_controller_settingsharedmap();
    foreach ($values as $id => $value) {
        $setting = xib_controller_settingreadonlymap_getvalue($current, $id);
        xib_controller_setting_setvalue($setting, $value);
        xib_controller_settingsharedmap_insert($changed, $id, $setting);
    }
    xib_provision_applicationresource_setsettings($app, $changed);
}

$state = "$work/db";
$dbSettings = "$state/settings.env";
$odbc = "$work/odbc";
$server = null;
$db = [];

echo "packaging demo: the sample package's road through the PHP binding (work folder $work)\n";

// ---------------------------------------------------------------------------------------------
play('server', [], [], function () use ($root, $state, $dbSettings, $odbc, &$server, &$db) {
    [$status, $out, $err] = demo_run(["$root/testing/mariadb/start", $state, $dbSettings, $odbc],
        '', null, null, 120.0);
    check($status === 0, 'the server did not start: ' . trim($err . $out));
    foreach (file($dbSettings, FILE_IGNORE_NEW_LINES) as $line) {
        [$k, $v] = explode('=', $line, 2) + [1 => ''];
        $db[$k] = $v;
    }
    putenv("ODBCSYSINI=$odbc");
    $server = new DemoServer($db['KORVEL_DB_HOST'], $db['KORVEL_DB_PORT'], $db['KORVEL_DB_SOCKET'],
        $db['KORVEL_DB_ADMIN_USER']);
    return sprintf('private MariaDB %s on %s:%s (pid %s), data in %s', $server->version(),
        $server->host, $server->port, trim((string)@file_get_contents("$state/server.pid")),
        trim((string)@file_get_contents("$state/server.dir")));
});

$registry = null;
$configuration = null;
play('registry', ['server'], ['new_xib_controller_registryconfiguration', 'new_xib_controller_registry'],
    function () use ($work, $setupProgram, &$db, &$registry, &$configuration) {
        // The account's password goes into a file only this user may read.
        $file = "$work/registry.xml";
        $xml = sprintf('<XibRegistry><PackagesRepositoryRoot>%s</PackagesRepositoryRoot><Database>' .
            '<DriverLibrary>mysqlbridge.so</DriverLibrary><Host>%s</Host><Port>%s</Port><Name>demo_registry</Name>' .
            '<LoginName>%s</LoginName><LoginPassword>%s</LoginPassword></Database></XibRegistry>',
            ...array_map(fn($v) => htmlspecialchars($v, ENT_XML1), ["$work/repository", $db['KORVEL_DB_HOST'],
                $db['KORVEL_DB_PORT'], $db['KORVEL_DB_USER'], $db['KORVEL_DB_PASSWORD']]));
        $old = umask(077);
        file_put_contents($file, $xml);
        mkdir("$work/repository", 0700);
        umask($old);
        [$status, $out, $err] = demo_run([$setupProgram, $file], '', null, null, 60.0);
        check($status === 0, 'xib-registry-setup: ' . trim($err . $out));
        $configuration = new_xib_controller_registryconfiguration($file);
        $registry = new_xib_controller_registry($configuration);
        return 'registry database demo_registry made by xib-registry-setup, opened through the facade';
    });

$zips = [];
play('pack', [], [], function () use ($root, $work, &$zips) {
    foreach (['1.0', '1.1'] as $version) {
        $zip = "$work/hello-$version.zip";
        [$status, , $err] = demo_run(['cmake', '-E', 'tar', 'cf', $zip, '--format=zip', 'APP-META.xml', 'scripts', 'htdocs'],
            '', null, "$root/testing/packages/hello/$version");
        check($status === 0, "cannot pack hello $version: " . trim($err));
        $zips[$version] = $zip;
    }
    return sprintf('testing/packages/hello 1.0 and 1.1 packed (%d and %d bytes)', filesize($zips['1.0']), filesize($zips['1.1']));
});

$packages = [];
play('import', ['registry', 'pack'], ['xib_controller_registry_importpackage'],
    function () use (&$registry, &$zips, &$packages) {
        foreach ($zips as $version => $zip) {
            $p = xib_controller_registry_importpackage($registry, $zip);
            check(xib_registry_package_getname($p) === 'hello' && xib_registry_package_getversion($p) === $version,
                "imported $version as " . xib_registry_package_getname($p) . ' ' . xib_registry_package_getversion($p));
            $packages[$version] = $p;
        }
        return sprintf('hello 1.0 (%s) and 1.1 (%s) in the registry',
            substr(xib_registry_package_getuid($packages['1.0']), 0, 8), substr(xib_registry_package_getuid($packages['1.1']), 0, 8));
    });

$context = null;
$databases = null;
$environments = null;
play('hosting', ['server', 'registry'], array_merge(['new_xib_hosting_contextabstract', 'new_xib_hosting_resourcebrokerfactory',
    'new_xib_hosting_resourcebrokerabstract', 'new_xib_hosting_databaseabstract', 'new_xib_hosting_environmentabstract'],
    demo_hosting_needs()),
    function () use ($work, &$server, &$registry, &$context, &$databases, &$environments) {
        $factory = new DemoBrokerFactory();
        $databases = new DemoDatabaseBroker($server, 'demo_hosting');
        $environments = new DemoEnvironmentBroker("$work/hosting");
        $factory->add(DEMO_DATABASE_TYPE, $databases);
        $factory->add(DEMO_ENVIRONMENT_TYPE, $environments);
        $context = new DemoContext($registry, $factory);
        $brokers = xib_hosting_resourcebrokerfactory_getresourcebrokers($factory->_cPtr, DEMO_DATABASE_TYPE);
        check(xib_hosting_resourcebrokerreadonlylist_size($brokers) === 1, 'the factory does not hand out the database broker');
        return 'PHP director classes: context, broker factory, database broker on the demo server, shell environments';
    });

// ---------------------------------------------------------------------------------------------
// The application.
$app = null;
$record = null;
$env = null;

// The application's database (name, login) and environment folder, from the hosting's records.
function hostingState(DemoDatabaseBroker $databases, DemoEnvironmentBroker $environments): array
{
    $records = array_values($databases->records());
    $folders = glob($environments->root . '/*', GLOB_ONLYDIR) ?: [];
    return [$records, $folders];
}

function greetingRows(DemoServer $server, string $database): array
{
    return array_column($server->query("SELECT line FROM `$database`.greeting ORDER BY id"), 0);
}

play('provision', ['import', 'hosting'], ['new_xib_provision_application', 'xib_provision_applicationresource_provision',
    'xib_provision_applicationresource_settings', 'xib_provision_applicationresource_setsettings',
    'xib_provision_applicationresource_id', 'xib_provision_applicationresource_isprovisioned'],
    function () use (&$registry, &$packages, &$context, &$databases, &$environments, &$server, &$app, &$record, &$env) {
        $config = xib_controller_registry_newpackageconfiguration($registry, $packages['1.0']);
        xib_registry_packageconfiguration_save($config);
        $app = new_xib_provision_application($packages['1.0'], $config, $context->_cPtr);
        changeSettings($app, ['admin_password' => 'adm1n-' . demo_hex(12), 'title' => 'Hello']);
        xib_provision_applicationresource_provision($app);
        check(xib_provision_applicationresource_isprovisioned($app), 'not provisioned after provision');
        [$records, $folders] = hostingState($databases, $environments);
        check(count($records) === 1 && count($folders) === 1, sprintf('%d databases, %d environments', count($records), count($folders)));
        $record = $records[0];
        $env = $folders[0];
        check(greetingRows($server, $record[0]) === ['hello'], 'the install script made no greeting table');
        check(trim((string)@file_get_contents("$env/deploy/htdocs/index.php")) !== '', 'nothing deployed');
        $title = settingValue(xib_provision_applicationresource_settings($app), 'title');
        check($title === 'Hello (install)', "title after install: $title");
        check($context->provisioned === [xib_provision_applicationresource_id($app)], 'the context was not told');
        return sprintf('application %s: database %s (account %s), environment %s deployed, install script ran, title "%s"',
            substr(xib_provision_applicationresource_id($app), 0, 8), $record[0], $record[1], substr(basename($env), 0, 8), $title);
    });

play('settings', ['provision'], ['xib_provision_applicationresource_configure'], function () use (&$app, &$env) {
    changeSettings($app, ['title' => 'Greetings']);
    xib_provision_applicationresource_configure($app);
    $title = settingValue(xib_provision_applicationresource_settings($app), 'title');
    check($title === 'Greetings (configure)', "title after configure: $title");
    check(str_contains((string)@file_get_contents("$env/deploy/calls.log"), 'CALL configure'), 'no configure call in the script log');
    return "title changed and configured: the configure script answered \"$title\"";
});

play('update', ['settings'], ['xib_provision_application_update', 'xib_provision_applicationresource_package'], function () use (&$registry, &$app, &$packages, &$env) {
    $upgrades = xib_controller_registry_getpackageupgrades($registry, $packages['1.0']);
    $n = xib_registry_packagereadonlylist_size($upgrades);
    check($n === 1 && xib_registry_package_getversion(xib_registry_packagereadonlylist_at($upgrades, 0)) === '1.1',
        "the registry offers $n upgrades of hello 1.0, not 1.1");
    // The first try fails in the upgrade script (asked to by a file in the deployment): the
    // application is marked with an unfinished update, which refuses a configure, and the same
    // update run again finishes it.
    touch("$env/deploy/fail-upgrade-once");
    $failure = '';
    try {
        xib_provision_application_update($app, $packages['1.1']);
    } catch (Throwable $e) {
        $failure = $e->getMessage();
    }
    check($failure !== '', 'the first update did not fail');
    $refusal = '';
    try {
        xib_provision_applicationresource_configure($app);
    } catch (Throwable $e) {
        $refusal = $e->getMessage();
    }
    check(str_contains($refusal, 'did not finish'), "configure during the unfinished update: $refusal");
    xib_provision_application_update($app, $packages['1.1']);
    $version = xib_registry_package_getversion(xib_provision_applicationresource_package($app));
    check($version === '1.1', "package after the update: $version");
    $page = trim((string)@file_get_contents("$env/deploy/htdocs/index.php"));
    check(str_contains($page, 'Hello again'), 'the deployment still holds 1.0');
    $upgrades = substr_count((string)@file_get_contents("$env/deploy/calls.log"), 'CALL upgrade');
    check($upgrades === 2, "$upgrades upgrade script runs");
    return 'updated to hello 1.1: a first try failed in its script (configure refused meanwhile), '
        . 'the same update run again to its end';
});

$backup = null;
$backupVersion = '';
play('backup', ['provision'], ['xib_provision_applicationresource_createbackup', 'xib_controller_registry_getapplicationbackup'],
    function () use (&$registry, &$app, &$backup, &$backupVersion, &$server, &$record, &$env) {
        $backup = xib_provision_applicationresource_createbackup($app);
        $backupVersion = xib_registry_package_getversion(xib_provision_applicationresource_package($app));
        check(str_contains((string)@file_get_contents("$env/deploy/calls.log"), 'BACKUP'), 'the backup script did not run');
        $saved = xib_controller_registry_getapplicationbackup($registry, $backup);
        check(xib_registry_applicationbackup_getapplicationuid($saved)
            === xib_registry_application_getuid(xib_provision_applicationresource_application($app)),
            'the backup record names another application');
        $copies = $server->query("SHOW DATABASES LIKE '{$record[0]}\\_b%'");
        check(count($copies) === 1, count($copies) . ' database copies after the backup');
        return sprintf('application backup %s in the registry, the backup script ran, database copied to %s',
            substr($backup, 0, 8), $copies[0][0]);
    });

play('change', ['backup'], [], function () use (&$app, &$server, &$record) {
    changeSettings($app, ['title' => 'Changed']);
    xib_provision_applicationresource_configure($app);
    $server->query("INSERT INTO `{$record[0]}`.greeting VALUES (2, 'changed after the backup')");
    $title = settingValue(xib_provision_applicationresource_settings($app), 'title');
    return sprintf('title now "%s", greeting table now %d rows', $title, count(greetingRows($server, $record[0])));
});

play('restore', ['change'], ['xib_provision_applicationresource_restorebackup', 'xib_provision_application_getapplication'],
    function () use (&$app, &$backup, &$backupVersion, &$server, &$record, &$context) {
        xib_provision_applicationresource_restorebackup($app, $backup);
        $rows = greetingRows($server, $record[0]);
        check($rows === ['hello'], 'greeting table after the restore: ' . json_encode($rows));
        // A fresh handle: the registry's word, not what the old handle remembers.
        $app = xib_provision_application_getapplication(xib_provision_applicationresource_id($app), $context->_cPtr);
        $title = settingValue(xib_provision_applicationresource_settings($app), 'title');
        check($title === 'Greetings (configure)', "title after the restore: $title");
        $version = xib_registry_package_getversion(xib_provision_applicationresource_package($app));
        check($version === $backupVersion, "package $version after the restore, $backupVersion at the backup");
        return sprintf('backup %s restored into the application: title "%s", greeting table (%d row) and package %s as at the backup',
            substr($backup, 0, 8), $title, count($rows), $version);
    });

play('unprovision', ['provision'], ['xib_provision_applicationresource_unprovision'],
    function () use (&$app, &$databases, &$environments, &$server, &$record, &$context) {
        $uid = xib_provision_applicationresource_id($app);
        xib_provision_applicationresource_unprovision($app);
        [$records, $folders] = hostingState($databases, $environments);
        $left = $server->query("SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE '{$record[0]}%'");
        $accounts = $server->query("SELECT COUNT(*) FROM mysql.user WHERE user = '{$record[1]}'")[0][0];
        check(!$records && !$folders && !$left && $accounts === '0',
            sprintf('left behind: %d records, %d environments, %d databases, %s accounts', count($records), count($folders), count($left), $accounts));
        check(in_array($uid, $context->unprovisioned, true), 'the context was not told');
        return 'application removed: database, backups, accounts and environment gone, registry told';
    });

// ---------------------------------------------------------------------------------------------
// Whatever happened above: the server goes and its files with it.
play('clean-up', [], [], function () use ($root, $state, $dbSettings, $odbc) {
    $dir = trim((string)@file_get_contents("$state/server.dir"));
    $pid = trim((string)@file_get_contents("$state/server.pid"));
    if ($dir === '') return 'no server to stop';
    [$status, $out, $err] = demo_run(["$root/testing/mariadb/stop", $state, $dbSettings, $odbc], '', null, null, 60.0);
    check($status === 0, 'the server did not stop: ' . trim($err . $out));
    clearstatcache();
    check(!is_dir($dir), "$dir is still there");
    check($pid === '' || !file_exists("/proc/$pid") || str_contains((string)@file_get_contents("/proc/$pid/stat"), ') Z '),
        "server $pid still runs");
    return "server $pid stopped, its data directory removed";
});

echo "\n";
printf("%-12s %-8s %8s  %s\n", 'step', 'result', 'time', 'detail');
echo str_repeat('-', 100), "\n";
$total = 0.0;
foreach ($summary as [$name, $result, $ms, $detail]) {
    $total += $ms;
    printf("%-12s %-8s %6.0f ms  %s\n", $name, $result, $ms, strlen($detail) > 70 ? substr($detail, 0, 67) . '...' : $detail);
}
printf("%-12s %-8s %6.0f ms\n", 'total', '', $total);

$results = array_column($summary, 1);
if (in_array('FAILED', $results, true)) exit(1);
if (in_array('MISSING', $results, true) || in_array('SKIPPED', $results, true)) {
    echo "\nSome steps could not be played: this module lacks the functions they need (see MISSING above).\n";
    exit(3);
}
exit(0);
