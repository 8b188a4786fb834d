// The registry's sessions: the session wrappers, each thread's transaction contexts and the
// sessions the database objects take.
#include "platform/Mutex.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/Errors.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "utils/Crc32.h"
#include "utils/LoadSteps.h"
#include "xib/Registry/DBAccess/OperationWitness.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace Xib {
namespace Controller {

namespace {

using Parameters = Registry::StorageDescriptor::Parameters;

const char kNoTransaction[] =
    "TransactionContext::getSession() - failed to get session, no transaction in progress.";
const char kRollbackOnly[] =
    "The registry transaction was rolled back by an inner level; it can only be rolled back.";
const char kInnerLevelOpen[] =
    "A registry transaction level cannot be committed while an inner level is open.";
const char kTransactionEnded[] =
    "The registry transaction has already ended; its work was rolled back.";
const char kSessionEnded[] = "The registry session's transaction has already ended.";
const char kOtherThread[] =
    "A registry transaction was used by a thread or process that did not begin it.";

// Callers name a registry by its configuration's parameters (the handles' descriptors, an outer
// Transaction), its database objects by the connection parameters that the factory filters from
// them: both must reach one context and one connection, opened with the filtered parameters.
Registry::StorageDescriptor connectionDescriptor(const Registry::StorageDescriptor& descriptor) {
  return Registry::StorageDescriptor(
      ::Xib::Registry::DBAccess::RdbmsDBOFactory::connectionParameters(
          descriptor.getDatabaseParameters()));
}

// A kept connection that has been idle this long is checked before a transaction starts on it.
constexpr std::chrono::seconds kIdleCheck(5);
// How long the check of a kept connection may take to fail and still be taken for a
// connection the server closed rather than a server that does not answer.
constexpr std::chrono::milliseconds kPromptFailure(500);
const char kUnanswered[] = "The registry's database did not answer the connection's check.";

// Every context of one thread, one per connection key, and the process they belong to.
struct ThreadContexts {
  std::map<Parameters, std::shared_ptr<TransactionContext>> byKey;
  pid_t process = getpid();
  // The connection keys of the parameters asked for lately: every save asks again with the
  // same few (the configuration's and the connection's own), and a key depends on nothing else.
  std::vector<std::pair<Parameters, Parameters>> recentKeys;
  std::size_t nextRecent = 0;

