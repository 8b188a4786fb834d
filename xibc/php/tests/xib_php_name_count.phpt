--TEST--
The module carries every listed name, and nothing more (the lists are tables/manifests/*.txt)
--EXTENSIONS--
xib_php
--SKIPIF--
<?php if (!is_dir((string) getenv('XIB_PHP_MANIFESTS'))) die('skip XIB_PHP_MANIFESTS names no folder'); ?>
--FILE--
<?php
$listed = [];
foreach (glob(getenv('XIB_PHP_MANIFESTS') . '/*.txt') as $file) {
    $group = basename($file, '.txt');
    foreach (file($file, FILE_IGNORE_NEW_LINES) as $line) {
        $name = trim($line);
        if ($name === '' || $name[0] === '#') continue;
        if (isset($listed[$name])) echo "$name is listed by $listed[$name] and $group\n";
        $listed[$name] = $group;
    }
}
$functions = get_extension_funcs('xib_php');
$built = array_flip($functions);
$missing = [];
foreach ($listed as $name => $group) {
    if (!isset($built[$name])) $missing[$group][] = $name;
}
ksort($missing);
foreach ($missing as $group => $names) {
    printf("%s: %d not built: %s\n", $group, count($names), implode(' ', $names));
}
$unlisted = array_diff($functions, array_keys($listed));
if ($unlisted) echo "built but listed nowhere: ", implode(' ', $unlisted), "\n";
var_dump(count($listed), count($functions), count(array_unique($functions)));
// Every one is an internal function of this module, callable by its name in any case.
$foreign = 0;
foreach ($functions as $name) {
    $f = new ReflectionFunction(strtoupper($name));
    if (!$f->isInternal() || $f->getExtensionName() !== 'xib_php') $foreign++;
}
var_dump($foreign);
?>
--EXPECT--
int(1512)
int(1512)
int(1512)
int(0)
