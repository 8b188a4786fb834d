<?php
// libxib calling PHP through a director beside PHP calling PHP, the same work both ways: libxib's
// Database::environmentVariables reads a PHP database class's twelve getters (host, port and
// prefix twice each) and builds the variables; the PHP side calls the same twelve getters on
// the same class and builds an array. Alternating rounds in one loop so both see the same
// machine; prints the best round of each, per getter call, and their ratio; target: within 3x.
require __DIR__ . '/../tests/fixtures/hosting_proxies.inc';

class BenchDb extends Xib_Hosting_DatabaseAbstract {
    function serverType() { return "mysql"; }
    function serverVersion() { return "8.0"; }
    function serverHost() { return "db.example"; }
    function serverPort() { return 3306; }
    function login() { return "app"; }
    function password() { return "secret"; }
    function name() { return "appdb"; }
    function prefix() { return "wp_"; }
}

// What libxib does, written in PHP.
function php_variables(BenchDb $db, string $prefix): array {
    $base = "DB_" . $prefix . "_";
    $v = [$base . "TYPE" => $db->serverType(), $base . "VERSION" => $db->serverVersion()];
    if ($db->serverHost() !== "") $v[$base . "HOST"] = $db->serverHost();
    if ((string)$db->serverPort() !== "") $v[$base . "PORT"] = (string)$db->serverPort();
    $v[$base . "LOGIN"] = $db->login();
    $v[$base . "PASSWORD"] = $db->password();
    $v[$base . "NAME"] = $db->name();
    if ($db->prefix() !== "") $v[$base . "PREFIX"] = $db->prefix();
    return $v;
}

$n = (int)($argv[1] ?? 20000);
$calls = 12;
$db = new BenchDb();
$best = ['director' => PHP_INT_MAX, 'php' => PHP_INT_MAX];
for ($round = 0; $round < 7; $round++) {
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) { $db->environmentVariables("main"); }
    $best['director'] = min($best['director'], hrtime(true) - $t);
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) { php_variables($db, "main"); }
    $best['php'] = min($best['php'], hrtime(true) - $t);
}
printf("libxib -> PHP up-call: %.1f ns/call\n", $best['director'] / ($n * $calls));
printf("PHP -> PHP call:       %.1f ns/call\n", $best['php'] / ($n * $calls));
printf("ratio up-call/PHP:     %.2f (target: within 3x)\n", $best['director'] / max(1, $best['php']));
exit(0);