  const Parameters& keyOf(const Registry::StorageDescriptor& descriptor) {
    constexpr std::size_t kRecentKeys = 4;
    const Parameters& parameters = descriptor.getDatabaseParameters();
    for (const auto& recent : recentKeys) {
      if (recent.first == parameters) return recent.second;
    }
    std::pair<Parameters, Parameters> entry(parameters,
                                            connectionDescriptor(descriptor).connectionKey());
    if (recentKeys.size() < kRecentKeys) {
      recentKeys.push_back(std::move(entry));
      return recentKeys.back().second;
    }
    std::pair<Parameters, Parameters>& slot = recentKeys[nextRecent];
    nextRecent = (nextRecent + 1) % kRecentKeys;
    slot = std::move(entry);
    return slot.second;
  }
};

// What a forked child inherited and must never close: kept reachable, never destroyed.
korvel::Mutex abandonedMutex;
std::vector<std::unique_ptr<rdbms::ASSession>>* abandonedConnections
    KORVEL_GUARDED_BY(abandonedMutex) = nullptr;
std::vector<std::shared_ptr<void>>* abandonedObjects KORVEL_GUARDED_BY(abandonedMutex) = nullptr;

void keepForever(std::shared_ptr<void> object) {
  korvel::MutexLock lock(abandonedMutex);
  if (abandonedObjects == nullptr) abandonedObjects = new std::vector<std::shared_ptr<void>>();
  abandonedObjects->push_back(std::move(object));
}

// The process-wide slot, created when the library loads and deleted when it unloads; after
// that no thread calls back into the library when it ends.
pthread_key_t contextSlot;
bool contextSlotCreated = false;

// A context may outlive its thread's map (a Transaction object left behind holds it): it is
// closed here all the same, so the thread's transaction is rolled back when the thread ends.
void closeAll(std::map<Parameters, std::shared_ptr<TransactionContext>>& contexts) noexcept {
  for (auto& entry : contexts) entry.second->close();
}

void releaseThreadContexts(void* value) {
  auto* contexts = static_cast<ThreadContexts*>(value);
  if (contexts->process == getpid()) {
    closeAll(contexts->byKey);
  } else {
    for (auto& entry : contexts->byKey) keepForever(std::move(entry.second));
  }
  delete contexts;
}

ThreadContexts* existingThreadContexts() {
  if (!contextSlotCreated) return nullptr;
  return static_cast<ThreadContexts*>(pthread_getspecific(contextSlot));
}

ThreadContexts& threadContexts() {
  if (!contextSlotCreated) XIB_THROW("The registry transaction slot is not available.");
  ThreadContexts* contexts = existingThreadContexts();
  if (contexts != nullptr && contexts->process != getpid()) {
    // A forked child: the parent's contexts stay as they are, out of reach.
    for (auto& entry : contexts->byKey) keepForever(std::move(entry.second));
    contexts->byKey.clear();
    contexts->process = getpid();
  }
  if (contexts == nullptr) {
    auto fresh = std::make_unique<ThreadContexts>();
    if (pthread_setspecific(contextSlot, fresh.get()) != 0) {
      XIB_THROW("The registry transaction slot could not be set.");
    }
    contexts = fresh.release();
  }
  return *contexts;
}

void abandonConnection(std::unique_ptr<rdbms::ASSession> connection) {
  if (!connection) return;
  korvel::MutexLock lock(abandonedMutex);
  if (abandonedConnections == nullptr) {
    abandonedConnections = new std::vector<std::unique_ptr<rdbms::ASSession>>();
  }
  abandonedConnections->push_back(std::move(connection));
}

void abandonSession(std::shared_ptr<details::TransactionalRdbmsSessionImp> session) {
  keepForever(std::move(session));
}

// A session on a context's kept connection, lent outside a transaction: when it goes, its own
// work that was not committed is rolled back (as closing a connection of its own would) and the
// connection is handed back. A session whose statements all ended with its own commit, or that
// sent none, leaves no transaction open: it sends no ROLLBACK.
class LentRdbmsSessionImp : public details::OrdinaryRdbmsSessionImp {
 public:
  LentRdbmsSessionImp(const rdbms::ASSession& connection,
                      const std::shared_ptr<TransactionContext>& context, std::uint64_t loan)
      : OrdinaryRdbmsSessionImp(connection), context_(context), loan_(loan) {}

  // A cursor may run after any commit, and the session itself may run anything: both keep the
  // ROLLBACK at the end.
  rdbms::ASCursor cursor() override {
    unsure_ = true;
    return OrdinaryRdbmsSessionImp::cursor();
  }
  rdbms::ASSession asSession() override {
    unsure_ = true;
    return OrdinaryRdbmsSessionImp::asSession();
  }
  unsigned execute(rdbms::ASUpdater& updater) override {
    open_ = true;
    return OrdinaryRdbmsSessionImp::execute(updater);
  }
  unsigned execute(rdbms::ASDeleter& deleter) override {
    open_ = true;
    return OrdinaryRdbmsSessionImp::execute(deleter);
  }
  unsigned execute(rdbms::ASInserter& inserter) override {
    open_ = true;
    return OrdinaryRdbmsSessionImp::execute(inserter);
  }
  void commit() override {
    OrdinaryRdbmsSessionImp::commit();
    open_ = false;
  }
  void rollback() override {
    OrdinaryRdbmsSessionImp::rollback();
    open_ = false;
  }

