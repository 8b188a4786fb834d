--TEST--
latchd: wrong arguments raise PHP 8's errors; bad lock types raise InvalidArgument; objects without a client or query
--EXTENSIONS--
latchd
--FILE--
<?php
require __DIR__ . '/latchd_env.inc';
latchd_env();
$c = new LockManagerClient('ignored', 42);
$cases = [
    'resultToString()' => fn() => Lock::resultToString(),
    'resultToString("x")' => fn() => Lock::resultToString('x'),
    'typeToString([])' => fn() => LockQuery::typeToString([]),
    'getLockQuery()' => fn() => $c->getLockQuery(),
    'getLockQuery("a")' => fn() => $c->getLockQuery('a'),
    'getLockQuery([], "m")' => fn() => $c->getLockQuery([], 'm'),
    'setToken()' => fn() => $c->setToken(),
    'setToken([])' => fn() => $c->setToken([]),
    'clientsDump([])' => fn() => $c->clientsDump([]),
    'lock([])' => fn() => $c->getLockQuery([])->lock([]),
    'types 2 and 5' => fn() => $c->getLockQuery(['a' => 2, 'b' => 5]),
    'type "2"' => fn() => $c->getLockQuery(['a' => '2']),
    'type true' => fn() => $c->getLockQuery(['a' => true]),
    'type 2.0' => fn() => $c->getLockQuery(['a' => 2.0]),
    'type null' => fn() => $c->getLockQuery(['a' => null]),
    'new LockQuery lock' => fn() => (new LockQuery())->lock(),
    'new LockQuery unlock' => fn() => (new LockQuery())->unlock(),
    'clone client' => fn() => clone $c,
    'clone query' => fn() => clone $c->getLockQuery([]),
    'bad token' => fn() => $c->setToken('not-a-token'),
];
foreach ($cases as $name => $case) {
    try {
        $r = $case();
        echo "$name: returned ", var_export($r, true), "\n";
    } catch (Throwable $e) {
        echo "$name: ", get_class($e), ' (', $e->getCode(), '): ', $e->getMessage(), "\n";
    }
}
// Nothing was locked by the refused requests.
echo count($c->locksDump()), "\n";
class Sub extends LockManagerClient { public function __construct() {} }
try { (new Sub())->getToken(); } catch (LockManagerException $e) { echo get_class($e), ': ', $e->getMessage(), "\n"; }
echo get_class($c->getLockQuery(['x' => LockQuery::READ, 123 => LockQuery::WRITE])), "\n";
// Integer keys are locked under their signed decimal text.
$q = $c->getLockQuery([-1 => LockQuery::WRITE, '-2' => LockQuery::WRITE, PHP_INT_MIN => LockQuery::READ, 7 => LockQuery::READ], 0);
echo Lock::resultToString($q->lock()), ' ', implode(',', array_keys($c->locksDump())), "\n";
$q->unlock();
// Names too long for the store, and rewritings that would make too much of a name, are refused
// before anything is expanded or locked.
$cases = [
    '1 MB name' => [[str_repeat('n/', 512 * 1024) => LockQuery::WRITE], LockManagerClient::HIERARCHY],
    '1 MB name, no rewriting' => [[str_repeat('n', 1 << 20) => LockQuery::WRITE], 0],
    '4 KB qualified name' => [[substr(str_repeat('a.1/', 1024), 0, 4000) => LockQuery::WRITE],
                              LockManagerClient::HIERARCHY | LockManagerClient::MASK],
];
foreach ($cases as $name => [$resources, $mode]) {
    $start = microtime(true);
    try {
        $c->getLockQuery($resources, $mode);
        echo "$name: accepted\n";
    } catch (Exception $e) {
        printf("%s: %s%s\n", $name, get_class($e), microtime(true) - $start < 10.0 ? ', at once' : ', slowly');
    }
}
// A long name that fits, rewritten: its parents come in linear time.
$start = microtime(true);
$q = $c->getLockQuery([substr(str_repeat('p/', 1024), 0, 2000) => LockQuery::WRITE]);
$result = Lock::resultToString($q->lock());
$parents = array_filter(array_keys($c->locksDump()), fn($k) => is_string($k) && $k[0] === 'p');
echo $result, ' ', count($parents), microtime(true) - $start < 30 ? ' in time' : ' slowly', "\n";
$q->unlock();
?>
--EXPECTF--
resultToString(): ArgumentCountError (0): Lock::resultToString() expects exactly 1 argument, 0 given
resultToString("x"): TypeError (0): Lock::resultToString(): Argument #1 ($result) must be of type int, string given
typeToString([]): TypeError (0): LockQuery::typeToString(): Argument #1 ($type) must be of type int, array given
getLockQuery(): ArgumentCountError (0): LockManagerClient::getLockQuery() expects at least 1 argument, 0 given
getLockQuery("a"): TypeError (0): LockManagerClient::getLockQuery(): Argument #1 ($resources) must be of type array, string given
getLockQuery([], "m"): TypeError (0): LockManagerClient::getLockQuery(): Argument #2 ($mode) must be of type int, string given
setToken(): ArgumentCountError (0): LockManagerClient::setToken() expects exactly 1 argument, 0 given
setToken([]): TypeError (0): LockManagerClient::setToken(): Argument #1 ($token) must be of type string, array given
clientsDump([]): TypeError (0): LockManagerClient::clientsDump(): Argument #1 ($lock) must be of type bool, array given
lock([]): TypeError (0): LockQuery::lock(): Argument #1 ($note) must be of type string, array given
types 2 and 5: InvalidArgument (0): Invalid type of user lock
type "2": InvalidArgument (0): Invalid type of user lock
type true: InvalidArgument (0): Invalid type of user lock
type 2.0: InvalidArgument (0): Invalid type of user lock
type null: InvalidArgument (0): Invalid type of user lock
new LockQuery lock: LockManagerException (0): The LockQuery object has no query: get one from LockManagerClient::getLockQuery
new LockQuery unlock: LockManagerException (0): The LockQuery object has no query: get one from LockManagerClient::getLockQuery
clone client: Error (0): Trying to clone an uncloneable object of class LockManagerClient
clone query: Error (0): Trying to clone an uncloneable object of class LockQuery
bad token: NoSuchTokenException (0): %s
0
LockManagerException: The LockManagerClient object has no client
LockQuery
Locked -1,-2,-9223372036854775808,7
1 MB name: Exception, at once
1 MB name, no rewriting: Exception, at once
4 KB qualified name: Exception, at once
Locked 1000 in time
