// Where the registry's database objects take their sessions: the calling thread's context for
// a registry database (xib/Controller/Transaction.h), the session of its open transaction, or a
// new one-use session.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/Controller/Transaction.h"
#include "xib/xib_export.h"

#include <memory>

namespace Xib {
namespace Controller {

// The session of the thread's open transaction on that database (raises when it is
// rollback-only), else a session on the thread's kept connection when it is free
// (TransactionContext::lendConnection), else a new one-use session.
RdbmsSession getRdbmsSession(const Registry::StorageDescriptor& descriptor);
// A new one-use session, also inside a transaction: a new database with the registry schema
// registered and a new connection.
RdbmsSession newOrdinaryRdbmsSession(const Registry::StorageDescriptor& descriptor);
// A new session on a new database opened from the descriptor's parameters with the registry
// schema registered on it.
rdbms::ASSession openRegistrySession(const Registry::StorageDescriptor& descriptor);

}  // namespace Controller
}  // namespace Xib
