--TEST--
Descriptor model: a borrowed optional keeps the view it was read from alive after every PHP handle on it is gone
--EXTENSIONS--
xib_php
--FILE--
<?php
$text = file_get_contents(__DIR__ . '/fixtures/APP-META.xml');
function borrowed() {
    global $text;
    $p = new_xib_meta_packageinfo($text);
    $reqs = xib_meta_serviceinfo_requirements(xib_meta_packageinfo_rootservice($p));
    for ($i = 0; $i < xib_meta_requirementinfolist_size($reqs); $i++) {
        $r = xib_meta_requirementinfolist_at($reqs, $i);
        if (xib_meta_aspectinfo_ns(xib_meta_requirementinfo_aspect($r)) === phpns_get()) {
            $view = new_xib_meta_phprequirementinfo($r);
            $min = xib_meta_phprequirementinfo_minversion($view);
            $safe = xib_meta_phprequirementinfo_safemode($view);
            return [$min, $safe];   // package, list, requirement and view all go here
        }
    }
}
[$min, $safe] = borrowed();
gc_collect_cycles();
var_dump(swig_xib_php_get_newobject($min), xib_optstring_isinitialized($min), xib_optstring_getvalue($min),
         xib_optboolean_getvalue($safe));
// PHP never takes ownership of a borrowed optional.
try {
    swig_xib_php_alter_newobject($min, true);
} catch (ValueError $e) {
    echo get_class($e), "\n";
}
unset($min);
var_dump(xib_optboolean_getvalue($safe));
?>
--EXPECT--
int(0)
bool(true)
string(3) "7.4"
bool(false)
ValueError
bool(false)
