// The PHP module "latchd": the classes LockManagerConfigurator, Lock, LockManagerClient and
// LockQuery, the lock manager's exception classes, and the nine "latchd." INI settings.
//
// Every method but LockManagerClient::memoryClear runs its native work behind one boundary:
// a processor fault there becomes an exception (winutil's fault guard), and every exception
// becomes exactly one PHP exception with code 0 and a NULL result. Engine calls (argument
// parsing, building arrays and objects) stay outside the fault guard, so neither an engine
// bail-out nor the guard's return jump ever crosses the other's frames.
#include "latchd/ClientFactory.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerClientInterface.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"
#include "latchd/LockManagerResult.h"
#include "latchd/NoSuchTokenException.h"
#include "latchd/Storage.h"
#include "latchd/UnknownClientIdException.h"
#include "php_latchd.h"
#include "winutil/CrashDump.h"
#include "winutil/StructuredException.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

extern "C" {
#include <zend_exceptions.h>
#include <zend_ini.h>
#include <zend_interfaces.h>

using namespace latchd;
}

#include "latchd_arginfo.h"

namespace {

using ClientPtr = std::shared_ptr<LockManagerClientInterface>;
using QueryPtr = std::shared_ptr<LockQueryInterface>;

// The class entries belong to the engine. The register functions below store each pointer once at
// module start, and from then on the methods only read them, when they create objects or choose
// the class of an exception.
zend_class_entry* ceConfigurator = nullptr;
zend_class_entry* ceLock = nullptr;
zend_class_entry* ceClient = nullptr;
zend_class_entry* ceQuery = nullptr;
zend_class_entry* ceLockManagerException = nullptr;
zend_class_entry* ceConfigurationException = nullptr;
zend_class_entry* ceDeadlockException = nullptr;
zend_class_entry* ceNoSuchTokenException = nullptr;
zend_class_entry* ceConnectionException = nullptr;
zend_class_entry* ceUnknownError = nullptr;
zend_class_entry* ceInvalidArgument = nullptr;
zend_class_entry* ceUnknownClientIdException = nullptr;

// Objects keep a pointer to their handler table, not a copy, so both tables need static lifetime
// and must be filled before the first object of their class is created.
zend_object_handlers clientHandlers;
zend_object_handlers queryHandlers;

// The clients made during the current request; null between requests (non-thread-safe engine:
// one request at a time per process).
std::set<ClientPtr>* requestClients = nullptr;

// ---------------------------------------------------------------------------------------------
// The boundary.

// Which lock-manager exceptions a method reports under their own PHP class; the rest of the
// family falls to LockManagerException (when listed) or to the method's fallback class.
enum Catch : unsigned {
  kDeadlock = 1u << 0,
  kConnection = 1u << 1,
  kUnknownClientId = 1u << 2,
  kNoSuchToken = 1u << 3,
  kConfiguration = 1u << 4,
  kLockManager = 1u << 5,
};

// Picks the PHP class by testing a bit and then the dynamic type, with the general kLockManager
// bit last so that it cannot hide a more specific match. With kConnection | kLockManager (2 | 32 =
// 34), a DeadlockException fails the first test for lack of its bit and comes out as
// LockManagerException; with kDeadlock added (35) it keeps its own class. With 0 the result is
// null, and guarded uses the method's fallback.
zend_class_entry* specificClass(const LockManagerException& e, unsigned catches) {
  if ((catches & kDeadlock) && dynamic_cast<const DeadlockException*>(&e)) {
    return ceDeadlockException;
  }
  if ((catches & kNoSuchToken) && dynamic_cast<const NoSuchTokenException*>(&e)) {
    return ceNoSuchTokenException;
  }
  if ((catches & kConnection) && dynamic_cast<const ConnectionException*>(&e)) {
    return ceConnectionException;
  }
  if ((catches & kUnknownClientId) && dynamic_cast<const UnknownClientIdException*>(&e)) {
    return ceUnknownClientIdException;
  }
  if ((catches & kConfiguration) && dynamic_cast<const ConfigurationException*>(&e)) {
    return ceConfigurationException;
  }
  if (catches & kLockManager) return ceLockManagerException;
  return nullptr;
}

// Throwing in the engine only records a pending exception and returns here; no C++ frame is
// unwound. Every caller therefore has to leave its method by itself. The message is copied, so it
// may come from an exception object that dies with its catch block.
void raise(zend_class_entry* ce, const char* message) { zend_throw_exception(ce, message, 0); }

// Runs body (native work only, no engine calls) under the fault guard and maps whatever it
// throws. Returns false when a PHP exception was raised; the caller then returns NULL.
template <class Body>
bool guarded(unsigned catches, zend_class_entry* fallback, Body&& body) {
  // The handlers are tried from top to bottom. LockManagerException derives from
  // std::runtime_error, so its handler must stand before the one for std::exception, or the choice
  // made by specificClass would never be reached.
  try {
    winutil::structuredGuard(std::forward<Body>(body));
    return true;
  } catch (const LockManagerException& e) {
    zend_class_entry* ce = specificClass(e, catches);
    raise(ce ? ce : fallback, e.what());
  } catch (const winutil::cwrpexception& e) {
    // The longest text is 32 characters (15 before the number, 8 hexadecimal digits, 9 after it)
    // and a NUL, so 64 bytes hold it. A code of 16 reads "System error 0x10 occured.". The class
    // is Exception here, whatever fallback the method named.
    char message[64];
    snprintf(message, sizeof message, "System error 0x%X occured.", e.code());
    raise(zend_ce_exception, message);
  } catch (const std::exception& e) {
    raise(fallback, e.what());
  } catch (...) {
    raise(ceUnknownError, "Unknown error");
  }
  return false;
}

// Text up to its first NUL character, as the store's names and tokens are C strings.
std::string cText(const char* data, size_t length) {
  // The search stops at length, so data needs no terminator. The five bytes a, b, NUL, c, d give
  // "ab"; without a NUL the whole text is taken.
  return std::string(data, strnlen(data, length));
}

// ---------------------------------------------------------------------------------------------
// Objects.

struct ClientObject {
  // Weak on purpose: the owning reference sits in requestClients, so the end of the request can
  // destroy the client while the PHP object still exists. Methods turn this into a strong
  // reference through thisClient for the length of a call.
  std::weak_ptr<LockManagerClientInterface> client;
  // Must stay the last member, because the engine lays the declared properties out directly behind
  // the zend_object.
  zend_object std;
};

struct QueryObject {
  // Owned by the object. It is empty after a plain "new LockQuery" in a script, and is filled only
  // by LockManagerClient::getLockQuery.
  QueryPtr query;
  zend_object std;
};

// The engine hands out pointers to the embedded zend_object; subtracting the offset of std gives
// the start of the allocation. This is valid only for objects made by createClientObject.
ClientObject* clientObject(zend_object* object) {
  return reinterpret_cast<ClientObject*>(reinterpret_cast<char*>(object) -
                                         offsetof(ClientObject, std));
}

QueryObject* queryObject(zend_object* object) {
  return reinterpret_cast<QueryObject*>(reinterpret_cast<char*>(object) -
                                        offsetof(QueryObject, std));
}

// Allocates the C++ member, the zend_object and the property slots as one block. The client stays
// empty until __construct succeeds, which is why each method has to check for it.
zend_object* createClientObject(zend_class_entry* ce) {
  auto* object = static_cast<ClientObject*>(
      ecalloc(1, sizeof(ClientObject) + zend_object_properties_size(ce)));
  // The block is raw zeroed memory, so the weak_ptr has to be constructed in place;
  // freeClientObject ends it with an explicit destructor call.
  new (&object->client) std::weak_ptr<LockManagerClientInterface>();
  zend_object_std_init(&object->std, ce);
  object_properties_init(&object->std, ce);
  object->std.handlers = &clientHandlers;
  return &object->std;
}

// Destroys the contents only; the engine frees the block itself afterwards, finding its start
// through the handlers' offset. After the end of the request's client set, lock() gives null and
// there is no client left to release.
void freeClientObject(zend_object* std) {
  ClientObject* object = clientObject(std);
  // The registry's reference goes first; the client dies with `held`, after the object.
  ClientPtr held = object->client.lock();
  if (held && requestClients) requestClients->erase(held);
  zend_object_std_dtor(std);
  object->client.~weak_ptr();
  try {
    // Usually the last reference, so the client is destroyed here. If it was the last one holding
    // its token, the token's locks are released and their waiters wake. It comes after the
    // engine-side teardown, so nothing of the PHP object is in use while the store works.
    held.reset();
  } catch (...) {
    // A client's release reports nothing to PHP: the object is already gone.
  }
}

zend_object* createQueryObject(zend_class_entry* ce) {
  auto* object =
      static_cast<QueryObject*>(ecalloc(1, sizeof(QueryObject) + zend_object_properties_size(ce)));
  new (&object->query) QueryPtr();
  zend_object_std_init(&object->std, ce);
  object_properties_init(&object->std, ce);
  object->std.handlers = &queryHandlers;
  return &object->std;
}

// Dropping the query releases no lock: what it took stays with the client's token until unlock,
// unlockAll or the end of the token's last client.
void freeQueryObject(zend_object* std) {
  QueryObject* object = queryObject(std);
  zend_object_std_dtor(std);
  try {
    object->query.~QueryPtr();
  } catch (...) {
  }
}

// The client of $this, or null after raising LockManagerException (an object whose constructor
// never ran or failed).
ClientPtr thisClient(zval* self) {
  // The strong reference returned here keeps the client alive until the calling method ends, even
  // if its entry in requestClients goes meanwhile. A null result means that an exception is
  // already pending, so the caller must return at once.
  ClientPtr client = clientObject(Z_OBJ_P(self))->client.lock();
  if (!client) raise(ceLockManagerException, "The LockManagerClient object has no client");
  return client;
}

QueryPtr thisQuery(zval* self) {
  QueryPtr query = queryObject(Z_OBJ_P(self))->query;
  if (!query) {
    raise(ceLockManagerException,
          "The LockQuery object has no query: get one from LockManagerClient::getLockQuery");
  }
  return query;
}

void countsToArray(zval* target, const LockInfo::Counts& counts) {
  array_init_size(target, static_cast<uint32_t>(counts.size()));
  for (const auto& [name, count] : counts) {
    add_assoc_long_ex(target, name.data(), name.size(), count);
  }
}

// ---------------------------------------------------------------------------------------------
// INI settings: a non-empty value goes into the process configuration under the key its
// readers use (LockManagerConfig::keyOfIniSetting); an empty one changes nothing.

ZEND_INI_MH(onLatchdIni) {
  // Also runs at registration, with the value from php.ini or else the empty default. For
  // "latchd.shm.name" set to "X", the text "X" is stored under "shm.mmap_name".
  if (!new_value || ZSTR_LEN(new_value) == 0) return SUCCESS;
  try {
    const std::string key = LockManagerConfig::keyOfIniSetting(
        std::string(ZSTR_VAL(entry->name), ZSTR_LEN(entry->name)));
    if (!key.empty())
      LockManagerConfig().set(key, std::string(ZSTR_VAL(new_value), ZSTR_LEN(new_value)));
  } catch (...) {
    // Nothing to report to the engine: the setting simply does not reach the configuration.
  }
  return SUCCESS;
}

// Every default is the empty text, which onLatchdIni skips. A setting nobody gives a value thus
// stays absent from the configuration, where the configuration file or the reader's own default
// can still supply it.
PHP_INI_BEGIN()
PHP_INI_ENTRY("latchd.remote.client.hosts", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.remote.client.ping_request_timeout", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.remote.client.reconnect_try_count", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.local.memory_clear", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.local.lock_file", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.shm.name", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.shm.start_size", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.user.max_token_ttl", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_ENTRY("latchd.factory.client_type", "", PHP_INI_ALL, onLatchdIni)
PHP_INI_END()

// ---------------------------------------------------------------------------------------------
// Registration.

zend_class_entry* registerClass(const char* name, const zend_function_entry* methods,
                                zend_class_entry* parent) {
  // A template on the stack is enough: the engine copies it into a permanent entry and returns
  // that one, which is the pointer to keep. A null parent makes a class without a base.
  zend_class_entry ce;
  INIT_CLASS_ENTRY_EX(ce, name, std::strlen(name), methods);
  return zend_register_internal_class_ex(&ce, parent);
}

void registerConfigurator() {
  ceConfigurator =
      registerClass("LockManagerConfigurator", class_LockManagerConfigurator_methods, nullptr);
  // All but the last two constants are names of INI settings, for use with ini_set. The last two
  // are values for the setting that LM_CLIENT_TYPE names.
  static const std::pair<const char*, const char*> constants[] = {
      {"REMOTE_CLIENT_HOSTS", "latchd.remote.client.hosts"},
      {"REMOTE_CLIENT_RECONNECT", "latchd.remote.client.reconnect_try_count"},
      {"REMOTE_CLIENT_PING", "latchd.remote.client.ping_request_timeout"},
      {"LOCAL_MEM_CLEAR", "latchd.local.memory_clear"},
      {"LOCAL_LOCK_FILE", "latchd.local.lock_file"},
      {"SHM_NAME", "latchd.shm.name"},
      {"SHM_START_SIZE", "latchd.shm.start_size"},
      {"USER_MAX_TOKEN_TTL", "latchd.user.max_token_ttl"},
      {"LM_CLIENT_TYPE", "latchd.factory.client_type"},
      {"LM_CLIENT_TYPE_LOCAL", "local"},
      {"LM_CLIENT_TYPE_REMOTE", "remote"},
  };
  for (const auto& [name, value] : constants) {
    zend_declare_class_constant_string(ceConfigurator, name, std::strlen(name), value);
  }
}

void registerExceptions() {
  // The base has to be registered first, since the loop below passes it as the parent. A script
  // that catches LockManagerException therefore also catches UnknownError and InvalidArgument, but
  // not the plain Exception that many methods use as their fallback.
  ceLockManagerException = registerClass("LockManagerException", nullptr, zend_ce_exception);
  const std::pair<zend_class_entry**, const char*> subclasses[] = {
      {&ceConfigurationException, "ConfigurationException"},
      {&ceDeadlockException, "DeadlockException"},
      {&ceNoSuchTokenException, "NoSuchTokenException"},
      {&ceConnectionException, "ConnectionException"},
      {&ceUnknownError, "UnknownError"},
      {&ceInvalidArgument, "InvalidArgument"},
      {&ceUnknownClientIdException, "UnknownClientIdException"},
  };
  for (const auto& [entry, name] : subclasses) {
    *entry = registerClass(name, nullptr, ceLockManagerException);
  }
}

void declareLong(zend_class_entry* ce, const char* name, zend_long value) {
  zend_declare_class_constant_long(ce, name, std::strlen(name), value);
}

void registerLockClass() {
  ceLock = registerClass("Lock", class_Lock_methods, nullptr);
  // DEADLOCK is declared before NOT_LOCKED.
  static const std::pair<const char*, LockManagerResult> constants[] = {
      {"AVAILABLE", AVAILABLE},
      {"LOCKED_ON_READ", LOCKED_ON_READ},
      {"LOCKED_ON_WRITE", LOCKED_ON_WRITE},
      {"LOCKED", LOCKED},
      {"ALREADY_LOCKED", ALREADY_LOCKED},
      {"CANNOT_LOCK", CANNOT_LOCK},
      {"UNLOCKED", UNLOCKED},
      {"DEADLOCK", DEADLOCK},
      {"NOT_LOCKED", NOT_LOCKED},
      {"INVALID_QUERY", INVALID_QUERY},
  };
  // The numbers come straight from the enum, so a script can compare the result of a LockQuery
  // method with these constants; runQuery returns the enum value unchanged.
  for (const auto& [name, value] : constants) declareLong(ceLock, name, value);
}

void registerLockManagerClientClass() {
  ceClient = registerClass("LockManagerClient", class_LockManagerClient_methods, nullptr);
  ceClient->create_object = createClientObject;
  // Starts from the standard handlers, so that properties, comparison and the rest behave as for
  // ordinary objects, and then replaces only what the embedded C++ member requires.
  std::memcpy(&clientHandlers, zend_get_std_object_handlers(), sizeof clientHandlers);
  clientHandlers.offset = offsetof(ClientObject, std);
  clientHandlers.free_obj = freeClientObject;
  // The standard clone handler allocates a bare zend_object without the C++ member in front of it,
  // and clientObject would then point outside the block. With no handler, PHP refuses to clone the
  // object.
  clientHandlers.clone_obj = nullptr;
  // These two must equal HIERARCHY and MASK of LockQueryMode, because getLockQuery passes the
  // script's number on as it is. Their sum, 3, asks for both expansions.
  declareLong(ceClient, "HIERARCHY", 1);
  declareLong(ceClient, "MASK", 2);
}

void registerLockQueryClass() {
  ceQuery = registerClass("LockQuery", class_LockQuery_methods, nullptr);
  ceQuery->create_object = createQueryObject;
  std::memcpy(&queryHandlers, zend_get_std_object_handlers(), sizeof queryHandlers);
  queryHandlers.offset = offsetof(QueryObject, std);
  queryHandlers.free_obj = freeQueryObject;
  queryHandlers.clone_obj = nullptr;
  // READ is 2 and WRITE is 3, the only two types getLockQuery accepts from a script; the
  // concurrent types 0 and 1 have no constant here.
  declareLong(ceQuery, "READ", PROTECTED_READ);
  declareLong(ceQuery, "WRITE", EXCLUSIVE);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lock and LockQuery.

ZEND_METHOD(Lock, resultToString) {
  zend_long result;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_LONG(result)
  ZEND_PARSE_PARAMETERS_END();
  const char* text = "Undefined";
  // The range is checked on the full zend_long before the cast. Otherwise 4294967296 would shrink
  // to 0 in the 32-bit enum and read as "Available"; now it stays "Undefined".
  if (result >= AVAILABLE && result <= INVALID_QUERY) {
    if (!guarded(0, ceUnknownError,
                 [&] { text = ::resultToString(static_cast<LockManagerResult>(result)); })) {
      RETURN_NULL();
    }
  }
  RETURN_STRING(text);
}

ZEND_METHOD(LockQuery, typeToString) {
  zend_long type;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_LONG(type)
  ZEND_PARSE_PARAMETERS_END();
  RETURN_STRING(type == PROTECTED_READ ? "read" : type == EXCLUSIVE ? "write" : "unknown");
}

namespace {

enum class QueryOp { Lock, TryLock, Unlock };

// Shared body of the three LockQuery methods, which differ in their arguments and in how failures
// map. All list kLockManager, so the fallback class serves only errors outside that family: a
// std::bad_alloc becomes UnknownError from lock, but Exception from tryLock and unlock.
__attribute__((hot)) void runQuery(INTERNAL_FUNCTION_PARAMETERS, QueryOp op) {
  char* note = nullptr;
  size_t noteLength = 0;
  // Unlock parses nothing, so arguments given to it are ignored rather than refused.
  if (op != QueryOp::Unlock) {
    ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_STRING(note, noteLength)
    ZEND_PARSE_PARAMETERS_END();
  }
  // $this stays alive for the call, and with it the object's query: no reference is taken.
  LockQueryInterface* const query = queryObject(Z_OBJ_P(ZEND_THIS))->query.get();
  if (!query) {
    // Called for its exception alone, so that the message for an empty query is kept in one place.
    thisQuery(ZEND_THIS);
    RETURN_NULL();
  }
  const std::string text = note ? cText(note, noteLength) : std::string();
  LockManagerResult result = NOT_LOCKED;
  bool ok = false;
  switch (op) {
    case QueryOp::Lock:
      ok = guarded(
          kDeadlock | kConnection | kUnknownClientId | kLockManager,
          ceUnknownError, [&]() __attribute__((hot)) { result = query->lock(text); });
      break;
    case QueryOp::TryLock:
      ok = guarded(kDeadlock | kConnection | kLockManager, zend_ce_exception,
                   [&] { result = query->tryLock(text); });
      break;
    case QueryOp::Unlock:
      ok = guarded(
          kConnection | kLockManager,
          zend_ce_exception, [&]() __attribute__((hot)) { result = query->unlock(); });
      break;
  }
  // A failure leaves NULL beside the pending exception. Refusals such as CANNOT_LOCK or NOT_LOCKED
  // are ordinary results and reach the script as numbers.
  if (!ok) RETURN_NULL();
  RETURN_LONG(result);
}

}  // namespace

__attribute__((hot)) ZEND_METHOD(LockQuery, lock) {
  runQuery(INTERNAL_FUNCTION_PARAM_PASSTHRU, QueryOp::Lock);
}
ZEND_METHOD(LockQuery, tryLock) { runQuery(INTERNAL_FUNCTION_PARAM_PASSTHRU, QueryOp::TryLock); }
__attribute__((hot)) ZEND_METHOD(LockQuery, unlock) {
  runQuery(INTERNAL_FUNCTION_PARAM_PASSTHRU, QueryOp::Unlock);
}

// ---------------------------------------------------------------------------------------------
// LockManagerClient.

ZEND_METHOD(LockManagerClient, __construct) {
  // Arguments are ignored.
  ClientPtr made;
  if (!guarded(kConnection | kConfiguration | kLockManager, zend_ce_exception,
               [&] { made = createLockManagerClient(); })) {
    RETURN_NULL();
  }
  // The object gets the weak reference first, because the next step moves the strong one into the
  // request's set. If there is no set, the client ends with this method and later calls report an
  // object without a client.
  clientObject(Z_OBJ_P(ZEND_THIS))->client = made;
  if (requestClients) {
    requestClients->insert(std::move(made));
  }
}

ZEND_METHOD(LockManagerClient, unlockAll) {
  ClientPtr client = thisClient(ZEND_THIS);
  if (!client) RETURN_NULL();
  // The outcome of guarded needs no check: the method returns NULL either way, with or without a
  // pending exception.
  guarded(kConnection | kLockManager, zend_ce_exception, [&] { client->unlockAll(); });
  RETURN_NULL();
}

ZEND_METHOD(LockManagerClient, setToken) {
  char* token;
  size_t length;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STRING(token, length)
  ZEND_PARSE_PARAMETERS_END();
  ClientPtr client = thisClient(ZEND_THIS);
  if (!client) RETURN_NULL();
  // Whole: a text holding a NUL byte is no token, not the token before the NUL.
  std::string text(token, length);
  guarded(kNoSuchToken | kConnection | kLockManager, zend_ce_exception,
          [&] { client->setToken(text); });
  RETURN_NULL();
}

namespace {

// Serves getToken and createToken. The text is fetched into a local string under the guard, and
// the PHP string is made from it afterwards, outside.
void returnToken(INTERNAL_FUNCTION_PARAMETERS, bool create) {
  ClientPtr client = thisClient(ZEND_THIS);
  if (!client) RETURN_NULL();
  std::string token;
  if (!guarded(kConnection | kLockManager, zend_ce_exception,
               [&] { token = create ? client->createToken() : client->getToken(); })) {
    RETURN_NULL();
  }
  token.resize(strnlen(token.c_str(), token.size()));
  RETURN_STRINGL(token.data(), token.size());
}

}  // namespace

ZEND_METHOD(LockManagerClient, getToken) { returnToken(INTERNAL_FUNCTION_PARAM_PASSTHRU, false); }
ZEND_METHOD(LockManagerClient, createToken) { returnToken(INTERNAL_FUNCTION_PARAM_PASSTHRU, true); }

ZEND_METHOD(LockManagerClient, getLockQuery) {
  HashTable* resources;
  // The default is HIERARCHY, so parent paths are locked as well unless the script passes another
  // mode.
  zend_long mode = 1;
  ZEND_PARSE_PARAMETERS_START(1, 2)
  Z_PARAM_ARRAY_HT(resources)
  Z_PARAM_OPTIONAL
  Z_PARAM_LONG(mode)
  ZEND_PARSE_PARAMETERS_END();

  // Names are text keys; an integer key (PHP turns "123" and "-1" into integers) stands for its
  // signed decimal text. A name is taken whole: one holding a NUL byte is refused, not cut
  // there (two names cut to one would leave the caller with the weaker of their two locks).
  LockManagerClientInterface::Requests requests;
  zend_ulong index;
  zend_string* key;
  zval* value;
  const char* invalid = nullptr;
  ZEND_HASH_FOREACH_KEY_VAL(resources, index, key, value) {
    // An array element can be a PHP reference; without this step its type would be IS_REFERENCE
    // and a valid lock type would be refused.
    ZVAL_DEREF(value);
    // The type must be a real integer, 2 or 3; the string "2" is refused, not converted. One bad
    // entry rejects the whole request before the client is touched.
    if (Z_TYPE_P(value) != IS_LONG ||
        (Z_LVAL_P(value) != PROTECTED_READ && Z_LVAL_P(value) != EXCLUSIVE)) {
      invalid = "Invalid type of user lock";
      break;
    }
    if (key && std::memchr(ZSTR_VAL(key), '\0', ZSTR_LEN(key))) {
      invalid = "Invalid resource name: it holds a NUL byte";
      break;
    }
    // The engine passes integer keys as unsigned. On a 64-bit build the key -1 arrives as
    // 18446744073709551615, and the cast turns it back, giving the name "-1".
    std::string name = key ? std::string(ZSTR_VAL(key), ZSTR_LEN(key))
                           : std::to_string(static_cast<zend_long>(index));
    requests[name] = static_cast<MultiLockTypes>(Z_LVAL_P(value));
  }
  ZEND_HASH_FOREACH_END();
  if (invalid) {
    raise(ceInvalidArgument, invalid);
    RETURN_NULL();
  }
  ClientPtr client = thisClient(ZEND_THIS);
  if (!client) RETURN_NULL();
  QueryPtr query;
  // With no bits listed, every failure of the store, those of its own family included, reaches the
  // script as a plain Exception carrying the original text.
  if (!guarded(0, zend_ce_exception,
               [&] { query = client->getLockQuery(requests, static_cast<int32_t>(mode)); })) {
    RETURN_NULL();
  }
  // Creating the object runs createQueryObject, which leaves its query empty, so the query is
  // moved in afterwards. This happens only after success, so no LockQuery without a query is
  // returned from here.
  object_init_ex(return_value, ceQuery);
  queryObject(Z_OBJ_P(return_value))->query = std::move(query);
}

ZEND_METHOD(LockManagerClient, getSizeUsedSharedMemory) {
  ClientPtr client = thisClient(ZEND_THIS);
  if (!client) RETURN_NULL();
  uint32_t used = 0;
  if (!guarded(0, zend_ce_exception, [&] { used = client->getSizeUsedSharedMemory(); })) {
    RETURN_NULL();
  }
  RETURN_LONG(static_cast<zend_long>(used));
}

ZEND_METHOD(LockManagerClient, clientsDump) {
  bool lock = true;
  ZEND_PARSE_PARAMETERS_START(0, 1)
  Z_PARAM_OPTIONAL
  Z_PARAM_BOOL(lock)
  ZEND_PARSE_PARAMETERS_END();
  ClientPtr client = thisClient(ZEND_THIS);
  if (!client) RETURN_NULL();
  // The dump is first copied into process memory under the guard. The PHP array is built only
  // after that, since its allocations may bail out of the engine and must not do so inside the
  // guard.
  std::map<std::string, std::string> clients;
  if (!guarded(0, zend_ce_exception, [&] { clients = client->clientsDump(lock); })) {
    RETURN_NULL();
  }
  array_init_size(return_value, static_cast<uint32_t>(clients.size()));
  for (const auto& [id, token] : clients) {
    add_assoc_stringl_ex(return_value, id.data(), id.size(), token.data(), token.size());
  }
}

ZEND_METHOD(LockManagerClient, locksDump) {
  bool lock = true;
  ZEND_PARSE_PARAMETERS_START(0, 1)
  Z_PARAM_OPTIONAL
  Z_PARAM_BOOL(lock)
  ZEND_PARSE_PARAMETERS_END();
  ClientPtr client = thisClient(ZEND_THIS);
  if (!client) RETURN_NULL();
  std::map<std::string, LockInfo> locks;
  if (!guarded(0, zend_ce_exception, [&] { locks = client->locksDump(lock); })) {
    RETURN_NULL();
  }
  array_init_size(return_value, static_cast<uint32_t>(locks.size()));
  for (const auto& [name, info] : locks) {
    // Each resource becomes one record: "state" with the totals by type, "owners" with the same
    // counts by token, and "awaiting" with a list of client ids. Adding an array to its parent
    // hands over the only reference, so none of these locals is freed here.
    zval record, state, owners, awaiting;
    array_init_size(&record, 3);
    countsToArray(&state, info.state);
    // sizeof counts the literal's terminating NUL, hence the minus one: "state" is 6 bytes with
    // it, and the key length is 5.
    add_assoc_zval_ex(&record, "state", sizeof "state" - 1, &state);
    array_init_size(&owners, static_cast<uint32_t>(info.owners.size()));
    for (const auto& [token, counts] : info.owners) {
      zval own;
      countsToArray(&own, counts);
      add_assoc_zval_ex(&owners, token.data(), token.size(), &own);
    }
    add_assoc_zval_ex(&record, "owners", sizeof "owners" - 1, &owners);
    array_init_size(&awaiting, static_cast<uint32_t>(info.awaiting.size()));
    for (const auto& id : info.awaiting) add_next_index_stringl(&awaiting, id.data(), id.size());
    add_assoc_zval_ex(&record, "awaiting", sizeof "awaiting" - 1, &awaiting);
    // The engine turns a decimal key such as "123" into the integer 123. A resource of that name
    // therefore has an integer key in the dump, and getLockQuery turns such a key back into the
    // same text.
    add_assoc_zval_ex(return_value, name.data(), name.size(), &record);
  }
}

ZEND_METHOD(LockManagerClient, memoryClear) {
  // Arguments are ignored; the store absorbs its own failures. The configured store, also in
  // a process that has made no client yet (else the default one would go).
  try {
    // Loading adds only keys that are still missing, so INI settings keep their values. If the
    // file is unreadable or malformed, nothing of it is merged and the removal goes on with the
    // configuration as it stands.
    LockManagerConfig::load();
  } catch (...) {
  }
  Storage::removeSegment();
  RETURN_NULL();
}

// ---------------------------------------------------------------------------------------------
// The module.

// A fault inside a method leaves a report only while the panel's switch for the lock manager
// reads "true", under the lock manager's own name.
winutil::CrashReportProfile winutil::moduleCrashReportProfile() {
  return {"GenerateLockManagerCrashDumps", "latchd_"};
}

static PHP_MINIT_FUNCTION(latchd) {
  // Comes first and runs onLatchdIni for each setting, so values from php.ini are in the
  // configuration before any client exists. Later loads of the configuration file do not replace
  // them.
  REGISTER_INI_ENTRIES();
  registerConfigurator();
  registerExceptions();
  registerLockClass();
  registerLockManagerClientClass();
  registerLockQueryClass();
  return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(latchd) {
  UNREGISTER_INI_ENTRIES();
  return SUCCESS;
}

static PHP_RINIT_FUNCTION(latchd) {
  try {
    // Normally null already, as the request shutdown clears it. If the allocation after it throws,
    // the handler's reset matters too: the pointer would otherwise still name the deleted set.
    delete requestClients;
    requestClients = new std::set<ClientPtr>();
  } catch (...) {
    requestClients = nullptr;
  }
  return SUCCESS;
}

static PHP_RSHUTDOWN_FUNCTION(latchd) {
  // The global is cleared before the clients are destroyed, so that freeing a LockManagerClient
  // object from then on does not reach into the set being deleted. Objects that live longer find
  // their weak reference expired.
  std::set<ClientPtr>* clients = requestClients;
  requestClients = nullptr;
  try {
    delete clients;
  } catch (...) {
  }
  return SUCCESS;
}

// The first null stands for the function table, as the module offers classes only; the second is
// the phpinfo callback, which it does not have.
zend_module_entry latchd_module_entry = {STANDARD_MODULE_HEADER,
                                         "latchd",
                                         nullptr,
                                         PHP_MINIT(latchd),
                                         PHP_MSHUTDOWN(latchd),
                                         PHP_RINIT(latchd),
                                         PHP_RSHUTDOWN(latchd),
                                         nullptr,
                                         PHP_LATCHD_VERSION,
                                         STANDARD_MODULE_PROPERTIES};

#ifdef COMPILE_DL_LATCHD
// Exports the entry point through which PHP finds the module entry when the extension is built as
// a shared library; a static build refers to the entry directly.
ZEND_GET_MODULE(latchd)
#endif
