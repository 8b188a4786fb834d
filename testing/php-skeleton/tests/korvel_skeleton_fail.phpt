--TEST--
A C++ exception inside the module becomes a PHP exception; the process goes on
--EXTENSIONS--
korvel_skeleton
--FILE--
<?php
for ($i = 0; $i < 3; $i++) {
    try {
        korvel_skeleton_fail("broken $i");
    } catch (Exception $e) {
        echo get_class($e), ": ", $e->getMessage(), "\n";
    }
}
echo "still running\n";
?>
--EXPECT--
Exception: broken 0
Exception: broken 1
Exception: broken 2
still running
