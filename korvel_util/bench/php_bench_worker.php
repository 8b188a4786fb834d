<?php
// The PHP side of korvel_util_php_bench. Commands, one per line:
//   run <kind> <n>   n calls of one operation; answers the elapsed nanoseconds
// kinds: str_replace / strtr (1 MiB subject, 100 pairs), idn / intl_idn (idn_toascii against
// intl's idn_to_ascii over a set of names), intl (answers 1 when intl is loaded).
mt_srand(57);
$pairs = [];
for ($k = 0; count($pairs) < 100; $k++) {
    $key = '';
    for ($l = mt_rand(2, 8); $l > 0; $l--) $key .= chr(mt_rand(97, 122));
    $pairs[$key] = strtoupper($key) . $k;
}
$subject = '';
$keys = array_keys($pairs);
while (strlen($subject) < 1 << 20) {
    $subject .= mt_rand(0, 3) === 0 ? $keys[mt_rand(0, 99)] : chr(mt_rand(97, 122)) . ' ';
}
$search = array_keys($pairs);
$replace = array_values($pairs);
if (korvel_str_replace($search, $replace, $subject) !== strtr($subject, $pairs)) {
    echo "mismatch\n";
    exit(1);
}
$names = ['bücher.example', 'пример.рф', 'www.example.com', 'straße.de', '例え.テスト', 'café.fr'];
echo "ready\n";
while (($line = fgets(STDIN)) !== false) {
    $words = explode(' ', trim($line));
    if ($words[0] === 'intl') {
        echo function_exists('idn_to_ascii') ? 1 : 0, "\n";
        continue;
    }
    $n = (int)($words[2] ?? 1);
    $start = hrtime(true);
    switch ($words[1] ?? '') {
        case 'str_replace':
            for ($i = 0; $i < $n; $i++) korvel_str_replace($search, $replace, $subject);
            break;
        case 'strtr':
            for ($i = 0; $i < $n; $i++) strtr($subject, $pairs);
            break;
        case 'idn':
            for ($i = 0; $i < $n; $i++) idn_toascii($names[$i % 6]);
            break;
        case 'intl_idn':
            for ($i = 0; $i < $n; $i++) idn_to_ascii($names[$i % 6], IDNA_DEFAULT, INTL_IDNA_VARIANT_UTS46);
            break;
    }
    echo hrtime(true) - $start, "\n";
}
