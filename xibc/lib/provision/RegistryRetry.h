// Saves of records that already exist (settings, links, usage reports) rewrite child rows, and
// several processes doing so at once can lose a deadlock on the server, which rolls the save
// back whole. With no registry transaction of the caller open on this thread, such a save is
// simply run again; inside one, the failure passes on (the caller's transaction is lost).
#pragma once

#include "xib/Controller/Registry.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Controller/Transaction.h"

#include <memory>

namespace Xib {
namespace Provision {

// With `joined`, the action's reads and writes share one transaction (and one connection).
template <class Action>
void retryingDeadlocks(const Controller::Registry& registry, const Action& action,
                       bool joined = false) {
  Controller::runRetryingConflicts(registry.getStorageDescriptor(), action, joined);
}

}  // namespace Provision
}  // namespace Xib

namespace Xib {
namespace Provision {

// Runs a stretch of registry reads on one connection: outside a transaction every read would
// open a connection of its own. Only when the thread has no registry transaction open (a
// failure inside must not roll back a caller's work); reads take no locks, and the batch holds
// no write, so it ends with a commit, or a rollback on failure, of nothing.
class ReadBatch {
 public:
  explicit ReadBatch(const Controller::Registry& registry) {
    const Controller::Registry::StorageDescriptor& storage = registry.getStorageDescriptor();
    if (!Controller::getTransactionContext(storage).transactionInProgress()) {
      transaction_.reset(new Controller::Transaction(storage));
    }
  }
  void end() {
    if (transaction_) transaction_->commit();
    transaction_.reset();
  }

 private:
  std::unique_ptr<Controller::Transaction> transaction_;
};

}  // namespace Provision
}  // namespace Xib
