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

void runInTransaction(const Controller::Registry::StorageDescriptor& descriptor,
                      const std::string& className, const char* operation,
                      const std::string& rollbackLine, const std::function<void()>& action) {
  Controller::Transaction transaction(descriptor);
  try {
    action();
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
  transaction.commit();
}

}  // namespace Registry
}  // namespace Xib
