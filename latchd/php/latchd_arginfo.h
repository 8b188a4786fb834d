/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 83b5b43e037fede5a8c500ed36f96c5472e6ef29 */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Lock_resultToString, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, result, IS_LONG, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_LockManagerClient___construct, 0, 0, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_LockManagerClient_unlockAll, 0, 0, IS_VOID, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_LockManagerClient_setToken, 0, 1, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, token, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_LockManagerClient_getToken, 0, 0, IS_STRING, 1)
ZEND_END_ARG_INFO()

#define arginfo_class_LockManagerClient_createToken arginfo_class_LockManagerClient_getToken

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_LockManagerClient_getLockQuery, 0, 1, LockQuery, 1)
	ZEND_ARG_TYPE_INFO(0, resources, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, mode, IS_LONG, 0, "1")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_LockManagerClient_getSizeUsedSharedMemory, 0, 0, IS_LONG, 1)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_LockManagerClient_clientsDump, 0, 0, IS_ARRAY, 1)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, lock, _IS_BOOL, 0, "true")
ZEND_END_ARG_INFO()

#define arginfo_class_LockManagerClient_locksDump arginfo_class_LockManagerClient_clientsDump

#define arginfo_class_LockManagerClient_memoryClear arginfo_class_LockManagerClient_unlockAll

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_LockQuery_lock, 0, 0, IS_LONG, 1)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, note, IS_STRING, 0, "\"\"")
ZEND_END_ARG_INFO()

#define arginfo_class_LockQuery_tryLock arginfo_class_LockQuery_lock

#define arginfo_class_LockQuery_unlock arginfo_class_LockManagerClient_getSizeUsedSharedMemory

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_LockQuery_typeToString, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, type, IS_LONG, 0)
ZEND_END_ARG_INFO()


ZEND_METHOD(Lock, resultToString);
/* ZEND_METHOD only declares the C handler here; a source file must define each one with the same
   class and method names, or the symbol the tables below point at stays unresolved. */
ZEND_METHOD(LockManagerClient, __construct);
ZEND_METHOD(LockManagerClient, unlockAll);
ZEND_METHOD(LockManagerClient, setToken);
ZEND_METHOD(LockManagerClient, getToken);
/* Shares getToken's arginfo through a define: no parameters, and a string or null comes back. */
ZEND_METHOD(LockManagerClient, createToken);
/* The "1" in the arginfo is text for reflection only. When a script omits mode, parameter parsing
   leaves the handler's variable untouched, so the handler has to start it at the same value
   itself. */
ZEND_METHOD(LockManagerClient, getLockQuery);
ZEND_METHOD(LockManagerClient, getSizeUsedSharedMemory);
/* Takes an optional bool, with locksDump under the same arginfo, so a signature change meant for
   one of them must not reach the other by way of the define. */
ZEND_METHOD(LockManagerClient, clientsDump);
ZEND_METHOD(LockManagerClient, locksDump);
/* Entered in its table as static, so the handler runs without an object and can't rely on one. */
ZEND_METHOD(LockManagerClient, memoryClear);
ZEND_METHOD(LockQuery, lock);
ZEND_METHOD(LockQuery, tryLock);
/* Its arginfo is that of getSizeUsedSharedMemory: no arguments, and an int or null as the result. */
ZEND_METHOD(LockQuery, unlock);
ZEND_METHOD(LockQuery, typeToString);


/* Holds just the terminator, so the class registered with it gets no methods from this table. */
static const zend_function_entry class_LockManagerConfigurator_methods[] = {
	ZEND_FE_END
};


/* Registration reads entries until ZEND_FE_END, so a new method must go before it. */
static const zend_function_entry class_Lock_methods[] = {
	ZEND_ME(Lock, resultToString, arginfo_class_Lock_resultToString, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_FE_END
};


/* Each entry ties the PHP method name to its handler, arginfo and flags. The table is static, so
   every source file that includes this header gets its own copy. */
static const zend_function_entry class_LockManagerClient_methods[] = {
	ZEND_ME(LockManagerClient, __construct, arginfo_class_LockManagerClient___construct, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, unlockAll, arginfo_class_LockManagerClient_unlockAll, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, setToken, arginfo_class_LockManagerClient_setToken, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, getToken, arginfo_class_LockManagerClient_getToken, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, createToken, arginfo_class_LockManagerClient_createToken, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, getLockQuery, arginfo_class_LockManagerClient_getLockQuery, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, getSizeUsedSharedMemory, arginfo_class_LockManagerClient_getSizeUsedSharedMemory, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, clientsDump, arginfo_class_LockManagerClient_clientsDump, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, locksDump, arginfo_class_LockManagerClient_locksDump, ZEND_ACC_PUBLIC)
	ZEND_ME(LockManagerClient, memoryClear, arginfo_class_LockManagerClient_memoryClear, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_FE_END
};


/* typeToString alone is static here; lock, tryLock and unlock need a LockQuery object. */
static const zend_function_entry class_LockQuery_methods[] = {
	ZEND_ME(LockQuery, lock, arginfo_class_LockQuery_lock, ZEND_ACC_PUBLIC)
	ZEND_ME(LockQuery, tryLock, arginfo_class_LockQuery_tryLock, ZEND_ACC_PUBLIC)
	ZEND_ME(LockQuery, unlock, arginfo_class_LockQuery_unlock, ZEND_ACC_PUBLIC)
	ZEND_ME(LockQuery, typeToString, arginfo_class_LockQuery_typeToString, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_FE_END
};
