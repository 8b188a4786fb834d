<?php
// A libxib -> PHP up-call beside a PHP -> PHP method call, in paired rounds in one process so
// all sides see the same machine; the figures are medians over the rounds, the ratio the median
// of the per-round ratios. Target: the up-call within 3x of the PHP call.
//
//   through  xib_hosting_dnsrecordabstract_substituteddata($r): PHP -> wrapper -> libxib's
//            virtual call -> director -> the PHP method substitutedData()
//   wrapper  xib_hosting_code_filename_get($c): a wrapper of the same shape (one resource in,
//            a string out) without the up-call
//   php      $o->substitutedData(): PHP calling the same method itself
//
// The up-call is "through" less "wrapper" of the same round. Also shown: libxib building a database's variables
// from the twelve getter calls it makes, beside PHP doing the same with an array; that figure
// includes libxib's own map, which costs more than the calls.
require __DIR__ . '/../tests/fixtures/hosting_proxies.inc';
require __DIR__ . '/paired.inc';

class BenchDns extends Xib_Hosting_DNSRecordAbstract {
    function substitutedData() { return "10.0.0.1"; }
}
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
// What libxib does for a database, written in PHP.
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

$n = (int)($argv[1] ?? 200000);
$dns = new BenchDns();
$r = $dns->_cPtr;
$code = new_xib_hosting_code();
xib_hosting_code_filename_set($code, "10.0.0.1");
$db = new BenchDb();
$m = intdiv($n, 12);
$rounds = (int)(getenv('KORVEL_BENCH_ROUNDS') ?: 15);
$times = paired_rounds([
    'through' => function () use ($r, $n) { for ($i = 0; $i < $n; $i++) { xib_hosting_dnsrecordabstract_substituteddata($r); } },
    'wrapper' => function () use ($code, $n) { for ($i = 0; $i < $n; $i++) { xib_hosting_code_filename_get($code); } },
    'php' => function () use ($dns, $n) { for ($i = 0; $i < $n; $i++) { $dns->substitutedData(); } },
    'libxib' => function () use ($db, $m) { for ($i = 0; $i < $m; $i++) { $db->environmentVariables("main"); } },
    'phparray' => function () use ($db, $m) { for ($i = 0; $i < $m; $i++) { php_variables($db, "main"); } },
], $rounds);
$upcall = $ratios = [];
foreach ($times['through'] as $round => $ns) {
    $upcall[$round] = max(0, $ns - $times['wrapper'][$round]);
    $ratios[] = $upcall[$round] / max(1, $times['php'][$round]);
}
$up = paired_median($upcall) / $n;
$ratio = paired_median($ratios);
printf("PHP -> wrapper -> libxib -> PHP: %.1f ns/call\n", paired_median($times['through']) / $n);
printf("wrapper alone:                  %.1f ns/call\n", paired_median($times['wrapper']) / $n);
printf("libxib -> PHP up-call:          %.1f ns/call\n", $up);
printf("PHP -> PHP method call:         %.1f ns/call\n", paired_median($times['php']) / $n);
printf("ratio up-call/PHP call:         %.2f (%.2f-%.2f, median of %d paired rounds; target: within 3x)\n",
    $ratio, min($ratios), max($ratios), $rounds);
printf("database variables, libxib:     %.1f ns/getter call (libxib's map included)\n", paired_median($times['libxib']) / ($m * 12));
printf("database variables, PHP:        %.1f ns/getter call\n", paired_median($times['phparray']) / ($m * 12));
exit(0);
