--TEST--
latchd: a resource name or a token holding a NUL byte is refused, not cut at the NUL
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
const R = LockQuery::READ;
const W = LockQuery::WRITE;
const H = LockManagerClient::HIERARCHY;
const M = LockManagerClient::MASK;

$a = new LockManagerClient();
$b = new LockManagerClient();
$cases = [
    ["n\0a" => W, "n\0b" => R],
    ["n\0a" => W],
    ['other' => W, "x\0" => R],
    ["/site\0/db.main/" => W],
    ["a.x/b\0.y" => R],
    ["\0" => R],
];
foreach ([0, H, M, H | M] as $mode) {
    foreach ($cases as $requests) {
        try {
            $q = $a->getLockQuery($requests, $mode);
            echo "mode $mode ", json_encode(array_map('strlen', array_keys($requests))), ': ',
                 Lock::resultToString($q->lock()), "\n";
        } catch (InvalidArgument $e) {
            if (strpos($e->getMessage(), 'NUL') === false) echo 'unclear: ', $e->getMessage(), "\n";
        }
    }
}
echo 'nothing held: ', $a->locksDump() === [] ? 'yes' : 'no', "\n";

// A refusal as clear as for a bad lock type, from the same method.
try {
    $a->getLockQuery(["n\0a" => W]);
} catch (InvalidArgument $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}

// Another client's READ on one of those names is refused as well, and the name before the NUL
// is a name of its own.
try {
    $b->getLockQuery(["n\0a" => R])->tryLock();
    echo "READ on n\\0a granted\n";
} catch (InvalidArgument $e) {
    echo "READ on n\\0a refused\n";
}
$n = $a->getLockQuery(['n' => W]);
echo 'n: ', Lock::resultToString($n->lock()), "\n";
echo 'n for b: ', Lock::resultToString($b->getLockQuery(['n' => R])->tryLock()), "\n";
echo 'n: ', Lock::resultToString($n->unlock()), "\n";

// A token followed by a NUL byte and more is no token: b keeps its own.
$mine = $b->getToken();
foreach (["\0", "\0x", "\n"] as $tail) {
    try {
        $b->setToken($a->getToken() . $tail);
        echo "token with tail accepted\n";
    } catch (NoSuchTokenException $e) {
        echo get_class($e), ', b keeps its token: ', $b->getToken() === $mine ? 'yes' : 'no', "\n";
    }
}
?>
--EXPECT--
nothing held: yes
InvalidArgument: Invalid resource name: it holds a NUL byte
READ on n\0a refused
n: Locked
n for b: Cannot lock
n: Unlocked
NoSuchTokenException, b keeps its token: yes
NoSuchTokenException, b keeps its token: yes
NoSuchTokenException, b keeps its token: yes
