--TEST--
latchd: a processor fault inside a method becomes Exception "System error 0x... occured."; the crash report follows the lock manager's switch
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
$base = latchd_env();
$dumps = "$base/product/etc/crashdumps";
// Another party cuts the store's shared memory to nothing under a client that maps it: the
// client's next touch of the store is a bus error inside the method.
$child = <<<'PHP'
$c = new LockManagerClient();
$q = $c->getLockQuery(['fault/r' => LockQuery::WRITE]);
$f = fopen($argv[1], 'r+');
ftruncate($f, 0);
fclose($f);
try {
    $r = $argv[2] === 'lock' ? $q->lock() : $c->locksDump();
    echo "no fault\n";
} catch (Throwable $e) {
    echo get_class($e), ' (', $e->getCode(), '): ', $e->getMessage(), "\n";
}
// The store is broken for this process: it ends here, without releasing anything.
posix_kill(getmypid(), 9);
PHP;
$cases = [
    // [switch value or null for none, crash folder present, method]
    ['true', true, 'lock'],
    ['TRUE', true, 'lock'],
    [null, true, 'lock'],
    ['true', true, 'locksDump'],
    ['true', false, 'lock'],
];
foreach ($cases as [$switch, $folder, $method]) {
    @unlink($GLOBALS['latchd_config_key'] . '/GenerateLockManagerCrashDumps');
    if ($switch !== null) latchd_registry_set('GenerateLockManagerCrashDumps', $switch);
    latchd_rmtree("$base/product/etc");
    if ($folder) mkdir($dumps, 0755, true);
    $args = [getenv('LATCHD_PHPT_PHP'), '-n', '-d', 'extension=' . getenv('LATCHD_PHPT_MODULE'),
             '-d', 'extension=posix', '-r', $child, latchd_segment_file(), $method];
    $p = proc_open($args, [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['file', '/dev/null', 'w']], $pipes);
    fclose($pipes[0]);
    $said = trim(stream_get_contents($pipes[1]));
    fclose($pipes[1]);
    $status = proc_close($p);
    $reports = is_dir($dumps) ? array_values(array_diff(scandir($dumps), ['.', '..'])) : [];
    printf("%s %s %s: %s; status %d; %s\n", var_export($switch, true), $folder ? 'folder' : 'no folder',
           $method, $said, $status,
           is_dir($dumps) ? count($reports) . ' report(s)' : 'no folder made');
    foreach ($reports as $name) {
        $text = file_get_contents("$dumps/$name");
        printf("  %s mode %o, %s, %s\n", preg_match('/^latchd_\d{8}_\d{6}\.\d{6}\.dmp$/', $name) ? 'latchd_YYYYMMDD_HHMMSS.uuuuuu.dmp' : $name,
               fileperms("$dumps/$name") & 0777,
               str_contains($text, "Signal: SIGBUS") ? 'SIGBUS' : 'signal?',
               str_contains($text, "Exception code: 0xc0000006") ? 'code 0xc0000006' : 'code?');
    }
    // Nobody maps the broken store any more: the next child starts a fresh one.
    LockManagerClient::memoryClear();
}
?>
--EXPECT--
'true' folder lock: Exception (0): System error 0xC0000006 occured.; status 9; 1 report(s)
  latchd_YYYYMMDD_HHMMSS.uuuuuu.dmp mode 600, SIGBUS, code 0xc0000006
'TRUE' folder lock: Exception (0): System error 0xC0000006 occured.; status 9; 0 report(s)
NULL folder lock: Exception (0): System error 0xC0000006 occured.; status 9; 0 report(s)
'true' folder locksDump: Exception (0): System error 0xC0000006 occured.; status 9; 1 report(s)
  latchd_YYYYMMDD_HHMMSS.uuuuuu.dmp mode 600, SIGBUS, code 0xc0000006
'true' no folder lock: Exception (0): System error 0xC0000006 occured.; status 9; no folder made
