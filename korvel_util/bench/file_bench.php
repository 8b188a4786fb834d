<?php
// korvel_file_get_contents against file_get_contents (1 KiB and 10 MiB files), and
// korvel_symmetric_encrypt against openssl_encrypt + base64_encode of the same protected value
// (a random IV, AES-128-CBC, both parts in Base64). The module's side acts as the administrator
// through the stand-in impersonation service (tests/services.inc). Prints one line per pair:
// the median of the runs for each side and the median of the runs' ratios, with their spread
// (target: at most 1.3). The two sides of a run follow each other, so they see the same machine.
require __DIR__ . '/../php/tests/services.inc';
[$root, $key] = kutil_private_root('filebench');
$stopZem = kutil_zem($root);
$stopPanel = kutil_panel($root, "aeskey sym_key=00112233445566778899aabbccddeeff\n");
$runs = (int)(getenv('KORVEL_BENCH_RUNS') ?: 15);

function median(array $v): float { sort($v); return $v[intdiv(count($v), 2)]; }

// Seconds for `count` calls of the body.
function timed(callable $body, int $count): float {
    $t = hrtime(true);
    for ($i = 0; $i < $count; $i++) $body();
    return (hrtime(true) - $t) / 1e9;
}

function pair(string $what, callable $ours, callable $reference, int $count, int $runs): void {
    $ours();
    $reference();
    $a = $b = [];
    for ($r = 0; $r < $runs; $r++) {
        // Alternate the order so neither side always runs on a warmer cache.
        if ($r % 2 === 0) {
            $a[] = timed($ours, $count);
            $b[] = timed($reference, $count);
        } else {
            $b[] = timed($reference, $count);
            $a[] = timed($ours, $count);
        }
    }
    $ratios = [];
    foreach ($a as $r => $seconds) $ratios[] = $seconds / $b[$r];
    printf("%-58s ours %9.1f us  reference %9.1f us  ratio %.2f (%.2f-%.2f, median of %d pairs)\n",
        $what, median($a) / $count * 1e6, median($b) / $count * 1e6, median($ratios), min($ratios),
        max($ratios), $runs);
}

$small = "$root/small";
$large = "$root/large";
file_put_contents($small, random_bytes(1024));
file_put_contents($large, random_bytes(10 * 1024 * 1024));
if (korvel_file_get_contents($small) !== file_get_contents($small)) die("different contents\n");

pair('korvel_file_get_contents 1 KiB vs file_get_contents', fn() => korvel_file_get_contents($small),
    fn() => file_get_contents($small), 5000, $runs);
pair('korvel_file_get_contents 10 MiB vs file_get_contents', fn() => korvel_file_get_contents($large),
    fn() => file_get_contents($large), 20, $runs);

$aes = random_bytes(16);
foreach (['a password' => 'p@ssw0rd-of-24-chars!xyz', '1 KiB' => str_repeat('x', 1024)] as $name => $text) {
    pair("korvel_symmetric_encrypt ($name) vs openssl + base64", fn() => korvel_symmetric_encrypt($text, $aes),
        function () use ($text, $aes) {
            $iv = random_bytes(16);
            return '$AES-128-CBC$' . base64_encode($iv) . '$' .
                base64_encode(openssl_encrypt($text, 'aes-128-cbc', $aes, OPENSSL_RAW_DATA, $iv));
        }, 5000, $runs);
}
pair('korvel_symmetric_encrypt (panel key) vs openssl + base64', fn() => korvel_symmetric_encrypt('p@ssw0rd'),
    function () use ($aes) {
        $iv = random_bytes(16);
        return '$AES-128-CBC$' . base64_encode($iv) . '$' .
            base64_encode(openssl_encrypt('p@ssw0rd', 'aes-128-cbc', $aes, OPENSSL_RAW_DATA, $iv));
    }, 5000, $runs);

$stopPanel();
$stopZem();
exec('rm -rf ' . escapeshellarg($root));
