#include "xib/Registry/DBAccess/ResourceLookup.h"

#include "rdbms/Join.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/ResourceObjectQuery.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

void checkRegistryReachable(const Controller::Registry::StorageDescriptor& storage) {
  Controller::RdbmsSession session = Controller::getRdbmsSession(storage);
}

bool isResourceRegistered(const Controller::Registry::StorageDescriptor& storage,
                          const std::string& uid) {
  Controller::RdbmsSession session = Controller::getRdbmsSession(storage);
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
