<?php
// A small hosting written in PHP on the director classes of the xib_php module, for the packaging
// scene of scripts/demo: libxib calls these classes' methods while it provisions.
// - DemoEnvironment: a shell environment in <root>/<id>/ ("deploy" holds the deployed package
//   and is the scripts' working directory, "tmp" and "home" their TMPDIR and HOME);
// - DemoDatabase: a database "db_<12 hex>" with the account "u_<12 hex>" on the demo's MariaDB
//   server, recorded in a table of the broker's; a backup copies every table into
//   "<name>_b<8 hex>";
// - the two brokers, the broker factory and the context.
// Every resource id is a GUID: an id never names a path or a statement of its own.

declare(strict_types=1);

require_once getenv('KORVEL_DEMO_ROOT') . '/xibc/php/tests/fixtures/hosting_proxies.inc';

const DEMO_DATABASE_TYPE = 'xib.database';
const DEMO_ENVIRONMENT_TYPE = 'xib.environment';

// Raised to libxib, which reports it as a hosting failure with this message.
final class DemoHostingError extends RuntimeException
{
}

// The module's functions the hosting itself calls while libxib provisions.
function demo_hosting_needs(): array
{
    return ['new_xib_hosting_resourcebrokerlist', 'xib_hosting_resourcebrokerlist_push_back',
        'new_xib_hosting_resourcelist', 'new_xib_hosting_issuelist', 'xib_hosting_issuelist_push_back',
        'new_xib_hosting_scriptingenginelist', 'xib_hosting_scriptingenginelist_push_back',
        'new_xib_hosting_opturlmapping', 'xib_provision_resourceconfiguration_getresourcetype',
        'new_xib_directorcast', 'xib_directorcast___deref__'];
}

function demo_hex(int $count): string
{
    return substr(bin2hex(random_bytes(intdiv($count + 1, 2))), 0, $count);
}

function demo_guid(): string
{
    $hex = demo_hex(32);
    $hex[12] = '4';
    $hex[16] = '89ab'[hexdec($hex[16]) % 4];
    return substr($hex, 0, 8) . '-' . substr($hex, 8, 4) . '-' . substr($hex, 12, 4) . '-' .
        substr($hex, 16, 4) . '-' . substr($hex, 20, 12);
}

function demo_is_guid(string $text): bool
{
    return preg_match('/\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\z/', $text) === 1;
}

function demo_password(): string
{
    $alphabet = 'abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789';
    $text = '';
    while (strlen($text) < 24) $text .= $alphabet[random_int(0, strlen($alphabet) - 1)];
    return $text;
}

