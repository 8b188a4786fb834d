// One level of a registry transaction over the thread's context (dba_sqlweave/Sessions.cpp
// keeps the contexts and their sessions).
#include "xib/Controller/Transaction.h"

#include "rdbms/Errors.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <unistd.h>

#include <cstring>
#include <random>

namespace Xib {
namespace Controller {

// Opens one level on the context kept for this descriptor. The depth and generation noted here are
// handed back on commit and rollback, so they must be read after beginTransaction().
Transaction::Transaction(const Registry::StorageDescriptor& descriptor)
    : context_(getTransactionContextPointer(descriptor)) {
  context_->beginTransaction();
  level_ = context_->depth();
  generation_ = context_->generation();
}

// A level that was not ended is rolled back. Failures are logged, not thrown, because an exception
// leaving a destructor ends the process.
Transaction::~Transaction() {
  if (done_) return;
  try {
    checkThread();
    context_->rollbackLevel(level_, generation_);
  } catch (const Util::Exception& failure) {
    Util::logger().error() << "Transaction::~Transaction() catch Xib Controller exception:"
                           << failure.what();
  } catch (...) {
    Util::logger().error() << "Transaction::~Transaction() catch unknown exception";
  }
}

void Transaction::checkThread() const { context_->checkOwner(); }

// SQLSTATE 40001 is the standard code for a serialization failure.
bool lostToConflict(const std::exception& failure) {
  const auto* database = dynamic_cast<const rdbms::Error*>(&failure);
  return database != nullptr && std::strcmp(database->sqlState(), "40001") == 0;
}

// Sleeps 5 ms plus a random part that grows with the attempt: 5 to 24 ms for attempt 1, 5 to 64 ms
// for attempt 3. The attempt must be at least 1, as 0 would divide by zero.
void pauseBeforeRetry(int attempt) {
  static thread_local std::minstd_rand spread(static_cast<unsigned>(::getpid()));
  ::usleep(static_cast<useconds_t>(1000 * (5 + spread() % (20 * attempt))));
}

void Transaction::commit() {
  if (done_) return;
  checkThread();
  context_->commitLevel(level_, generation_);
  // Set only after success, so a failed commit leaves the destructor to roll back.
  done_ = true;
}

bool Transaction::mayRunAgainAfter(const std::exception_ptr& failure) const {
  if (!context_->isOwnedByCaller()) return false;
  return context_->lostBeforeAnythingWasSent(level_, generation_, failure);
}

void Transaction::rollback() {
  if (done_) return;
  checkThread();
  try {
    context_->rollbackLevel(level_, generation_);
  } catch (...) {
    // The level has ended even so: the failed rollback dropped the connection.
    done_ = true;
    throw;
  }
  done_ = true;
}

}  // namespace Controller
}  // namespace Xib
