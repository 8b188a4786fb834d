// Registry transactions: nested per thread and per registry database.
//
// Each thread keeps one TransactionContext per registry database (per the connection key of
// the storage descriptor), so a Transaction on one registry never writes into another. A
// context counts the begun and not yet ended levels; only the outermost commit reaches the
// database. A Transaction acts on its own level of its own outermost transaction:
//   - commit of an inner level only closes that level; the outermost commit sends COMMIT;
//   - rollback of an inner level sends ROLLBACK at once and marks the transaction
//     rollback-only: until the outermost level ends (rollback or destructor), every commit of
//     an outer level and every registry call on the thread for that database raises;
//   - a Transaction whose transaction already ended (rolled back by an outer level, or reset)
//     raises on commit and does nothing on rollback;
//   - a level may only be committed while no inner level is open.
// A thread keeps its connection after the outermost commit and uses it for the next
// transaction; a lost connection is made again at the start of a transaction, never within
// one. A thread that ends inside a transaction has it rolled back.
//
// A context, its sessions and the Transaction objects made on it belong to one thread of one
// process; a forked child starts with no context and never touches its parent's connections.
#pragma once

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/xib_export.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace Xib {
namespace Controller {

class RdbmsSession;
class TransactionContext;

namespace details {

// A session as the registry's database objects use it.
class XIB_EXPORT RdbmsSessionImp {
 public:
  RdbmsSessionImp() = default;
  RdbmsSessionImp(const RdbmsSessionImp&) = delete;
  RdbmsSessionImp& operator=(const RdbmsSessionImp&) = delete;

  virtual rdbms::ASCursor cursor() = 0;
  virtual rdbms::ASDomain domain(const std::string& table) = 0;
  virtual unsigned execute(rdbms::ASUpdater& updater) = 0;
  virtual unsigned execute(rdbms::ASDeleter& deleter) = 0;
  virtual unsigned execute(rdbms::ASInserter& inserter) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual ~RdbmsSessionImp();

  // The database session itself, for statements the query model does not build.
  virtual rdbms::ASSession asSession() = 0;
};

// A one-use session: commit and rollback act on the database at once.
class XIB_EXPORT OrdinaryRdbmsSessionImp : public RdbmsSessionImp {
 public:
  explicit OrdinaryRdbmsSessionImp(const rdbms::ASSession& session);
  ~OrdinaryRdbmsSessionImp() override;

  rdbms::ASCursor cursor() override;
  rdbms::ASDomain domain(const std::string& table) override;
  unsigned execute(rdbms::ASUpdater& updater) override;
  unsigned execute(rdbms::ASDeleter& deleter) override;
  unsigned execute(rdbms::ASInserter& inserter) override;
  void commit() override;
  void rollback() override;
  rdbms::ASSession asSession() override { return session_; }

 private:
  rdbms::ASSession session_;
};

// The session of one outermost transaction of a thread. Its commit only marks it finished;
// its rollback, unless finished, rolls the transaction back at once and leaves it
// rollback-only. Once its transaction has ended or turned rollback-only, every statement
// through it raises.
class XIB_EXPORT TransactionalRdbmsSessionImp : public RdbmsSessionImp {
 public:
  TransactionalRdbmsSessionImp(const rdbms::ASSession& session,
                               const std::shared_ptr<TransactionContext>& context,
                               std::uint64_t generation);
  ~TransactionalRdbmsSessionImp() override;

  rdbms::ASCursor cursor() override;
  rdbms::ASDomain domain(const std::string& table) override;
  unsigned execute(rdbms::ASUpdater& updater) override;
  unsigned execute(rdbms::ASDeleter& deleter) override;
  unsigned execute(rdbms::ASInserter& inserter) override;
  void commit() override;
  void rollback() override;
  rdbms::ASSession asSession() override;

  void markFinished() { finished_ = true; }

 private:
  // The context, when this session's transaction is still open and may take statements.
  std::shared_ptr<TransactionContext> usableContext() const;
  template <typename Statement>
  unsigned run(Statement& statement);

  rdbms::ASSession session_;
  bool finished_ = false;
  // Its context, which holds the storage descriptor.
  std::weak_ptr<TransactionContext> context_;
  std::uint64_t generation_;
};

}  // namespace details

// A handle over a session wrapper; copies share it.
class XIB_EXPORT RdbmsSession {
 public:
  explicit RdbmsSession(std::shared_ptr<details::RdbmsSessionImp> imp);
  RdbmsSession(const RdbmsSession& other);
  RdbmsSession& operator=(const RdbmsSession& other);
  ~RdbmsSession();

  rdbms::ASCursor cursor() { return imp_->cursor(); }
  rdbms::ASDomain domain(const std::string& table) { return imp_->domain(table); }
  unsigned execute(rdbms::ASUpdater& updater) { return imp_->execute(updater); }
  unsigned execute(rdbms::ASDeleter& deleter) { return imp_->execute(deleter); }
  unsigned execute(rdbms::ASInserter& inserter) { return imp_->execute(inserter); }
  void commit() { imp_->commit(); }
  void rollback() { imp_->rollback(); }
  rdbms::ASSession asSession() { return imp_->asSession(); }

 private:
  std::shared_ptr<details::RdbmsSessionImp> imp_;
};

// One thread's transaction state on one registry database.
class XIB_EXPORT TransactionContext : public std::enable_shared_from_this<TransactionContext> {
 public:
  explicit TransactionContext(const Registry::StorageDescriptor& descriptor);
  // Rolls back an open transaction (failures only logged) and closes the connection.
  ~TransactionContext();
  TransactionContext(const TransactionContext&) = delete;
  TransactionContext& operator=(const TransactionContext&) = delete;

  // Opens a level; the first level starts a new transaction, on the kept connection or, when
  // there is none or it was lost, on a new one. Raises when the open transaction is
  // rollback-only; a failure leaves the context as it was.
  void beginTransaction();
  // Commits the innermost level (the outermost one reaches the database). Nothing without an
  // open transaction. Raises when the transaction is rollback-only.
  void commitTransaction();
  // Rolls back the whole transaction at once and ends it. Nothing without one.
  void rollbackTransaction();
  // Rolls back an open transaction, failures only logged, and ends it. Never throws.
  void disposeSession();
  // The session of the open transaction; raises without one, or when it is rollback-only.
  RdbmsSession getSession();
  bool transactionInProgress() const { return static_cast<bool>(session_); }

  // Level-exact forms used by Transaction: they act on level `level` of the transaction
  // numbered `generation`.
  void commitLevel(std::int32_t level, std::uint64_t generation);
  void rollbackLevel(std::int32_t level, std::uint64_t generation);
  // Sends ROLLBACK at once and marks the open transaction rollback-only; its levels stay open.
  void abortTransaction();
  // Raises when the open transaction is rollback-only.
  void checkUsable() const;
  bool isCurrent(std::int32_t level, std::uint64_t generation) const {
    return generation == generation_ && level >= 1 && level <= depth_;
  }

  std::int32_t depth() const { return depth_; }
  std::uint64_t generation() const { return generation_; }
  bool isRollbackOnly() const { return rollbackOnly_; }
  const Registry::StorageDescriptor& descriptor() const { return descriptor_; }
  // Whether the calling thread of the calling process made this context: a context inherited
  // by a forked child is never used there, and its connection is left to the parent.
  bool isOwnedByCaller() const;
  // Raises unless isOwnedByCaller().
  void checkOwner() const;
  // Whether a connection is kept, and how many connections this context has made.
  bool hasConnection() const { return static_cast<bool>(connection_); }
  unsigned connectionsMade() const { return connectionsMade_; }
  // Marks the kept connection as doubtful: the next transaction checks it first.
  void markConnectionSuspect() { connectionSuspect_ = true; }
  // Counts a statement handed out or run for the open transaction.
  void noteStatement() { ++statementsSent_; }
  // Whether `failure`, raised in the outermost transaction numbered `generation`, is a lost
  // connection met by the transaction's first statement: nothing of the transaction reached
  // the server, and running it once more on a new connection is safe. Marks the connection
  // doubtful when so.
  bool lostBeforeAnythingWasSent(std::int32_t level, std::uint64_t generation,
                                 const std::exception_ptr& failure);
  // Disposes an open transaction and closes the kept connection; never throws.
  void close() noexcept;
  // Outside a transaction, a session on the kept connection (made when missing) for statements
  // of their own, mostly reads: it ends with a ROLLBACK when its last holder lets it go, which
  // also returns the connection. None while the connection is lent already, or to another
  // thread or process. A transaction that begins while it is lent leaves the connection to the
  // holder and takes a new one.
  std::shared_ptr<details::RdbmsSessionImp> lendConnection();
  // The lent session `loan` is gone: the connection serves again.
  void returnConnection(std::uint64_t loan);

 private:
  // A connection that works, made again when missing or lost.
  rdbms::ASSession& usableConnection();
  // Ends the open transaction: no session, depth 0, not rollback-only.
  void endTransaction();
  // Sends ROLLBACK; a failure drops the connection (the server discards the work with it)
  // and is rethrown.
  void sendRollback();

  std::int32_t depth_ = 0;
  Registry::StorageDescriptor descriptor_;
  std::shared_ptr<details::TransactionalRdbmsSessionImp> session_;
  std::unique_ptr<rdbms::ASSession> connection_;
  bool connectionSuspect_ = false;
  std::chrono::steady_clock::time_point lastUsed_;
  unsigned connectionsMade_ = 0;
  // Statements of the open transaction so far.
  unsigned statementsSent_ = 0;
  std::uint64_t generation_ = 0;
  // The number of the session the kept connection is lent to (0: not lent), and of the last.
  std::uint64_t loan_ = 0;
  std::uint64_t loans_ = 0;
  bool rollbackOnly_ = false;
  std::thread::id owner_;
  int ownerProcess_;
};

// A new context for `descriptor`, installed as the calling thread's context for its
// connection key (replacing, and so releasing, an earlier one).
XIB_EXPORT std::shared_ptr<TransactionContext> newTransactionContext(
    const Registry::StorageDescriptor& descriptor);
// Installs `context` as the calling thread's context for its descriptor's connection key.
XIB_EXPORT void setTransactionContext(std::shared_ptr<TransactionContext> context);
// Disposes and releases every context of the calling thread.
XIB_EXPORT void resetTransactionContext();
// The calling thread's context for the descriptor's connection key, made when missing.
XIB_EXPORT TransactionContext& getTransactionContext(const Registry::StorageDescriptor& descriptor);
// The same context as a shared pointer.
XIB_EXPORT std::shared_ptr<TransactionContext> getTransactionContextPointer(
    const Registry::StorageDescriptor& descriptor);

// One level of a registry transaction. Not copyable.
class XIB_EXPORT Transaction {
 public:
  explicit Transaction(const Registry::StorageDescriptor& descriptor);
  // Rolls back when neither committed nor rolled back; never throws.
  virtual ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback();
  // Whether `failure`, raised inside this outermost transaction, lost the connection before
  // anything of the transaction reached the server (TransactionContext::
  // lostBeforeAnythingWasSent): the caller may roll back and run the transaction once more.
  bool mayRunAgainAfter(const std::exception_ptr& failure) const;

 private:
  void checkThread() const;

  bool done_ = false;
  // The context it began on, which holds the storage descriptor.
  std::shared_ptr<TransactionContext> context_;
  std::int32_t level_ = 0;
  std::uint64_t generation_ = 0;
};

// Whether `failure` is the server's refusal of a transaction that lost a deadlock or another
// serialization conflict (SQLSTATE 40001): the server rolled that transaction back whole.
XIB_EXPORT bool lostToConflict(const std::exception& failure);
// Waits a random moment that grows with `attempt`, so that the losers of a conflict come apart.
XIB_EXPORT void pauseBeforeRetry(int attempt);

// Runs `action`, which saves or reads through the registry on `storage`; with `joined`, its
// reads and writes share one Transaction of their own (and one connection). When it lost a
// conflict with another transaction, it runs again, up to eight times in all. Inside a
// transaction of the caller that is open on this thread it runs once, and a failure passes on
// (the caller's transaction is lost with it).
template <class Action>
void runRetryingConflicts(const Registry::StorageDescriptor& storage, const Action& action,
                          bool joined = false) {
  constexpr int kAttempts = 8;
  if (getTransactionContext(storage).transactionInProgress()) {
    action();
    return;
  }
  for (int attempt = 1;; ++attempt) {
    try {
      if (joined) {
        Transaction transaction(storage);
        action();
        transaction.commit();
      } else {
        action();
      }
      return;
    } catch (const std::exception& failure) {
      if (!lostToConflict(failure) || attempt >= kAttempts) throw;
    }
    pauseBeforeRetry(attempt);
  }
}

}  // namespace Controller
}  // namespace Xib
