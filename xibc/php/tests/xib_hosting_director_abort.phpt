--TEST--
Directors: exit() and a fatal error (memory_limit) inside a PHP method that libxib called end the script in order
--EXTENSIONS--
xib_php
--INI--
memory_limit=32M
--FILE--
<?php
require __DIR__ . '/fixtures/hosting_proxies.inc';
if (getenv('XIB_PHP_CHILD') !== false) {
    register_shutdown_function(function () { echo "shutdown\n"; });
}

class Record extends Xib_Hosting_DNSRecordAbstract {
    function substitutedData() {
        if (getenv('XIB_ABORT') === 'exit') {
            echo "exiting\n";
            exit(3);
        }
        $a = [];
        while (true) $a[] = str_repeat("x", 1 << 20);
    }
}
// Either way the up-call's end is no hosting failure: nothing catches it, no finally runs,
// the process ends through the engine's own path; the child's status is the script's.
if (getenv('XIB_PHP_CHILD') === false) {
    // This script again in a child, with this process's engine and settings.
    $args = explode("\0", rtrim(file_get_contents('/proc/self/cmdline'), "\0"));
    $self = realpath(__FILE__);
    foreach ($args as $k => $a) {
        if ($a !== '' && @realpath($a) === $self) $args[$k] = $self;
    }
    foreach (['exit', 'memory'] as $how) {
        $p = proc_open($args, [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes, null,
                       ['XIB_PHP_CHILD' => '1', 'XIB_ABORT' => $how] + getenv());
        $out = stream_get_contents($pipes[1]) . stream_get_contents($pipes[2]);
        $status = proc_close($p);
        echo "$how: status $status", str_contains($out, 'Allowed memory size') ? ", memory exhausted" : "", "\n";
        foreach (['exiting', 'shutdown', 'caught', 'finally', 'not reached', 'AddressSanitizer', 'Segmentation'] as $mark) {
            if (str_contains($out, $mark)) echo "  $mark\n";
        }
    }
    exit(0);
}
try {
    (new Record())->environmentVariables("dns");
} catch (Throwable $e) {
    echo "caught: ", $e->getMessage(), "\n";
} finally {
    echo "finally\n";
}
echo "not reached\n";
?>
--EXPECT--
exit: status 3
  exiting
  shutdown
memory: status 255, memory exhausted
  shutdown
