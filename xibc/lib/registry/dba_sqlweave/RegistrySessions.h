// Where the registry's database objects take their sessions: the calling thread's context for
// a registry database (xib/Controller/Transaction.h), the session of its open transaction, or a
// new one-use session.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Property.h"
#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Controller {

// The session of the thread's open transaction on that database (raises when it is
// rollback-only), else a session on the thread's kept connection when it is free
// (TransactionContext::lendConnection), else a new one-use session.
RdbmsSession getRdbmsSession(const Registry::StorageDescriptor& descriptor);
// A new one-use session, also inside a transaction: a new database with the registry schema
// registered and a new connection.
RdbmsSession newOrdinaryRdbmsSession(const Registry::StorageDescriptor& descriptor,
                                     bool checkSchema = true);
// A new session on a new database opened from the descriptor's parameters with the registry
// schema registered on it. With `checkSchema`, the registry's schema version is checked first
// (once per process and database): an older registry is brought up to date or refused, a newer
// one refused (DBAccess::checkRegistrySchema); the registry's setup opens its sessions without.
rdbms::ASSession openRegistrySession(const Registry::StorageDescriptor& descriptor,
                                     bool checkSchema = true);

// The longest a session of the registry `descriptor` names waits for a row that another
// transaction holds (seconds): half the configuration's connection "Timeout", at least one.
// The server then fails the statement (error 1205); the transaction stays open.
unsigned registryLockWaitSeconds(const Registry::StorageDescriptor& descriptor);
// Whether `failure` is the server's end of such a wait.
bool lockWaitEnded(const std::exception& failure);
// Why a statement that waited so long for the rows of `what` (a registry object, an
// application) failed: another transaction holds them and has not ended.
std::string rowsHeldMessage(const std::string& what, const Registry::StorageDescriptor& descriptor);

// Keeps a forked child's copy of its parent's connection out of reach for good: closing it
// would end the parent's session.
void abandonRegistryConnection(std::unique_ptr<rdbms::ASSession> connection);

}  // namespace Controller

namespace Registry {
namespace DBAccess {

// Checks, once per process and database (`key`: its connection parameters), that the registry
// on `session` is at the library's schema version; an older one is brought up to date when the
// account may alter it, and refused otherwise with an exception that names the command to run
// (xib-registry-setup). A registry of a newer version (recorded by a newer release) is refused,
// naming both versions, before anything is written. A database without registry tables is left
// alone.
void checkRegistrySchema(rdbms::ASSession& session, const std::map<std::string, std::string>& key);

// Locks the row of the registry object `uid` and the rows of its settings until the end of the
// thread's open transaction on that registry, and returns those settings as committed now,
// whatever the transaction read before, their values as stored (a resource's password settings
// protected: ResourceDBOImp::lockStoredProperties gives them in clear text): a save of the
// object's tags or settings elsewhere waits for the transaction's end. Raises when no such object
// is stored, and, saying so, when another transaction holds the rows for longer than
// registryLockWaitSeconds.
PropertySet lockRegistryObjectRow(const Controller::Registry::StorageDescriptor& descriptor,
                                  const std::string& uid);

// Raises when a life-cycle operation of this process runs on an application whose mark, read on
// `session` with a lock that holds until its commit, no longer names it: another process took
// the application over (OperationWitness::guardCommits). Called by every commit of a registry
// session before it commits; a session of another registry finds no such application and
// passes.
void checkOperationMarks(rdbms::ASSession& session);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
