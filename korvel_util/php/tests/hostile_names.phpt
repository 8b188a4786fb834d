--TEST--
korvel_util: names with a NUL byte are refused before anything is done; a warning that an error handler turns into an exception ends korvel_fopen before it opens
--EXTENSIONS--
korvel_util
--SKIPIF--
<?php
if (!getenv('KORVEL_UTIL_PHPT_ZEM')) die('skip no stand-in services');
?>
--FILE--
<?php
require __DIR__ . '/services.inc';
[$root, $key] = kutil_private_root('nulnames');
$dir = "$root/files";
mkdir($dir, 0755);
file_put_contents("$key/PRODUCT_ROOT_D", "REG_SZ\n$root/product\n");
$stopZem = kutil_zem($root);
// Each name, cut at its NUL, is an existing file or folder: a cut name would act on it.
file_put_contents("$dir/victim", 'secret');
file_put_contents("$dir/tool", "#!/bin/sh\n");
chmod("$dir/tool", 0755);
// A user error handler that throws on the first warning: a refusal raises none.
set_error_handler(function ($no, $text) { throw new ErrorException($text); });

$cases = [
    'korvel_file_get_contents' => fn() => korvel_file_get_contents("$dir/victim\0.txt"),
    'korvel_file_put_contents' => fn() => korvel_file_put_contents("$dir/victim\0.txt", 'overwritten'),
    'korvel_filesize as itself' => fn() => korvel_filesize("$dir/victim\0.txt", false),
    'korvel_filesize as admin' => fn() => korvel_filesize("$dir/victim\0.txt", true),
    'korvel_fopen path' => fn() => korvel_fopen('root', "$dir/victim\0.txt", 'r'),
    'korvel_fopen account' => fn() => korvel_fopen("root\0x", "$dir/victim", 'r'),
    'korvel_fopen mode' => fn() => korvel_fopen('root', "$dir/victim", "w\0r"),
    'korvel_internal_file_exists' => fn() => korvel_internal_file_exists("$dir/victim\0.txt"),
    'korvel_is_dir' => fn() => korvel_is_dir("$dir\0/none"),
    'korvel_is_executable' => fn() => korvel_is_executable("$dir/tool\0.txt"),
    'korvel_symlink link' => fn() => korvel_symlink("$dir/victim", "$dir/link\0.txt"),
    'korvel_symlink target' => fn() => korvel_symlink("$dir/victim\0.txt", "$dir/link"),
    'korvel_unlink' => fn() => korvel_unlink("$dir/victim\0.txt"),
    'korvel_exec_with_response folder' => fn() => korvel_exec_with_response('true', '', "$dir\0x"),
    'korvel_user_exec folder' => fn() => korvel_user_exec('nobody', 'true', '', "$dir\0x"),
    'korvel_proc_open folder' => fn() => korvel_proc_open('true', $pipes, "$dir\0x"),
];
foreach ($cases as $name => $call) {
    try {
        $result = $call();
        echo $name, ': returned ', var_export($result, true), "\n";
    } catch (Throwable $e) {
        echo $name, ': ', get_class($e), ' ', $e->getMessage(), "\n";
    }
}
// A resource that is no stream context: the warning's exception ends the call before the
// open, so "w" does not empty the file; without a handler the call goes on without a context.
try {
    korvel_fopen('root', "$dir/victim", 'w', fopen('php://memory', 'r'));
    echo "not thrown\n";
} catch (ErrorException $e) {
    echo 'thrown: ', $e->getMessage(), "\n";
}
restore_error_handler();
var_dump(file_get_contents("$dir/victim"), file_exists("$dir/link"), is_link("$dir/link"));
$stream = @korvel_fopen('root', "$dir/victim", 'r', fopen('php://memory', 'r'));
var_dump(fread($stream, 100));
$stopZem();
exec('rm -rf ' . escapeshellarg($root));
?>
--EXPECT--
korvel_file_get_contents: Exception korvel_file_get_contents() failed: bad argument(s)
korvel_file_put_contents: Exception korvel_file_put_contents() failed: bad argument(s)
korvel_filesize as itself: Exception korvel_filesize() failed: bad argument(s)
korvel_filesize as admin: Exception korvel_filesize() failed: bad argument(s)
korvel_fopen path: Exception korvel_fopen() failed: bad argument(s)
korvel_fopen account: Exception korvel_fopen() failed: bad argument(s)
korvel_fopen mode: Exception korvel_fopen() failed: bad argument(s)
korvel_internal_file_exists: Exception Bad argument
korvel_is_dir: Exception Bad argument
korvel_is_executable: Exception Bad argument
korvel_symlink link: Exception Bad argument
korvel_symlink target: Exception Bad argument
korvel_unlink: Exception korvel_unlink() failed: bad argument(s)
korvel_exec_with_response folder: Exception Bad argument
korvel_user_exec folder: Exception Bad argument
korvel_proc_open folder: Exception Bad argument
thrown: korvel_fopen(): supplied resource is not a valid Stream-Context resource
string(6) "secret"
bool(false)
bool(false)
string(6) "secret"
