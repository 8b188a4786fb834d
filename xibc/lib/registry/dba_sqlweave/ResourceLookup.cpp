#include "xib/Registry/DBAccess/ResourceLookup.h"

#include "rdbms/Errors.h"
#include "rdbms/Join.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/ResourceObjectQuery.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Util/Exception.h"

#include <chrono>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

const char kUnreachable[] = "The registry's database does not answer.";
// A lost connection reported this soon is one the server closed before the statement (it was
// restarted, or went away and is back), not a server that stopped answering.
constexpr std::chrono::milliseconds kPromptFailure(500);

bool lookUp(Controller::RdbmsSession& session, const std::string& uid) {
  RegistryObjectSettingTable setting(session);
  ResourceObjectQuery query({session});
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << query.id << query.uid << query.appId << query.serviceId << query.resourceType
                   << setting.columns.name << setting.columns.value;
  cursor.Project().from(
      query.project().leftJoin(setting.table).on(query.id == setting.columns.registry_object_id));
  cursor.Project().where(query.uid == rdbms::ASExpression(rdbms::DBVStr(::normalGUID(uid))));
  cursor.execute(rdbms::ASCursor::FETCH_FIRST);
  return cursor.Fetch() == 1;
}

}  // namespace

void checkRegistryReachable(const Controller::Registry::StorageDescriptor& storage) {
  // The thread's session, on a connection that answered just now: outside a transaction the
  // kept connection is checked by a round trip before it is lent, and replaced when the server
  // closed it, so that the first request after a restart is served; a new connection answered
  // by being made. A failure to reach the server raises.
  Controller::TransactionContext& context = Controller::getTransactionContext(storage);
  if (context.transactionInProgress()) {
    Controller::RdbmsSession session = Controller::getRdbmsSession(storage);
    if (!session.asSession().isValid()) XIB_THROW(kUnreachable);
    return;
  }
  context.markConnectionSuspect();
  Controller::getRdbmsSession(storage);
}

bool isResourceRegistered(const Controller::Registry::StorageDescriptor& storage,
                          const std::string& uid) {
  // The statement runs on the kept connection as it is; only when the server had closed that
  // connection (a lost connection reported at once) is it replaced and the statement run once
  // more, so the first request after a restart is served without a check before every one.
  const auto started = std::chrono::steady_clock::now();
  try {
    Controller::RdbmsSession session = Controller::getRdbmsSession(storage);
    return lookUp(session, uid);
  } catch (const rdbms::Error& failure) {
    Controller::TransactionContext& context = Controller::getTransactionContext(storage);
    if (failure.code() != rdbms::kErrorConnectionLost || context.transactionInProgress() ||
        std::chrono::steady_clock::now() - started > kPromptFailure) {
      throw;
    }
    context.markConnectionSuspect();
  }
  Controller::RdbmsSession session = Controller::getRdbmsSession(storage);
  return lookUp(session, uid);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
