--TEST--
korvel_generate_iv, the panel key, protected values under the panel key or a caller's key, protected data, the administrator password's argument checks
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_PANEL_SERVICE')) die('skip no stand-in service');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $key] = kutil_private_root('keys');
$panelKey = '00112233445566778899aabbccddeeff';
$stop = kutil_panel($root, "aeskey sym_key=$panelKey\npassword pwd=old secret\ndata stored=610062\n");

function attempt(callable $call) {
    try {
        $r = $call();
        return is_string($r) ? 'string(' . strlen($r) . ')' : var_export($r, true);
    } catch (Throwable $e) {
        return get_class($e) . ': ' . preg_replace('/<br>.*/', '', $e->getMessage());
    }
}

echo "-- IVs and the panel key\n";
$a = korvel_generate_iv(16);
var_dump(strlen($a), $a !== korvel_generate_iv(16), strlen(korvel_generate_iv(1)));
echo attempt(fn() => korvel_generate_iv(0)), "\n";
echo attempt(fn() => korvel_generate_iv(-1)), "\n";
echo attempt(fn() => korvel_generate_iv('x')), "\n";
var_dump(bin2hex(korvel_get_symmetric_key()));
var_dump(korvel_generate_symmetric_key());
$new = korvel_get_symmetric_key();
var_dump(strlen($new), bin2hex($new) !== $panelKey);
echo attempt(fn() => korvel_get_symmetric_key(1)), "\n";

echo "-- protected values\n";
$k16 = random_bytes(16);
$k20 = $k16 . "\0abc";
$cases = [
    'panel key' => [null, null],
    'empty key is the panel key' => ['', null],
    '16 bytes' => [$k16, $k16],
    '20 bytes: its first 16' => [$k20, $k16],
    'first 16 read as 20' => [$k16, $k20],
];
foreach ($cases as $what => [$encryptWith, $decryptWith]) {
    foreach (['', 'p@ss wörd', str_repeat("\xE2\x82\xAC", 100)] as $text) {
        $protected = $encryptWith === null ? korvel_symmetric_encrypt($text) : korvel_symmetric_encrypt($text, $encryptWith);
        $back = $decryptWith === null ? korvel_symmetric_decrypt($protected) : korvel_symmetric_decrypt($protected, $decryptWith);
        $ok[$what][] = str_starts_with($protected, '$AES-128-CBC$') && $back === $text;
    }
    echo $what, ': ', json_encode($ok[$what]), "\n";
}
// Under a caller's key: not readable with the panel key.
$protected = korvel_symmetric_encrypt('secret', $k16);
echo attempt(fn() => korvel_symmetric_decrypt($protected) === 'secret'), "\n";
echo attempt(fn() => korvel_symmetric_encrypt('x', substr($k16, 0, 15))), "\n";
echo attempt(fn() => korvel_symmetric_decrypt($protected, 'short')), "\n";
var_dump(korvel_symmetric_decrypt('plain text'), korvel_symmetric_decrypt('$AES-128-CBC$$'));
echo attempt(fn() => korvel_symmetric_decrypt('$AES-128-CBC$abc')), "\n";
echo attempt(fn() => korvel_symmetric_encrypt()), "\n";

echo "-- interchange with OpenSSL's form (Base64 with padding)\n";
$iv = random_bytes(16);
$foreign = '$AES-128-CBC$' . base64_encode($iv) . '$' . base64_encode(openssl_encrypt('from elsewhere ü', 'aes-128-cbc', $k16, OPENSSL_RAW_DATA, $iv));
var_dump(korvel_symmetric_decrypt($foreign, $k16));
[, , $ivText, $cipherText] = explode('$', korvel_symmetric_encrypt('to elsewhere', $k16));
var_dump(openssl_decrypt(base64_decode($cipherText), 'aes-128-cbc', $k16, OPENSSL_RAW_DATA, base64_decode($ivText)));
$foreign = '$AES-128-CBC$' . base64_encode($iv) . '$' . base64_encode(openssl_encrypt('panel', 'aes-128-cbc', $new, OPENSSL_RAW_DATA, $iv));
var_dump(korvel_symmetric_decrypt($foreign));

echo "-- protected data\n";
var_dump(bin2hex(korvel_get_protected_data('stored')));
var_dump(korvel_set_protected_data('empty'), korvel_get_protected_data('empty'));
var_dump(korvel_set_protected_data('bytes', "\0\1\2\xFF\0"), bin2hex(korvel_get_protected_data('bytes')));
echo attempt(fn() => korvel_get_protected_data('never-stored')), "\n";
echo attempt(fn() => korvel_get_protected_data('')), "\n";
echo attempt(fn() => korvel_set_protected_data('', 'x')), "\n";

echo "-- passwords\n";
var_dump(get_admin_password());
echo attempt(fn() => get_admin_password(1)), "\n";
echo attempt(fn() => set_admin_password('')), "\n";
echo attempt(fn() => set_admin_password()), "\n";
echo attempt(fn() => korvel_is_system_admin_password('')), "\n";
echo attempt(fn() => korvel_is_system_admin_password([])), "\n";
$stop();

echo "-- without the service\n";
echo attempt(fn() => korvel_get_symmetric_key()), "\n";
echo attempt(fn() => get_admin_password()), "\n";
echo attempt(fn() => korvel_set_protected_data('x', 'y')), "\n";

echo "-- a key answer of the wrong size\n";
$stop = kutil_panel($root, "aeskey sym_key=$panelKey\n", ['--block-size', '15']);
echo attempt(fn() => korvel_get_symmetric_key()), "\n";
$stop();
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECTF--
-- IVs and the panel key
int(16)
bool(true)
int(1)
Exception: Unable to generate IV: Invalid key size
Exception: Unable to generate IV: Invalid key size
TypeError: korvel_generate_iv(): Argument #1 ($length) must be of type int, string given
string(32) "00112233445566778899aabbccddeeff"
bool(true)
int(16)
bool(true)
ArgumentCountError: korvel_get_symmetric_key() expects exactly 0 arguments, 1 given
-- protected values
panel key: [true,true,true]
empty key is the panel key: [true,true,true]
16 bytes: [true,true,true]
20 bytes: its first 16: [true,true,true]
first 16 read as 20: [true,true,true]
%s
Exception: Unable to encrypt data: Invalid key data size
Exception: Unable to decrypt data: Invalid key data size
string(10) "plain text"
string(0) ""
Exception: Unable to decrypt data: Invalid cipher text format
Exception: Bad argument
-- interchange with OpenSSL's form (Base64 with padding)
string(17) "from elsewhere ü"
string(12) "to elsewhere"
string(5) "panel"
-- protected data
string(6) "610062"
bool(true)
string(0) ""
bool(true)
string(10) "000102ff00"
Exception: Unable to get protected data: %s
Exception: Bad argument
Exception: Bad argument
-- passwords
string(10) "old secret"
ArgumentCountError: get_admin_password() expects exactly 0 arguments, 1 given
Exception: Bad argument
ArgumentCountError: set_admin_password() expects exactly 1 argument, 0 given
Exception: Bad argument
Exception: Bad argument
-- without the service
Exception: Unable to get symmetric key: %s
Exception: Unable to get administrator password: %s
Exception: Unable to set protected data: %s
-- a key answer of the wrong size
Exception: Unable to get symmetric key: %SInvalid size of block%A