  ~LentRdbmsSessionImp() override {
    if (process_ != getpid()) {
      // A forked child's copy: the parent's connection is left alone.
      abandonConnection(std::make_unique<rdbms::ASSession>(OrdinaryRdbmsSessionImp::asSession()));
      return;
    }
    const std::shared_ptr<TransactionContext> context = context_.lock();
    const bool owner = context && context->isOwnedByCaller();
    try {
      if (open_ || unsure_) OrdinaryRdbmsSessionImp::asSession().Rollback();
    } catch (...) {
      if (owner) context->markConnectionSuspect();
    }
    if (owner) context->returnConnection(loan_);
  }

 private:
  std::weak_ptr<TransactionContext> context_;
  std::uint64_t loan_;
  pid_t process_ = getpid();
  // Statements sent since the last commit or rollback.
  bool open_ = false;
  // Statements may have been sent that this session does not see.
  bool unsure_ = false;
};

void logDisposeFailure(const char* what) {
  Util::logger().error() << "TransactionContext::disposeSession catch " << what;
}

void createContextSlot() {
  contextSlotCreated = pthread_key_create(&contextSlot, &releaseThreadContexts) == 0;
}

void dropContextSlot() {
  if (!contextSlotCreated) return;
  // The unloading thread's contexts end here; other threads' are left to the process.
  ThreadContexts* contexts = existingThreadContexts();
  pthread_setspecific(contextSlot, nullptr);
  if (contexts != nullptr) releaseThreadContexts(contexts);
  pthread_key_delete(contextSlot);
  contextSlotCreated = false;
}

}  // namespace

// ---- session wrappers ------------------------------------------------------------------------

namespace details {

RdbmsSessionImp::~RdbmsSessionImp() = default;

OrdinaryRdbmsSessionImp::OrdinaryRdbmsSessionImp(const rdbms::ASSession& session)
    : session_(session) {}
OrdinaryRdbmsSessionImp::~OrdinaryRdbmsSessionImp() = default;

rdbms::ASCursor OrdinaryRdbmsSessionImp::cursor() { return session_.cursor(); }
rdbms::ASDomain OrdinaryRdbmsSessionImp::domain(const std::string& table) {
  return session_.domain(table);
}
unsigned OrdinaryRdbmsSessionImp::execute(rdbms::ASUpdater& updater) {
  return updater.Execute(session_);
}
unsigned OrdinaryRdbmsSessionImp::execute(rdbms::ASDeleter& deleter) {
  return deleter.Execute(session_);
}
unsigned OrdinaryRdbmsSessionImp::execute(rdbms::ASInserter& inserter) {
  return inserter.execute(session_);
}
void OrdinaryRdbmsSessionImp::commit() { session_.Commit(); }
void OrdinaryRdbmsSessionImp::rollback() { session_.Rollback(); }

TransactionalRdbmsSessionImp::TransactionalRdbmsSessionImp(
    const rdbms::ASSession& session, const std::shared_ptr<TransactionContext>& context,
    std::uint64_t generation)
    : session_(session), context_(context), generation_(generation) {}

TransactionalRdbmsSessionImp::~TransactionalRdbmsSessionImp() = default;

std::shared_ptr<TransactionContext> TransactionalRdbmsSessionImp::usableContext() const {
  std::shared_ptr<TransactionContext> context = context_.lock();
  if (!context || context->generation() != generation_ || !context->transactionInProgress()) {
    XIB_THROW(kSessionEnded);
  }
  context->checkOwner();
  context->checkUsable();
  return context;
}

template <typename Statement>
unsigned TransactionalRdbmsSessionImp::run(Statement& statement) {
  const std::shared_ptr<TransactionContext> context = usableContext();
  context->noteStatement();
  try {
    return statement.Execute(session_);
  } catch (const rdbms::Error& failure) {
    if (failure.code() == rdbms::kErrorConnectionLost) context->markConnectionSuspect();
    throw;
  }
}

rdbms::ASCursor TransactionalRdbmsSessionImp::cursor() {
  usableContext()->noteStatement();
  return session_.cursor();
}
rdbms::ASDomain TransactionalRdbmsSessionImp::domain(const std::string& table) {
  usableContext();
  return session_.domain(table);
}
unsigned TransactionalRdbmsSessionImp::execute(rdbms::ASUpdater& updater) { return run(updater); }
unsigned TransactionalRdbmsSessionImp::execute(rdbms::ASDeleter& deleter) { return run(deleter); }
unsigned TransactionalRdbmsSessionImp::execute(rdbms::ASInserter& inserter) {
  const std::shared_ptr<TransactionContext> context = usableContext();
  context->noteStatement();
  try {
    return inserter.execute(session_);
  } catch (const rdbms::Error& failure) {
    if (failure.code() == rdbms::kErrorConnectionLost) context->markConnectionSuspect();
    throw;
  }
}

void TransactionalRdbmsSessionImp::commit() { finished_ = true; }

void TransactionalRdbmsSessionImp::rollback() {
  if (finished_) return;
  finished_ = true;
  const std::shared_ptr<TransactionContext> context = context_.lock();
  if (context && context->generation() == generation_ && context->transactionInProgress()) {
    context->checkOwner();
    context->abortTransaction();
  }
}

rdbms::ASSession TransactionalRdbmsSessionImp::asSession() {
  usableContext()->noteStatement();
  return session_;
}

}  // namespace details

RdbmsSession::RdbmsSession(std::shared_ptr<details::RdbmsSessionImp> imp) : imp_(std::move(imp)) {}
RdbmsSession::RdbmsSession(const RdbmsSession& other) = default;
RdbmsSession& RdbmsSession::operator=(const RdbmsSession& other) = default;
RdbmsSession::~RdbmsSession() = default;

// ---- contexts --------------------------------------------------------------------------------

TransactionContext::TransactionContext(const Registry::StorageDescriptor& descriptor)
    : descriptor_(connectionDescriptor(descriptor)),
      owner_(std::this_thread::get_id()),
      ownerProcess_(getpid()) {}

bool TransactionContext::isOwnedByCaller() const {
  return owner_ == std::this_thread::get_id() && ownerProcess_ == getpid();
}

void TransactionContext::checkOwner() const {
  if (!isOwnedByCaller()) XIB_THROW(kOtherThread);
}

TransactionContext::~TransactionContext() { close(); }

void TransactionContext::close() noexcept {
  if (ownerProcess_ != getpid()) {
    // Inherited from the parent: rolling back or disconnecting would write on the parent's
    // connection. The handles are kept, so that nothing closes it from here.
    abandonConnection(std::move(connection_));
    if (session_) abandonSession(std::move(session_));
    depth_ = 0;
    return;
  }
  disposeSession();
  // Closing a connection never throws.
  connection_.reset();
}

rdbms::ASSession& TransactionContext::usableConnection() {
  const auto now = std::chrono::steady_clock::now();
  if (connection_ && (connectionSuspect_ || now - lastUsed_ > kIdleCheck)) {
    bool valid = false;
    try {
      valid = connection_->isValid();
    } catch (...) {
      valid = false;
    }
    if (!valid) {
      connection_.reset();
      // A connection the server closed (restarted, or gone and back) fails its check at once,
      // and a new one serves the statement that follows. A check that failed only after a
      // wait met a server that does not answer: a new connection would wait as long again, so
      // the caller fails now, and the next call connects anew.
      if (std::chrono::steady_clock::now() - now > kPromptFailure) XIB_THROW(kUnanswered);
    }
  }
  if (!connection_) {
    connection_ = std::make_unique<rdbms::ASSession>(openRegistrySession(descriptor_));
    ++connectionsMade_;
  }
  connectionSuspect_ = false;
  lastUsed_ = now;
  return *connection_;
}

void TransactionContext::beginTransaction() {
  checkOwner();
  if (session_) {
    checkUsable();
    ++depth_;
    return;
  }
  if (loan_ != 0) {
    // The lent session keeps that connection (and its own work) to itself.
    connection_.reset();
    loan_ = 0;
  }
  rdbms::ASSession& connection = usableConnection();
  session_ = std::make_shared<details::TransactionalRdbmsSessionImp>(connection, shared_from_this(),
                                                                     generation_ + 1);
  ++generation_;
  depth_ = 1;
  rollbackOnly_ = false;
  statementsSent_ = 0;
}

bool TransactionContext::lostBeforeAnythingWasSent(std::int32_t level, std::uint64_t generation,
                                                   const std::exception_ptr& failure) {
  if (level != 1 || generation != generation_ || statementsSent_ > 1 || !failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const rdbms::Error& error) {
    if (error.code() != rdbms::kErrorConnectionLost) return false;
  } catch (...) {
    return false;
  }
  connectionSuspect_ = true;
  return true;
}

void TransactionContext::commitTransaction() {
  if (!session_) return;
  commitLevel(depth_, generation_);
}

void TransactionContext::commitLevel(std::int32_t level, std::uint64_t generation) {
  if (!isCurrent(level, generation)) XIB_THROW(kTransactionEnded);
  if (rollbackOnly_) XIB_THROW(kRollbackOnly);
  if (level != depth_) XIB_THROW(kInnerLevelOpen);
  if (level > 1) {
    --depth_;
    return;
  }
  // Nothing was sent since the connection's last COMMIT or ROLLBACK: there is nothing to end.
  if (statementsSent_ == 0) {
    endTransaction();
    return;
  }
  try {
    connection_->Commit();
  } catch (...) {
    connectionSuspect_ = true;
    throw;
  }
  lastUsed_ = std::chrono::steady_clock::now();
  endTransaction();
}

void TransactionContext::rollbackTransaction() {
  if (!session_) return;
  rollbackLevel(1, generation_);
}

void TransactionContext::rollbackLevel(std::int32_t level, std::uint64_t generation) {
  if (!isCurrent(level, generation)) return;
  const bool alreadyRolledBack = rollbackOnly_;
  if (level == 1) {
    try {
      if (!alreadyRolledBack) sendRollback();
    } catch (...) {
      endTransaction();
      throw;
    }
    endTransaction();
    return;
  }
  // An inner level: the work is undone now, the outer levels stay open until they end.
  rollbackOnly_ = true;
  depth_ = level - 1;
  if (!alreadyRolledBack) sendRollback();
}

void TransactionContext::abortTransaction() {
  if (!session_ || rollbackOnly_) return;
  rollbackOnly_ = true;
  sendRollback();
}

void TransactionContext::sendRollback() {
  // Nothing was sent since the connection's last COMMIT or ROLLBACK: there is nothing to undo.
  if (statementsSent_ == 0) return;
  try {
    connection_->Rollback();
    lastUsed_ = std::chrono::steady_clock::now();
  } catch (...) {
    // Closing the connection makes the server discard the transaction's work.
    connection_.reset();
    throw;
  }
}

void TransactionContext::endTransaction() {
  if (session_) session_->markFinished();
  session_.reset();
  depth_ = 0;
  rollbackOnly_ = false;
}

void TransactionContext::disposeSession() {
  if (!session_) return;
  try {
    if (!rollbackOnly_) sendRollback();
  } catch (const Util::Exception& failure) {
    Util::logger().error() << "TransactionContext::disposeSession catch Xib Controller exception:"
                           << failure.what();
  } catch (...) {
    logDisposeFailure("unknown exception");
  }
  endTransaction();
}

std::shared_ptr<details::RdbmsSessionImp> TransactionContext::lendConnection() {
  if (session_ || loan_ != 0 || !isOwnedByCaller()) return nullptr;
  rdbms::ASSession& connection = usableConnection();
  loan_ = ++loans_;
  return std::make_shared<LentRdbmsSessionImp>(connection, shared_from_this(), loan_);
}

void TransactionContext::returnConnection(std::uint64_t loan) {
  if (loan_ != loan) return;
  loan_ = 0;
  lastUsed_ = std::chrono::steady_clock::now();
}

RdbmsSession TransactionContext::getSession() {
  if (!session_) throw Util::Exception("Registry\\Transaction", 260, kNoTransaction);
  checkUsable();
  return RdbmsSession(session_);
}

void TransactionContext::checkUsable() const {
  if (session_ && rollbackOnly_) XIB_THROW(kRollbackOnly);
}

// ---- the thread's contexts -------------------------------------------------------------------

std::shared_ptr<TransactionContext> newTransactionContext(
    const Registry::StorageDescriptor& descriptor) {
  auto context = std::make_shared<TransactionContext>(descriptor);
  setTransactionContext(context);
  return context;
}

void setTransactionContext(std::shared_ptr<TransactionContext> context) {
  if (!context) return;
  ThreadContexts& contexts = threadContexts();
  auto& slot = contexts.byKey[context->descriptor().connectionKey()];
  // The previous context is released after the map holds the new one.
  std::shared_ptr<TransactionContext> previous = std::move(slot);
  slot = std::move(context);
}

void resetTransactionContext() {
  ThreadContexts* contexts = existingThreadContexts();
  if (contexts == nullptr) return;
  std::map<Parameters, std::shared_ptr<TransactionContext>> released;
  released.swap(contexts->byKey);
  for (auto& entry : released) entry.second->disposeSession();
}

std::shared_ptr<TransactionContext> getTransactionContextPointer(
    const Registry::StorageDescriptor& descriptor) {
  ThreadContexts& contexts = threadContexts();
  const auto found = contexts.byKey.find(contexts.keyOf(descriptor));
  if (found != contexts.byKey.end()) return found->second;
  return newTransactionContext(descriptor);
}

TransactionContext& getTransactionContext(const Registry::StorageDescriptor& descriptor) {
  return *getTransactionContextPointer(descriptor);
}

rdbms::ASSession openRegistrySession(const Registry::StorageDescriptor& descriptor,
                                     bool checkSchema) {
  Parameters parameters = connectionDescriptor(descriptor).getDatabaseParameters();
  const Parameters key = parameters;
  // A server that stops answering fails the call after this long (seconds) unless the
  // configuration says otherwise.
  parameters.emplace("Timeout", "60");
  // A save runs the same few statements each time: prepared once per connection, the
  // generated keys read back in the INSERT itself.
  parameters.emplace("KeepPreparedStatements", "ON");
  parameters.emplace("InsertReturning", "ON");
  rdbms::ASDatabase database(parameters, nullptr);
  rdbms::ASDatabase registered = ::Xib::Registry::DBAccess::registerRegistrySchema(database);
  rdbms::ASSession session = registered.session();
  if (checkSchema) ::Xib::Registry::DBAccess::checkRegistrySchema(session, key);
  return session;
}

RdbmsSession newOrdinaryRdbmsSession(const Registry::StorageDescriptor& descriptor,
                                     bool checkSchema) {
  return RdbmsSession(std::make_shared<details::OrdinaryRdbmsSessionImp>(
      openRegistrySession(descriptor, checkSchema)));
}

RdbmsSession getRdbmsSession(const Registry::StorageDescriptor& descriptor) {
  TransactionContext& context = getTransactionContext(descriptor);
  if (context.transactionInProgress()) return context.getSession();
  // The thread's kept connection when it is free: a connection and its session settings per
  // read cost more than the read.
  if (std::shared_ptr<details::RdbmsSessionImp> lent = context.lendConnection()) {
    return RdbmsSession(std::move(lent));
  }
  return newOrdinaryRdbmsSession(descriptor);
}

}  // namespace Controller

