#include "xib/Registry/DBAccess/ResourceLookup.h"

#include "rdbms/Join.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/ResourceObjectQuery.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

const char kUnreachable[] = "The registry's database does not answer.";

// The calling thread's session, on a connection that answered just now: outside a transaction
// the kept connection is checked by a round trip before it is lent, and replaced when it is
// dead (the server was restarted, or went away and is back), so that the statement that follows
// does not fail on it; a new connection answered by being made. A failure to reach the server
// raises.
Controller::RdbmsSession answeringSession(const Controller::Registry::StorageDescriptor& storage) {
  Controller::TransactionContext& context = Controller::getTransactionContext(storage);
  if (context.transactionInProgress()) {
    Controller::RdbmsSession session = Controller::getRdbmsSession(storage);
    if (!session.asSession().isValid()) XIB_THROW(kUnreachable);
    return session;
  }
  context.markConnectionSuspect();
  return Controller::getRdbmsSession(storage);
}

}  // namespace

void checkRegistryReachable(const Controller::Registry::StorageDescriptor& storage) {
  answeringSession(storage);
}

bool isResourceRegistered(const Controller::Registry::StorageDescriptor& storage,
                          const std::string& uid) {
  Controller::RdbmsSession session = answeringSession(storage);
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

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
