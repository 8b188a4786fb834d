<?php
// A wrapper call (xib_stringvalues_size) beside an engine function of the same shape
// (get_resource_id: one resource in, one integer out), alternating rounds in one loop so both
// see the same machine. Prints the best round of each and their ratio; target: within 3x.
$n = (int)($argv[1] ?? 200000);
$v = new_xib_stringvalues(3);
$best = ['wrapper' => PHP_INT_MAX, 'engine' => PHP_INT_MAX];
for ($round = 0; $round < 7; $round++) {
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) { xib_stringvalues_size($v); }
    $best['wrapper'] = min($best['wrapper'], hrtime(true) - $t);
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) { get_resource_id($v); }
    $best['engine'] = min($best['engine'], hrtime(true) - $t);
}
printf("xib_stringvalues_size: %.1f ns/call\n", $best['wrapper'] / $n);
printf("get_resource_id:       %.1f ns/call\n", $best['engine'] / $n);
$ratio = $best['wrapper'] / max(1, $best['engine']);
printf("ratio wrapper/engine:  %.2f (target: within 3x)\n", $ratio);
exit(0);