namespace Registry {
namespace DBAccess {

namespace {

std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The server-wide name of an application's witness, as an expression of the statement: the
// registry database the connection uses (whatever the configuration that named it says besides)
// and the application's UID, in letters, digits, '_' and '-' only; 59 characters (the server
// takes 64).
std::string witnessName(const std::string& applicationUID) {
  std::string uid;
  for (char c : applicationUID) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') {
      uid.clear();
      break;
    }
    uid += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (uid.empty() || uid.size() > 36) {
    uid = hex32(Util::crc32(0, applicationUID.data(), applicationUID.size())) +
          hex32(Util::crc32(1, applicationUID.data(), applicationUID.size()));
  }
  return "CONCAT('xibop_', LEFT(SHA2(IFNULL(DATABASE(), ''), 256), 16), '_', '" + uid + "')";
}

// The first column of the statement's first row as text; none for NULL or no row.
std::optional<std::string> firstValue(rdbms::ASSession& session, const std::string& sql) {
  rdbms::ASCursor cursor = session.toPlain().cursor(sql, {});
  if (cursor.Fetch() == 0 || cursor[0].IsNull()) return std::nullopt;
  std::ostringstream text;
  text << cursor[0];
  return text.str();
}

}  // namespace

class XIB_NO_EXPORT OperationWitness::Impl {
 public:
  explicit Impl(rdbms::ASSession session) : session(std::move(session)) {}
  rdbms::ASSession session;
  pid_t process = getpid();
};

OperationWitness::OperationWitness(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<OperationWitness> OperationWitness::take(
    const Controller::Registry::StorageDescriptor& descriptor, const std::string& applicationUID,
    int waitSeconds) {
  auto impl = std::make_unique<Impl>(Controller::openRegistrySession(descriptor));
  // The witness's connection is idle for the whole operation: the server must not close it
  // (and so free the lock) after its usual idle time while the operation still runs.
  impl->session.Execute("SET SESSION wait_timeout = 31536000");
  // The lock belongs to the connection, not to a transaction: it stays through the commits
  // and rollbacks of the operation's own sessions, and goes with the connection.
  const std::optional<std::string> got =
      firstValue(impl->session, "SELECT GET_LOCK(" + witnessName(applicationUID) + ", " +
                                    std::to_string(waitSeconds < 0 ? 0 : waitSeconds) + ")");
  impl->session.Rollback();
  if (!got || *got != "1") return nullptr;
  return std::unique_ptr<OperationWitness>(new OperationWitness(std::move(impl)));
}

bool OperationWitness::held(const Controller::Registry::StorageDescriptor& descriptor,
                            const std::string& applicationUID) {
  rdbms::ASSession session = Controller::openRegistrySession(descriptor);
  // Only a holder of the registry's own account counts: another account of the server cannot
  // make a mark read as running by taking a lock of the same name.
  const std::optional<std::string> holders = firstValue(
      session, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = IS_USED_LOCK(" +
                   witnessName(applicationUID) +
                   ") AND USER = SUBSTRING_INDEX(CURRENT_USER(), '@', 1)");
  session.Rollback();
  return holders && *holders != "0";
}

OperationWitness::~OperationWitness() {
  if (impl_->process != getpid()) {
    // A forked child's copy: the parent's connection, and its lock, are left alone.
    Controller::abandonConnection(std::make_unique<rdbms::ASSession>(impl_->session));
    return;
  }
  // Closing the connection lets the lock go; nothing else is needed.
}

}  // namespace DBAccess
}  // namespace Registry

void LoadSteps::createTransactionContextSlot() { Controller::createContextSlot(); }
void LoadSteps::dropTransactionContextSlot() { Controller::dropContextSlot(); }

}  // namespace Xib