// Runs argv (no shell) with the given input, environment and working directory; returns
// [exit status or -signal, standard output, standard error, timed out]. Output beyond $cap
// bytes per stream is dropped.
function demo_run(array $argv, string $input = '', ?array $env = null, ?string $cwd = null,
                  float $timeLimit = 60.0, int $cap = 1 << 20): array
{
    $proc = proc_open($argv, [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes, $cwd, $env);
    if (!is_resource($proc)) throw new DemoHostingError('cannot start ' . basename($argv[0]));
    fwrite($pipes[0], $input);
    fclose($pipes[0]);
    $out = ['', ''];
    $open = [1 => $pipes[1], 2 => $pipes[2]];
    $deadline = microtime(true) + $timeLimit;
    $timedOut = false;
    while ($open) {
        $left = $deadline - microtime(true);
        if ($left <= 0) {
            $timedOut = true;
            proc_terminate($proc, 9);
            break;
        }
        $read = array_values($open);
        $none = null;
        if (stream_select($read, $none, $none, (int)$left, (int)(fmod($left, 1.0) * 1e6)) === false) break;
        foreach ($read as $stream) {
            $i = array_search($stream, $open, true);
            $chunk = fread($stream, 65536);
            if ($chunk === '' || $chunk === false) {
                fclose($stream);
                unset($open[$i]);
            } elseif (strlen($out[$i - 1]) < $cap) {
                $out[$i - 1] .= substr($chunk, 0, $cap - strlen($out[$i - 1]));
            }
        }
    }
    foreach ($open as $stream) fclose($stream);
    $status = proc_close($proc);
    return [$status, $out[0], $out[1], $timedOut];
}

// The demo's MariaDB server, reached as its administrator over the socket. Statements go in on
// standard input, so neither they nor the passwords in them show on a command line.
final class DemoServer
{
    public function __construct(public string $host, public string $port, public string $socket,
                                public string $admin)
    {
    }

    // Rows of the last statement, as lists of strings.
    public function query(string $sql, array $secrets = []): array
    {
        [$status, $out, $err] = demo_run(['mariadb', '--no-defaults', '--protocol=socket',
            "--socket={$this->socket}", "--user={$this->admin}", '--batch', '--skip-column-names',
            '--connect-timeout=5'], $sql, ['PATH' => '/usr/bin:/bin'], null, 60.0);
        if ($status !== 0) {
            $err = trim(str_replace($secrets, '***', $err));
            throw new DemoHostingError('database server: ' . ($err === '' ? "status $status" : $err));
        }
        $rows = [];
        foreach (explode("\n", rtrim($out, "\n")) as $line) {
            if ($line !== '') $rows[] = explode("\t", $line);
        }
        return $rows;
    }

    public function version(): string
    {
        return $this->query('SELECT VERSION()')[0][0];
    }
}

// A ZIP archive's members, read with zlib alone (the CLI runs without the zip extension):
// [name => [content or null for a folder, mode]]. Refuses what could leave the folder it goes to.
function demo_zip_members(string $path, int $maxBytes = 64 << 20): array
{
    $data = @file_get_contents($path);
    if ($data === false) throw new DemoHostingError("cannot read $path");
    $end = strrpos($data, "PK\x05\x06");
    if ($end === false || strlen($data) - $end < 22) throw new DemoHostingError("$path is not a ZIP archive");
    $eocd = unpack('vdisk/vcddisk/vhere/ventries/Vsize/Voffset', $data, $end + 4);
    $at = $eocd['offset'];
    $members = [];
    $total = 0;
    for ($i = 0; $i < $eocd['entries']; ++$i) {
        if (substr($data, $at, 4) !== "PK\x01\x02") throw new DemoHostingError("$path: damaged directory");
        $h = unpack('vmade/vneed/vflags/vmethod/vtime/vdate/Vcrc/Vcsize/Vusize/vnamelen/vextralen/vcommentlen/vdisk/vint/Vext/Vlocal',
            $data, $at + 4);
        $name = substr($data, $at + 46, $h['namelen']);
        $at += 46 + $h['namelen'] + $h['extralen'] + $h['commentlen'];
        $mode = ($h['ext'] >> 16) & 0xffff;
        $folder = str_ends_with($name, '/');
        $plain = rtrim($name, '/');
        if ($plain === '' || $plain[0] === '/' || str_contains($plain, "\0") || str_contains($plain, '\\')
            || in_array('..', explode('/', $plain), true)) {
            throw new DemoHostingError("refused archive member: $name");
        }
        if (($mode & 0170000) !== 0 && ($mode & 0170000) !== ($folder ? 0040000 : 0100000)) {
            throw new DemoHostingError("refused archive member (not a file): $name");
        }
        if ($folder) {
            $members[$plain] = [null, 0755];
            continue;
        }
        if (substr($data, $h['local'], 4) !== "PK\x03\x04") throw new DemoHostingError("$path: damaged member $name");
        $local = unpack('vnamelen/vextralen', $data, $h['local'] + 26);
        $raw = substr($data, $h['local'] + 30 + $local['namelen'] + $local['extralen'], $h['csize']);
        $total += $h['usize'];
        if ($total > $maxBytes) throw new DemoHostingError("$path: too large");
        $content = match ($h['method']) {
            0 => $raw,
            8 => @gzinflate($raw, $h['usize'] + 1),
            default => throw new DemoHostingError("$path: unsupported compression of $name"),
        };
        if ($content === false || strlen($content) !== $h['usize']
            || hash('crc32b', $content) !== sprintf('%08x', $h['crc'])) {
            throw new DemoHostingError("$path: damaged member $name");
        }
        $members[$plain] = [$content, ($mode & 0111) ? 0755 : 0644];
    }
    return $members;
}

// ---------------------------------------------------------------------------------------------

final class DemoEnvironment extends Xib_Hosting_EnvironmentAbstract
{
    public function __construct(private string $root, private string $envId)
    {
        if (!demo_is_guid($envId)) throw new DemoHostingError('not a resource id of this hosting');
        parent::__construct();
    }

    public function directory(): string
    {
        return "{$this->root}/{$this->envId}";
    }

    public function deployDirectory(): string
    {
        return $this->directory() . '/deploy';
    }

    public function id() { return $this->envId; }

    public function provision($configuration, $consumer)
    {
        foreach (['', '/deploy', '/tmp', '/home'] as $part) {
            $dir = $this->directory() . $part;
            if (!is_dir($dir) && !mkdir($dir, 0700)) throw new DemoHostingError("cannot make $dir");
        }
    }

    public function configure($configuration) {}
    public function disable() {}
    public function enable() {}

    public function unprovision($consumer)
    {
        if (is_dir($this->directory())) {
            [$status] = demo_run(['rm', '-rf', '--', $this->directory()]);
            clearstatcache();
            if ($status !== 0) throw new DemoHostingError("cannot remove environment {$this->envId}");
        }
    }

    public function createBackup() { return ''; }
    public function restoreBackup($backupId) {}
    public function removeBackup($backupId) {}

    // The names temporaryFilePath hands out, or a plain relative path below "deploy".
    private function inside(string $path): string
    {
        $temporary = $this->directory() . '/tmp/';
        if (str_starts_with($path, $temporary) && preg_match('#\A[0-9a-f]{32}\z#', substr($path, strlen($temporary)))) {
            return $path;
        }
        if ($path === '' || $path[0] === '/' || str_contains($path, "\0") || in_array('..', explode('/', $path), true)) {
            throw new DemoHostingError("path outside the deployment: $path");
        }
        return $this->deployDirectory() . '/' . $path;
    }

    public function deployImage($archiveURI, $format)
    {
        if ($format !== 'ZIP') throw new DemoHostingError("unsupported image format $format");
        if (!is_dir($this->deployDirectory())) throw new DemoHostingError("environment {$this->envId} is not provisioned");
        foreach (demo_zip_members($archiveURI) as $name => [$content, $mode]) {
            $target = $this->deployDirectory() . '/' . $name;
            // A link planted below the deployment would lead the write elsewhere.
            for ($p = dirname($target); $p !== $this->deployDirectory(); $p = dirname($p)) {
                if (is_link($p)) throw new DemoHostingError("refused archive member: $name");
            }
            if (is_link($target)) unlink($target);
            if ($content === null) {
                if (!is_dir($target) && !mkdir($target, $mode, true)) throw new DemoHostingError("cannot make $name");
                continue;
            }
            if (!is_dir(dirname($target)) && !mkdir(dirname($target), 0755, true)) {
                throw new DemoHostingError("cannot make " . dirname($name));
            }
            if (file_put_contents($target, $content) !== strlen($content) || !chmod($target, $mode)) {
                throw new DemoHostingError("cannot write $name");
            }
        }
    }

    public function executeCode($code)
    {
        $result = new_xib_hosting_codeexecutionresult();
        $name = xib_hosting_code_filename_get($code);
        if ($name === '' || str_contains($name, '/') || $name === '..' || str_contains($name, "\0")) {
            xib_hosting_codeexecutionresult_errorstream_set($result, 'refused script name');
            return $result;
        }
        $script = $this->deployDirectory() . "/scripts/$name";
        $language = xib_hosting_code_language_get($code);
        if (xib_hosting_code_binaryexecutable_get($code)) {
            $argv = [$script];
        } elseif ($language === 'sh') {
            $argv = ['/bin/sh', $script];
        } elseif ($language === 'php') {
            $argv = [PHP_BINARY, '-n', $script];
        } else {
            xib_hosting_codeexecutionresult_errorstream_set($result, "unsupported script language: $language");
            return $result;
        }
        $arguments = xib_hosting_code_getarguments($code);
        for ($i = 0, $n = xib_stringsharedreadonlylist_size($arguments); $i < $n; ++$i) {
            $argv[] = xib_stringsharedreadonlylist_at($arguments, $i);
        }
        // Exactly the request's variables, and PATH, LANG, TMPDIR and HOME of the hosting's own.
        $env = [];
        $variables = xib_hosting_code_getenvironment($code);
        $keys = xib_controller_stringreadonlymap_getkeys($variables);
        for ($i = 0, $n = xib_stringvalues_size($keys); $i < $n; ++$i) {
            $key = xib_stringvalues_get($keys, $i);
            $value = xib_controller_stringreadonlymap_getvalue($variables, $key);
            if ($key === '' || strpbrk($key, "=\0") !== false || str_contains($value, "\0")) {
                xib_hosting_codeexecutionresult_errorstream_set($result, 'refused environment variable name');
                return $result;
            }
            $env[$key] = $value;
        }
        $env = array_merge($env, ['PATH' => '/usr/bin:/bin', 'LANG' => 'C.UTF-8',
            'TMPDIR' => $this->directory() . '/tmp', 'HOME' => $this->directory() . '/home']);
        try {
            [$status, $out, $err, $timedOut] = demo_run($argv, '', $env, $this->deployDirectory());
        } catch (DemoHostingError $e) {
            xib_hosting_codeexecutionresult_errorstream_set($result, $e->getMessage());
            return $result;
        }
        xib_hosting_codeexecutionresult_successful_set($result, $status === 0 && !$timedOut);
        xib_hosting_codeexecutionresult_returnvalue_set($result, (string)$status);
        xib_hosting_codeexecutionresult_outputstream_set($result, $out);
        xib_hosting_codeexecutionresult_errorstream_set($result, $err . ($timedOut ? 'time limit exceeded' : ''));
        return $result;
    }

    public function putFile($path, $content)
    {
        // Handed-over files may hold secrets: owner-only, and never through a link.
        $target = $this->inside($path);
        if (is_link($target)) throw new DemoHostingError("cannot write $path");
        $old = umask(077);
        $written = file_put_contents($target, $content);
        umask($old);
        if ($written !== strlen($content) || !chmod($target, 0600)) throw new DemoHostingError("cannot write $path");
    }

    public function getFile($path)
    {
        $content = @file_get_contents($this->inside($path));
        if ($content === false) throw new DemoHostingError("cannot read $path");
        return $content;
    }

    public function deleteFiles($paths)
    {
        for ($i = 0, $n = xib_stringsharedreadonlylist_size($paths); $i < $n; ++$i) {
            $target = $this->inside(xib_stringsharedreadonlylist_at($paths, $i));
            if (is_file($target) || is_link($target)) unlink($target);
        }
    }

    public function fileAbsolutePath($path) { return $this->inside($path); }

    public function temporaryFilePath() { return $this->directory() . '/tmp/' . demo_hex(32); }

    public function urlMapping()
    {
        $mapping = new_xib_hosting_urlmapping();
        $protocols = new_xib_stringsharedlist();
        xib_stringsharedlist_push_back($protocols, 'http');
        xib_hosting_urlmapping_protocols_set($mapping, $protocols);
        xib_hosting_urlmapping_host_set($mapping, 'hello.test');
        xib_hosting_urlmapping_port_set($mapping, '80');
        xib_hosting_urlmapping_path_set($mapping, '/');
        return new_xib_hosting_opturlmapping($mapping);
    }

    public function scriptingEngines()
    {
        $engines = new_xib_hosting_scriptingenginelist();
        $php = new_xib_hosting_scriptingengine();
        xib_hosting_scriptingengine_name_set($php, 'php');
        xib_hosting_scriptingengine_version_set($php, PHP_MAJOR_VERSION . '.' . PHP_MINOR_VERSION);
        xib_hosting_scriptingenginelist_push_back($engines, $php);
        return $engines;
    }
}

// The PHP object behind a hosting resource libxib hands over, or null when it is none of ours.
function demo_php_object($resource): ?object
{
    $object = xib_directorcast___deref__(new_xib_directorcast(is_object($resource) ? $resource->_cPtr : $resource));
    return is_object($object) ? $object : null;
}

// Issues a broker reports for a configuration it does not serve.
function demo_refuse($issues, string $message): bool
{
    $issue = new_xib_hosting_issue();
    xib_hosting_issue_issuecode_set($issue, 1);
    xib_hosting_issue_issuemessage_set($issue, $message);
    xib_hosting_issuelist_push_back($issues, $issue);
    return false;
}

final class DemoEnvironmentBroker extends Xib_Hosting_ResourceBrokerAbstract
{
    /** @var DemoEnvironment[] what it handed out, kept for the request */
    public array $made = [];

    public function __construct(public string $root)
    {
        if (!is_dir($root) && !mkdir($root, 0700, true)) throw new DemoHostingError("cannot make $root");
        parent::__construct();
    }

    public function isResourceConfigurationCompatible($configuration, $issues)
    {
        return xib_provision_resourceconfiguration_getresourcetype($configuration) === DEMO_ENVIRONMENT_TYPE
            || demo_refuse($issues, 'shell environments only');
    }

    public function isResourceCompatibleWithConfiguration($resource, $configuration, $issues)
    {
        return demo_php_object($resource) instanceof DemoEnvironment;
    }

    public function getResourcesCompatibleWithConfiguration($configuration)
    {
        return new_xib_hosting_resourcelist();
    }

    public function newResource($configuration)
    {
        if (xib_provision_resourceconfiguration_getresourcetype($configuration) !== DEMO_ENVIRONMENT_TYPE) {
            throw new DemoHostingError('shell environments only');
        }
        return $this->made[] = new DemoEnvironment($this->root, demo_guid());
    }

    public function resourceExists($resourceId)
    {
        return demo_is_guid($resourceId) && is_dir("{$this->root}/$resourceId");
    }

    public function getResource($resourceId, $consumer)
    {
        if (!$this->resourceExists($resourceId)) throw new DemoHostingError("no environment with id $resourceId");
        return $this->made[] = new DemoEnvironment($this->root, $resourceId);
    }
}

final class DemoDatabase extends Xib_Hosting_DatabaseAbstract
{
    public function __construct(private DemoDatabaseBroker $broker, private array $record)
    {
        parent::__construct();
    }

    public function id() { return $this->record['id']; }

    private function admin(string $sql): array
    {
        return $this->broker->server->query($sql, [$this->record['password']]);
    }

    public function provision($configuration, $consumer)
    {
        ['id' => $id, 'name' => $name, 'login' => $login, 'password' => $password] = $this->record;
        // Recorded first, so whatever of it exists can be found and dropped again.
        $this->broker->state("INSERT INTO korvel_hosting_database (id, name, login, password) " .
            "VALUES ('$id', '$name', '$login', '$password')", [$password]);
        $this->admin("CREATE DATABASE `$name` CHARACTER SET utf8mb4");
        foreach (['localhost', '127.0.0.1'] as $host) {
            $this->admin("CREATE USER '$login'@'$host' IDENTIFIED BY '$password';
                          GRANT ALL PRIVILEGES ON `$name`.* TO '$login'@'$host'");
        }
    }

    public function configure($configuration) {}
    public function disable() {}
    public function enable() {}

    public function unprovision($consumer)
    {
        ['id' => $id, 'name' => $name, 'login' => $login] = $this->record;
        $sql = '';
        foreach ($this->admin("SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE '{$name}\\_b%'") as [$backup]) {
            $sql .= "DROP DATABASE IF EXISTS `$backup`;\n";
        }
        $sql .= "DROP DATABASE IF EXISTS `$name`;\n";
        foreach (['localhost', '127.0.0.1'] as $host) $sql .= "DROP USER IF EXISTS '$login'@'$host';\n";
        $this->admin($sql);
        $this->broker->state("DELETE FROM korvel_hosting_database WHERE id = '$id'");
    }

    private function copyTables(string $from, string $to): void
    {
        $sql = '';
        foreach ($this->broker->tables($from) as $table) {
            $sql .= "CREATE TABLE `$to`.`$table` LIKE `$from`.`$table`;\n" .
                "INSERT INTO `$to`.`$table` SELECT * FROM `$from`.`$table`;\n";
        }
        if ($sql !== '') $this->admin($sql);
    }

    public function createBackup()
    {
        $backup = demo_hex(8);
        $this->admin("CREATE DATABASE `{$this->record['name']}_b$backup` CHARACTER SET utf8mb4");
        $this->copyTables($this->record['name'], "{$this->record['name']}_b$backup");
        return $backup;
    }

    private static function checkBackupId(string $backupId): void
    {
        if (preg_match('/\A[0-9a-f]{8}\z/', $backupId) !== 1) throw new DemoHostingError('not a backup id');
    }

    public function restoreBackup($backupId)
    {
        self::checkBackupId($backupId);
        $name = $this->record['name'];
        if (!$this->admin("SHOW DATABASES LIKE '{$name}\\_b$backupId'")) throw new DemoHostingError("no backup $backupId");
        $sql = '';
        foreach ($this->broker->tables($name) as $table) $sql .= "DROP TABLE `$name`.`$table`;\n";
        if ($sql !== '') $this->admin($sql);
        $this->copyTables("{$name}_b$backupId", $name);
    }

    public function removeBackup($backupId)
    {
        self::checkBackupId($backupId);
        $this->admin("DROP DATABASE IF EXISTS `{$this->record['name']}_b$backupId`");
    }

    public function serverType() { return 'mysql'; }
    public function serverVersion() { return $this->broker->server->version(); }
    public function serverHost() { return $this->broker->server->host; }
    public function serverPort() { return $this->broker->server->port; }
    public function login() { return $this->record['login']; }
    public function password() { return $this->record['password']; }
    public function name() { return $this->record['name']; }
    public function prefix() { return ''; }
}

final class DemoDatabaseBroker extends Xib_Hosting_ResourceBrokerAbstract
{
    /** @var DemoDatabase[] what it handed out, kept for the request */
    public array $made = [];

    // Keeps what it made in the table korvel_hosting_database of the database $stateDatabase.
    public function __construct(public DemoServer $server, private string $stateDatabase)
    {
        if (preg_match('/\A[A-Za-z0-9_]{1,64}\z/', $stateDatabase) !== 1) throw new DemoHostingError('bad state database name');
        $server->query("CREATE DATABASE IF NOT EXISTS `$stateDatabase` CHARACTER SET utf8mb4;
            CREATE TABLE IF NOT EXISTS `$stateDatabase`.korvel_hosting_database (id CHAR(36) PRIMARY KEY,
              name VARCHAR(64) NOT NULL, login VARCHAR(64) NOT NULL, password VARCHAR(64) NOT NULL)");
        parent::__construct();
    }

    public function state(string $sql, array $secrets = []): array
    {
        return $this->server->query("USE `{$this->stateDatabase}`;\n$sql", $secrets);
    }

    public function tables(string $database): array
    {
        return array_column($this->server->query(
            "SELECT table_name FROM information_schema.tables WHERE table_schema = '$database' ORDER BY table_name"), 0);
    }

    // The broker's records: [id => [name, login]].
    public function records(): array
    {
        $records = [];
        foreach ($this->state('SELECT id, name, login FROM korvel_hosting_database ORDER BY id') as [$id, $name, $login]) {
            $records[$id] = [$name, $login];
        }
        return $records;
    }

    public function isResourceConfigurationCompatible($configuration, $issues)
    {
        return xib_provision_resourceconfiguration_getresourcetype($configuration) === DEMO_DATABASE_TYPE
            || demo_refuse($issues, 'MariaDB databases only');
    }

    public function isResourceCompatibleWithConfiguration($resource, $configuration, $issues)
    {
        return demo_php_object($resource) instanceof DemoDatabase;
    }

    public function getResourcesCompatibleWithConfiguration($configuration)
    {
        return new_xib_hosting_resourcelist();
    }

    public function newResource($configuration)
    {
        if (xib_provision_resourceconfiguration_getresourcetype($configuration) !== DEMO_DATABASE_TYPE) {
            throw new DemoHostingError('MariaDB databases only');
        }
        $hex = demo_hex(12);
        return $this->made[] = new DemoDatabase($this, ['id' => demo_guid(), 'name' => "db_$hex",
            'login' => "u_$hex", 'password' => demo_password()]);
    }

    public function resourceExists($resourceId)
    {
        return demo_is_guid($resourceId)
            && $this->state("SELECT id FROM korvel_hosting_database WHERE id = '$resourceId'") !== [];
    }

    public function getResource($resourceId, $consumer)
    {
        if (!demo_is_guid($resourceId)) throw new DemoHostingError('not a resource id of this hosting');
        $rows = $this->state("SELECT id, name, login, password FROM korvel_hosting_database WHERE id = '$resourceId'");
        if (!$rows) throw new DemoHostingError("no database with id $resourceId");
        [$id, $name, $login, $password] = $rows[0];
        return $this->made[] = new DemoDatabase($this, compact('id', 'name', 'login', 'password'));
    }
}

final class DemoBrokerFactory extends Xib_Hosting_ResourceBrokerFactory
{
    /** @var array<string, Xib_Hosting_ResourceBrokerAbstract[]> */
    private array $brokers = [];

    public function add(string $resourceType, Xib_Hosting_ResourceBrokerAbstract $broker): void
    {
        $this->brokers[$resourceType][] = $broker;
    }

    public function getResourceBrokers($resourceType)
    {
        $list = new_xib_hosting_resourcebrokerlist();
        foreach ($this->brokers[$resourceType] ?? [] as $broker) {
            xib_hosting_resourcebrokerlist_push_back($list, $broker->_cPtr);
        }
        return $list;
    }
}

final class DemoContext extends Xib_Hosting_ContextAbstract
{
    public array $provisioned = [];
    public array $unprovisioned = [];

    public function __construct(public $registryFacade, public DemoBrokerFactory $factory)
    {
        parent::__construct();
    }

    public function tags() { return new_xib_registry_taglist(); }
    public function registry() { return $this->registryFacade; }
    public function resourceBrokerFactory() { return $this->factory; }
    public function resourceBrokerApplications() { return new_xib_stringsharedlist(); }
    public function onProvisionApplicationResource($uid) { $this->provisioned[] = $uid; }
    public function onUnprovisionApplicationResource($uid) { $this->unprovisioned[] = $uid; }
}
