--TEST--
latchd: HIERARCHY and MASK requests take the parent and mask locks, and exclude each other as they should
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
const H = LockManagerClient::HIERARCHY;
const M = LockManagerClient::MASK;
const R = LockQuery::READ;
const W = LockQuery::WRITE;

// What a store holds, one "name=kinds" per resource with holds ("CR", "CW", "read", "write").
function held(LockManagerClient $c): string
{
    $out = [];
    foreach ($c->locksDump() as $name => $info) {
        $kinds = array_keys(array_filter($info['state']));
        if ($kinds) $out[] = "$name=" . implode('+', $kinds);
    }
    return implode(' ', $out);
}

$a = new LockManagerClient();
$b = new LockManagerClient();

echo "-- what a query takes\n";
$cases = [
    // [requests, mode or null for the default]
    [['a/b/c' => W], null],
    [['a/b/c' => W], 0],
    [['/a/b/' => R], H],
    [['a//b' => R], H],
    [['a' => W, 'a/b' => R], H],
    [['a.1/b.2' => W], M],
    [['a.x/b.y/c' => R], M],
    [['a.1/b/c.3' => R], M],
    [['a.1/b.*/c.3' => W], M],
    [['a.*/b.y' => W], M],
    [['a./b.2' => R], M],
    [['/site/db.main/' => W], H | M],
    [['a.1/b.2' => W], H | M],
    [['x.*' => R, 'x.1' => W], M],
    [['plain' => W], M],
    [[], H | M],
    // The same name after trimming: the stronger request is kept, whatever the order.
    [['/a' => R, 'a' => W], H],
    [['a' => R, '/a/' => W], H],
];
foreach ($cases as [$requests, $mode]) {
    $q = $mode === null ? $a->getLockQuery($requests) : $a->getLockQuery($requests, $mode);
    $r = $q->lock();
    echo json_encode($requests), ' ', var_export($mode, true), ' -> ', Lock::resultToString($r),
         ': ', held($a), "\n";
    $u = $q->unlock();
    if ($u !== Lock::UNLOCKED && $requests) echo "  unlock gave ", Lock::resultToString($u), "\n";
    if (held($a) !== '') echo "  left behind: ", held($a), "\n";
}

