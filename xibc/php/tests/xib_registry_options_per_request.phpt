--TEST--
Registry backup archive options: what one request of a process stores is gone when the next request of that process starts
--EXTENSIONS--
xib_php
--SKIPIF--
<?php
if (PHP_SAPI !== 'cli') die('skip needs the CLI web server, several requests in one process');
if (!is_readable('/proc/self/maps')) die('skip no /proc/self/maps');
?>
--FILE--
<?php
// The module's file, as this process loaded it.
$module = null;
foreach (file('/proc/self/maps') as $line) {
    if (preg_match('#\s(/\S*xib_php\.so)$#', trim($line), $m)) $module = $m[1];
}
$dir = sys_get_temp_dir() . '/xib-options-' . getmypid();
@mkdir($dir);
file_put_contents("$dir/router.php", '<?php
echo xib_registry_backuparchive_opt_none_get(), " ", xib_registry_backuparchive_opt_with_package_config_get();
xib_registry_backuparchive_opt_none_set(5);
xib_registry_backuparchive_opt_with_package_config_set(6);
');
// A free port: the system picks one, the server takes it over.
$probe = stream_socket_server('tcp://127.0.0.1:0');
$port = (int)substr(strrchr(stream_socket_get_name($probe, false), ':'), 1);
fclose($probe);
$server = proc_open([PHP_BINARY, '-n', '-d', "extension=$module", '-S', "127.0.0.1:$port", "$dir/router.php"],
                    [0 => ['file', '/dev/null', 'r'], 1 => ['file', '/dev/null', 'w'], 2 => ['file', '/dev/null', 'w']],
                    $pipes);
$get = function () use ($port) {
    for ($i = 0; $i < 100; $i++) {
        $s = @fsockopen('127.0.0.1', $port, $errno, $error, 1.0);
        if ($s) {
            fwrite($s, "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
            $reply = stream_get_contents($s);
            fclose($s);
            return substr($reply, strpos($reply, "\r\n\r\n") + 4);
        }
        usleep(100000);
    }
    return "no server";
};
echo "first request: ", $get(), "\n";
echo "second request: ", $get(), "\n";
proc_terminate($server);
proc_close($server);
unlink("$dir/router.php");
rmdir($dir);
?>
--EXPECT--
first request: 0 1
second request: 0 1
