#include "registry/RegistryHandles.h"

#include "xib/Controller/Transaction.h"
#include "xib/Registry/RegistryObject.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

namespace Xib {
namespace Registry {

RegistryObject::~RegistryObject() = default;

namespace {

void rollback(Controller::Transaction& transaction, const std::string& rollbackLine) {
  Util::logger().error() << rollbackLine;
  try {
    transaction.rollback();
  } catch (const std::exception& failure) {
    // The caller must see the failure that led here.
    Util::logger().error() << "Transaction rollback failed: " << failure.what();
  } catch (...) {
    Util::logger().error() << "Transaction rollback failed";
  }
}

}  // namespace

namespace {

// Logs the failure being handled, rolls the transaction back and rethrows the failure.
[[noreturn]] void failTransaction(Controller::Transaction& transaction,
                                  const std::string& className, const char* operation,
                                  const std::string& rollbackLine) {
  try {
    throw;
  } catch (const Util::Exception& failure) {
    Util::logger().error() << className << "::Impl::" << operation
                           << " catch Xib Controller exception:" << failure.what();
    rollback(transaction, rollbackLine);
    throw;
  } catch (...) {
    Util::logger().error() << className << "::Impl::" << operation << " catch uknown exception";
    rollback(transaction, rollbackLine);
    throw;
  }
}

}  // namespace

void runInTransaction(const Controller::Registry::StorageDescriptor& descriptor,
                      const std::string& className, const char* operation,
                      const std::string& rollbackLine, const std::function<void()>& action) {
  // A kept connection that the server closed since its last use fails the transaction's first
  // statement: nothing of the transaction was sent, so it runs once more on a new connection.
  for (int attempt = 1;; ++attempt) {
    Controller::Transaction transaction(descriptor);
    try {
      action();
    } catch (...) {
      if (attempt > 1 || !transaction.mayRunAgainAfter(std::current_exception())) {
        failTransaction(transaction, className, operation, rollbackLine);
      }
      try {
        transaction.rollback();
      } catch (...) {
        // The connection is gone already; the next attempt makes a new one.
      }
      continue;
    }
    transaction.commit();
    return;
  }
}

}  // namespace Registry
}  // namespace Xib