echo "-- who excludes whom\n";
$conflicts = [
    // [holder's requests, mode, other's requests, mode]
    [['a' => W], H, ['a/b/c' => R], H],        // EX on a parent excludes the subtree
    [['a' => W], H, ['a/b/c' => R], 0],        // unless the request below is not rewritten
    [['a' => R], H, ['a/b' => W], H],          // PR on a parent excludes nothing below
    [['a/b' => W], H, ['a/c' => W], H],        // siblings
    [['a/b' => W], H, ['a' => W], H],          // a parent wanted EX while a child is held
    [['a/b' => R], H, ['a' => R], H],
    [['a/b' => W], H, ['a/b' => R], H],
    [['x.*' => W], M, ['x.1' => R], M],        // EX on a mask name excludes what it matches
    [['x.*' => R], M, ['x.1' => W], M],        // PR on a mask name excludes matched writers
    [['x.*' => R], M, ['x.1' => R], M],        // but not matched readers
    [['x.1' => W], M, ['x.2' => W], M],        // two writers of one family
    [['x.1' => W], M, ['x.*' => R], M],        // a family reader waits for its writers
    [['x.1' => R], M, ['x.*' => W], M],
    [['x.*' => W], M, ['x.1' => W], 0],        // not rewritten
    [['x.*' => W], M, ['y.1' => W], M],
    [['site/db.*' => W], H | M, ['/site/db.main/' => W], H | M],
    [['site' => W], H, ['site/db.main' => R], H | M],
    [['site/db.main' => W], H | M, ['site/db.other' => W], H | M],
];
foreach ($conflicts as [$hr, $hm, $or, $om]) {
    $hq = $a->getLockQuery($hr, $hm);
    $oq = $b->getLockQuery($or, $om);
    $first = Lock::resultToString($hq->lock());
    $second = $oq->tryLock();
    $line = json_encode($hr) . " $hm / " . json_encode($or) . " $om";
    echo $line, ' -> ', $first, ', then ', Lock::resultToString($second);
    // A refused try-lock takes nothing; once the holder is gone the other gets in.
    if ($second === Lock::CANNOT_LOCK) {
        $hq->unlock();
        echo ' / after unlock ', Lock::resultToString($oq->tryLock());
    } else {
        $hq->unlock();
    }
    $oq->unlock();
    echo "\n";
    if (held($a) !== '') echo "  left behind: ", held($a), "\n";
}
?>
--EXPECT--
-- what a query takes
{"a\/b\/c":3} NULL -> Locked: a=read a/b=read a/b/c=write
{"a\/b\/c":3} 0 -> Locked: a/b/c=write
{"\/a\/b\/":2} 1 -> Locked: a=read a/b=read
{"a\/\/b":2} 1 -> Locked: a=read a/=read a//b=read
{"a":3,"a\/b":2} 1 -> Locked: a=write a/b=read
{"a.1\/b.2":3} 2 -> Locked: a.*/b.*=CW a.1/b.*=CW a.1/b.2=write
{"a.x\/b.y\/c":2} 2 -> Locked: a.*/b.*/c=CR a.x/b.*/c=CR a.x/b.y/c=read
{"a.1\/b\/c.3":2} 2 -> Locked: a.*/b/c.*=CR a.1/b/c.*=CR a.1/b/c.3=read
{"a.1\/b.*\/c.3":3} 2 -> Locked: a.*/b.*/c.*=CW a.1/b.*/c.3=write
{"a.*\/b.y":3} 2 -> Locked: a.*/b.y=write
{"a.\/b.2":2} 2 -> Locked: a.*/b.*=CR a./b.2=read
{"\/site\/db.main\/":3} 3 -> Locked: site=read site/db.*=CW site/db.main=write
{"a.1\/b.2":3} 3 -> Locked: a.*=CR a.*/b.*=CW a.1=read a.1/b.*=CW a.1/b.2=write
{"x.*":2,"x.1":3} 2 -> Locked: x.*=CW+read x.1=write
{"plain":3} 2 -> Locked: plain=write
[] 3 -> Locked: 
{"\/a":2,"a":3} 1 -> Locked: a=write
{"a":2,"\/a\/":3} 1 -> Locked: a=write
-- who excludes whom
{"a":3} 1 / {"a\/b\/c":2} 1 -> Locked, then Cannot lock / after unlock Locked
{"a":3} 1 / {"a\/b\/c":2} 0 -> Locked, then Locked
{"a":2} 1 / {"a\/b":3} 1 -> Locked, then Locked
{"a\/b":3} 1 / {"a\/c":3} 1 -> Locked, then Locked
{"a\/b":3} 1 / {"a":3} 1 -> Locked, then Cannot lock / after unlock Locked
{"a\/b":2} 1 / {"a":2} 1 -> Locked, then Locked
{"a\/b":3} 1 / {"a\/b":2} 1 -> Locked, then Cannot lock / after unlock Locked
{"x.*":3} 2 / {"x.1":2} 2 -> Locked, then Cannot lock / after unlock Locked
{"x.*":2} 2 / {"x.1":3} 2 -> Locked, then Cannot lock / after unlock Locked
{"x.*":2} 2 / {"x.1":2} 2 -> Locked, then Locked
{"x.1":3} 2 / {"x.2":3} 2 -> Locked, then Locked
{"x.1":3} 2 / {"x.*":2} 2 -> Locked, then Cannot lock / after unlock Locked
{"x.1":2} 2 / {"x.*":3} 2 -> Locked, then Cannot lock / after unlock Locked
{"x.*":3} 2 / {"x.1":3} 0 -> Locked, then Locked
{"x.*":3} 2 / {"y.1":3} 2 -> Locked, then Locked
{"site\/db.*":3} 3 / {"\/site\/db.main\/":3} 3 -> Locked, then Cannot lock / after unlock Locked
{"site":3} 1 / {"site\/db.main":2} 3 -> Locked, then Cannot lock / after unlock Locked
{"site\/db.main":3} 3 / {"site\/db.other":3} 3 -> Locked, then Locked
