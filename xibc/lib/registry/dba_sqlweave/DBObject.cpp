#include "registry/dba_sqlweave/DBObject.h"

#include "rdbms/DBVStr.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

void DBObject::checkNotRemoved() const {
  if (removed) XIB_THROW("Operation not allowed for instance of object marked for removal.");
}

void DBObject::checkPersistent() const {
  if (!persistent || removed) XIB_THROW("Operation not allowed for object in transient state.");
}

rdbms::ASExpression attributeEquals(const rdbms::ASAttribute& column, const std::string& text) {
  return column == rdbms::ASExpression(rdbms::DBVStr(text));
}

rdbms::ASExpression attributeEquals(const rdbms::ASAttribute& column, const char* text) {
  return attributeEquals(column, std::string(text));
}

namespace {

void rollbackAfterFailure(const RdbmsContext& context, Controller::RdbmsSession& session,
                          const char* className, const char* operation) {
  Util::logger().error() << "Session rollback";
  try {
    session.rollback();
    // The shared session of a transaction ignores a rollback once another object's save has
    // marked it finished; the work of this failed save must still not reach the commit.
    Controller::TransactionContext& transaction =
        Controller::getTransactionContext(context.getStorageDescriptor());
    if (transaction.transactionInProgress() && !transaction.isRollbackOnly()) {
      transaction.abortTransaction();
    }
  } catch (const std::exception& failure) {
    // The failure that led here is the one the caller must see.
    Util::logger().error() << className << "::" << operation
                           << " rollback failed: " << failure.what();
  } catch (...) {
    Util::logger().error() << className << "::" << operation << " rollback failed";
  }
}

}  // namespace

void runGuarded(const RdbmsContext& context, Controller::RdbmsSession& session,
                const char* className, const char* operation,
                const std::function<void(Controller::RdbmsSession&)>& work) {
  try {
    work(session);
  } catch (const Util::Exception& failure) {
    Util::logger().error() << className << "::" << operation
                           << " catch Xib Controller exception:" << failure.what();
    rollbackAfterFailure(context, session, className, operation);
    throw;
  } catch (...) {
    Util::logger().error() << className << "::" << operation << " catch uknown exception";
    rollbackAfterFailure(context, session, className, operation);
    throw;
  }
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
