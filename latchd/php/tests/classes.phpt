--TEST--
latchd: classes, constants, exception family, result and type texts
--EXTENSIONS--
latchd
--FILE--
<?php
foreach ((new ReflectionClass('Lock'))->getConstants() as $k => $v) echo "$k=$v ";
echo "\n";
foreach ([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 10] as $r) echo $r, ':', Lock::resultToString($r), '|';
echo "\n";
foreach ([0, 1, 2, 3, 4] as $t) echo $t, ':', LockQuery::typeToString($t), '|';
echo "\n", LockQuery::READ, ' ', LockQuery::WRITE, ' ', LockManagerClient::HIERARCHY, ' ', LockManagerClient::MASK, "\n";
foreach ((new ReflectionClass('LockManagerConfigurator'))->getConstants() as $k => $v) echo "$k=$v\n";
echo count(get_class_methods('LockManagerConfigurator')), "\n";
foreach (['ConfigurationException', 'DeadlockException', 'NoSuchTokenException', 'ConnectionException',
          'UnknownError', 'InvalidArgument', 'UnknownClientIdException'] as $c) {
    echo $c, ' ', get_parent_class($c), ' ', (new $c('x')) instanceof Exception ? 'Exception' : '-', "\n";
}
echo get_parent_class('LockManagerException'), "\n";
echo implode(',', get_class_methods('LockManagerClient')), "\n";
echo ini_get(LockManagerConfigurator::LOCAL_MEM_CLEAR) === '' ? "empty\n" : "set\n";
try { LockManagerConfigurator::nothing(); } catch (Error $e) { echo get_class($e), ': ', $e->getMessage(), "\n"; }
?>
--EXPECT--
AVAILABLE=0 LOCKED_ON_READ=1 LOCKED_ON_WRITE=2 LOCKED=3 ALREADY_LOCKED=4 CANNOT_LOCK=5 UNLOCKED=6 DEADLOCK=8 NOT_LOCKED=7 INVALID_QUERY=9 
0:Available|1:Locked on read|2:Locked on write|3:Locked|4:Already locked|5:Cannot lock|6:Unlocked|7:Not locked|8:Deadlock|9:Invalid query|-1:Undefined|10:Undefined|
0:unknown|1:unknown|2:read|3:write|4:unknown|
2 3 1 2
REMOTE_CLIENT_HOSTS=latchd.remote.client.hosts
REMOTE_CLIENT_RECONNECT=latchd.remote.client.reconnect_try_count
REMOTE_CLIENT_PING=latchd.remote.client.ping_request_timeout
LOCAL_MEM_CLEAR=latchd.local.memory_clear
LOCAL_LOCK_FILE=latchd.local.lock_file
SHM_NAME=latchd.shm.name
SHM_START_SIZE=latchd.shm.start_size
USER_MAX_TOKEN_TTL=latchd.user.max_token_ttl
LM_CLIENT_TYPE=latchd.factory.client_type
LM_CLIENT_TYPE_LOCAL=local
LM_CLIENT_TYPE_REMOTE=remote
0
ConfigurationException LockManagerException Exception
DeadlockException LockManagerException Exception
NoSuchTokenException LockManagerException Exception
ConnectionException LockManagerException Exception
UnknownError LockManagerException Exception
InvalidArgument LockManagerException Exception
UnknownClientIdException LockManagerException Exception
Exception
__construct,unlockAll,setToken,getToken,createToken,getLockQuery,getSizeUsedSharedMemory,clientsDump,locksDump,memoryClear
empty
Error: Call to undefined method LockManagerConfigurator::nothing()
