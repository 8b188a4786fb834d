--TEST--
Directors: made before pcntl_fork, called back in the child and in the parent alike
--EXTENSIONS--
xib_php
--SKIPIF--
<?php if (!function_exists('pcntl_fork')) die('skip pcntl_fork not available'); ?>
--FILE--
<?php
require __DIR__ . '/fixtures/hosting_proxies.inc';

class Box extends Xib_Hosting_OutgoingMailAbstract {
    function smtpHost() { return "smtp." . getmypid(); }
    function smtpPort() { return 25; }
    function smtpSSLPort() { return 465; }
    function smtpUser() { return "u"; }
    function smtpPassword() { throw new RuntimeException("vault closed in " . (getmypid() === $GLOBALS['parent'] ? "parent" : "child")); }
}
$parent = getmypid();
$box = new Box();
$pid = pcntl_fork();
if ($pid === 0) {
    try {
        $box->environmentVariables("x");
    } catch (Exception $e) {
        echo "child: ", $e->getCode(), " ", $e->getMessage(), "\n";
    }
    echo "child host ok: ", var_export(xib_hosting_outgoingmailabstract_smtphost($box->_cPtr) === "smtp." . getmypid(), true), "\n";
    exit(7);
}
pcntl_waitpid($pid, $status);
echo "child status: ", pcntl_wexitstatus($status), "\n";
try {
    $box->environmentVariables("x");
} catch (Exception $e) {
    echo "parent: ", $e->getCode(), " ", $e->getMessage(), "\n";
}
?>
--EXPECT--
child: 1000000 vault closed in child
child host ok: true
child status: 7
parent: 1000000 vault closed in parent
