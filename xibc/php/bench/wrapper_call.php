<?php
// A wrapper call (xib_stringvalues_size) beside an engine function of the same shape
// (get_resource_id: one resource in, one integer out), in paired rounds in one process so
// both see the same machine. Prints each side's median and the median of the per-round
// ratios; target: at most 1.3.
require __DIR__ . '/paired.inc';
$n = (int)($argv[1] ?? 200000);
$rounds = (int)(getenv('KORVEL_BENCH_ROUNDS') ?: 15);
$v = new_xib_stringvalues(3);
$times = paired_rounds([
    'wrapper' => function () use ($v, $n) { for ($i = 0; $i < $n; $i++) { xib_stringvalues_size($v); } },
    'engine' => function () use ($v, $n) { for ($i = 0; $i < $n; $i++) { get_resource_id($v); } },
], $rounds);
printf("xib_stringvalues_size: %.1f ns/call\n", paired_median($times['wrapper']) / $n);
printf("get_resource_id:       %.1f ns/call\n", paired_median($times['engine']) / $n);
[$ratio, $low, $high] = paired_ratio($times, 'wrapper', 'engine');
printf("ratio wrapper/engine:  %.2f (%.2f-%.2f, median of %d paired rounds; target <= 1.3: %s)\n",
    $ratio, $low, $high, $rounds, $ratio <= 1.3 ? 'met' : 'NOT met');
exit(0);
