// Saves of records that already exist (settings, links, usage reports) rewrite child rows, and
// several processes doing so at once can lose a deadlock on the server, which rolls the save
// back whole. With no registry transaction of the caller open on this thread, such a save is
// simply run again; inside one, the failure passes on (the caller's transaction is lost).
#pragma once

#include "rdbms/Errors.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Controller/Transaction.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <random>

namespace Xib {
namespace Provision {

template <class Action>
void retryingDeadlocks(const Controller::Registry& registry, const Action& action) {
  constexpr int kAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    try {
      action();
      return;
    } catch (const rdbms::Error& failure) {
      const bool deadlock = std::strcmp(failure.sqlState(), "40001") == 0;
      if (!deadlock || attempt >= kAttempts ||
          Controller::getTransactionContext(registry.getStorageDescriptor())
              .transactionInProgress()) {
        throw;
      }
    }
    // Apart again, at a random moment, before the next try.
    static thread_local std::minstd_rand spread(static_cast<unsigned>(::getpid()));
    ::usleep(static_cast<useconds_t>(1000 * (5 + spread() % (20 * attempt))));
  }
}

}  // namespace Provision
}  // namespace Xib
