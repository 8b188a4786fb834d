--TEST--
latchd: LockManagerClient::memoryClear removes the store only when no process uses it
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
$segment = latchd_segment_file();
$exists = fn() => file_exists($segment) ? "store exists" : "no store";

echo "-- without any client or store\n";
var_dump(LockManagerClient::memoryClear());
var_dump(LockManagerClient::memoryClear('arguments', 'are', 'ignored'));
echo $exists(), "\n";

echo "-- while this process uses the store\n";
$a = new LockManagerClient();
$q = $a->getLockQuery(['mc/r' => LockQuery::WRITE]);
echo Lock::resultToString($q->lock()), ' ', $exists(), "\n";
var_dump($a->memoryClear());
echo $exists(), "\n";
$b = new LockManagerClient();
echo 'another client: ', Lock::resultToString($b->getLockQuery(['mc/r' => LockQuery::READ])->tryLock()),
     ', ', count($b->clientsDump()), " clients\n";

echo "-- while another process uses it\n";
unset($q, $a, $b);
[$p, $in, $out] = latchd_child(<<<'PHP'
$c = new LockManagerClient();
echo Lock::resultToString($c->getLockQuery(['mc/child' => LockQuery::WRITE])->lock()), "\n";
fgets(STDIN);
PHP);
echo 'child ', trim((string)fgets($out)), "\n";
var_dump(LockManagerClient::memoryClear());
echo $exists(), "\n";
$c = new LockManagerClient();
echo 'the child still holds: ', Lock::resultToString($c->getLockQuery(['mc/child' => LockQuery::READ])->tryLock()), "\n";
unset($c);
fclose($in);
fclose($out);
echo 'child exit ', proc_close($p), "\n";

echo "-- once nobody uses it\n";
var_dump(LockManagerClient::memoryClear());
echo $exists(), "\n";
$d = new LockManagerClient();
echo 'a fresh store: ', count($d->locksDump()), ' resources, ', count($d->clientsDump()), " client\n";

echo "-- left by a killed process, cleared by one that has made no client\n";
unset($d);
[$p, $in, $out] = latchd_child(<<<'PHP'
$c = new LockManagerClient();
echo Lock::resultToString($c->getLockQuery(['mc/killed' => LockQuery::WRITE])->lock()), "\n";
fgets(STDIN);
PHP);
echo 'child ', trim((string)fgets($out)), "\n";
proc_terminate($p, 9);
fclose($in);
fclose($out);
proc_close($p);
echo $exists(), "\n";
[$p, $in, $out] = latchd_child('var_dump(LockManagerClient::memoryClear());');
echo 'another child ', trim((string)fgets($out)), "\n";
fclose($in);
fclose($out);
proc_close($p);
echo $exists(), "\n";
?>
--EXPECT--
-- without any client or store
NULL
NULL
no store
-- while this process uses the store
Locked store exists
NULL
store exists
another client: Cannot lock, 2 clients
-- while another process uses it
child Locked
NULL
store exists
the child still holds: Cannot lock
child exit 0
-- once nobody uses it
NULL
no store
a fresh store: 0 resources, 1 client
-- left by a killed process, cleared by one that has made no client
child Locked
store exists
another child NULL
no store
