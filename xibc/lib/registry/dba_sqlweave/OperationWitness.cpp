// The operation witness (a named lock of the registry's database server), its keeper thread,
// the one judgement of an operation mark, and the check of every commit against the marks of
// this process's running operations.
#include "xib/Registry/DBAccess/OperationWitness.h"

#include "korvel/ipc/ProcessLiveness.h"
#include "platform/Mutex.h"
#include "rdbms/ASDatabase.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "utils/Crc32.h"
#include "xib/Controller/GUID.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

// How often the keeper looks at its connection.
constexpr std::chrono::milliseconds kKeeperPeriod(200);

std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// The server-wide name of an application's witness, as an expression of a statement whose one
// bound value is witnessName: the registry database the connection uses (whatever the
// configuration that named it says besides) and the application's UID, in letters, digits, '_'
// and '-' only; 59 characters (the server takes 64).
constexpr const char kWitnessExpression[] =
    "CONCAT('xibop_', LEFT(SHA2(IFNULL(DATABASE(), ''), 256), 16), '_', ?)";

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
  return uid;
}

std::string textOf(rdbms::ASCursor& cursor, int column) {
  std::ostringstream text;
  text << cursor[column];
  return text.str();
}

// A value as its log form shows it, a text without its quotes.
std::string unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The first column of the statement's first row as text; none for NULL or no row.
std::optional<std::string> firstValue(rdbms::ASSession& session, const std::string& sql,
                                      const std::list<rdbms::base_buffer>& values = {}) {
  rdbms::ASCursor cursor = session.toPlain().cursor(sql, values);
  if (cursor.Fetch() == 0 || cursor[0].IsNull()) return std::nullopt;
  return unquoted(textOf(cursor, 0));
}

// A new connection of the witness, holding the lock when the result is true. The connection is
// idle for the whole operation: the server must not close it (and so free the lock) after its
// usual idle time while the operation still runs. The lock belongs to the connection, not to a
// transaction: it stays through the commits and rollbacks of the operation's own sessions.
bool lockOn(rdbms::ASSession& session, const std::string& name, int waitSeconds) {
  session.Execute("SET SESSION wait_timeout = 31536000");
  const std::optional<std::string> got =
      firstValue(session, std::string("SELECT GET_LOCK(") + kWitnessExpression + ", ?)",
                 {rows::Wide(name), rows::Int(waitSeconds < 0 ? 0 : waitSeconds)});
  session.Rollback();
  return got && *got == "1";
}

// The marks the commits of this process check: one per witness that guards its operation.
// A guard checks only the sessions of its own registry database; `removing` once this process's
// operation removes the application itself (its row may then be gone).
struct Guard {
  const OperationWitness* owner;
  const OperationWitness::Impl* impl;
  pid_t process;
  std::string applicationUID;
  std::string database;
  OperationMark mark;
  bool removing = false;
  std::string lost;  // why the witness was lost and not taken again; empty while held
};
korvel::Mutex guardsMutex;
std::vector<Guard>& guards() KORVEL_REQUIRES(guardsMutex) {
  static auto* table = new std::vector<Guard>();
  return *table;
}

// What the application's row says of `guard`'s mark, read on `session` with a shared lock on the
// rows until the session's transaction ends (a take-over's update waits for it, and one committed
// before is seen): empty when the mark still stands (or the session is of another registry
// database, or the operation removes the application itself and its row is gone), else why not.
std::string markGone(rdbms::ASSession& session, const Guard& guard) {
  // One row always: the application's columns are NULL when its row is gone; the first column
  // says whether the session is of the guard's registry database at all.
  const OperationMark& mark = guard.mark;
  std::optional<rdbms::ASCursor> read;
  try {
    read.emplace(session.toPlain().cursor(
        "SELECT DATABASE() <=> ?, a.op_name <=> ? AND a.op_host <=> ? AND a.op_pid <=> ? AND "
        "a.op_start <=> ?, CONCAT(a.op_name, ' by process ', a.op_pid, ' on host ', a.op_host), "
        "a.id IS NOT NULL FROM (SELECT 1 AS one) AS d LEFT JOIN (xib_registry_object o INNER "
        "JOIN xib_application a ON a.registry_object_id = o.id) ON o.uid = ? LOCK IN SHARE MODE",
        {rows::Wide(guard.database), rows::Wide(mark.operation), rows::Wide(mark.host),
         rows::Int(mark.pid), rows::Wide(mark.processStart), rows::Wide(guard.applicationUID)}));
    read->execute(rdbms::ASCursor::FETCH_ALL);
  } catch (const std::exception& failure) {
    if (!Controller::lockWaitEnded(failure)) throw;
    // Not a take-over: nothing is known of the mark, and a keeper's check tries again later.
    XIB_THROW(mark.operation + " of application with id " + guard.applicationUID +
              ": its mark could not be checked before a commit: another registry transaction "
              "holds the application's row and has not ended within the registry's lock wait "
              "(half its database \"Timeout\"); a process stands still or hangs inside it, "
              "and nothing of this step was stored");
  }
  rdbms::ASCursor& cursor = *read;
  if (cursor.Fetch() == 0 || unquoted(textOf(cursor, 0)) != "1") return std::string();
  if (unquoted(textOf(cursor, 3)) != "1") {
    // Only this operation's own removal may remove the application.
    if (guard.removing) return std::string();
    return "the application is gone (another process took it over and removed it)";
  }
  if (!cursor[1].IsNull() && unquoted(textOf(cursor, 1)) == "1") return std::string();
  if (cursor[2].IsNull()) {
    return "the application's operation mark now is cleared (another process took the "
           "application over and ended)";
  }
  return "the application's operation mark now names " + unquoted(textOf(cursor, 2)) +
         ", which took the application over";
}

// What a forked child inherited of a witness: kept out of reach for good.
korvel::Mutex abandonedMutex;
std::vector<std::unique_ptr<OperationWitness::Impl>>& abandoned() KORVEL_REQUIRES(abandonedMutex) {
  static auto* kept = new std::vector<std::unique_ptr<OperationWitness::Impl>>();
  return *kept;
}

}  // namespace

bool runs(MarkState state) {
  return state != MarkState::kFailed && state != MarkState::kDead && state != MarkState::kUnchecked;
}

const char* describe(MarkState state) {
  switch (state) {
    case MarkState::kRunning:
      return "running now";
    case MarkState::kFailed:
      return "left unfinished by a failed operation; its process still runs";
    case MarkState::kDead:
      return "left by a dead process";
    case MarkState::kUnchecked:
      return "left behind: no operation runs under it; the start of its process cannot be read";
    case MarkState::kOtherHostRunning:
      return "of another host: running now";
    case MarkState::kOtherNamespaceRunning:
      return "of another pid namespace of this host: running now";
    case MarkState::kOtherNamespace:
      return "of another pid namespace of this host: cannot be checked";
    case MarkState::kOtherHost:
      break;
  }
  return "of another host: cannot be checked";
}

class XIB_NO_EXPORT OperationWitness::Impl {
 public:
  Impl(const Controller::Registry::StorageDescriptor& descriptor, std::string name,
       rdbms::ASSession session)
      : descriptor(descriptor),
        name(std::move(name)),
        session(std::make_unique<rdbms::ASSession>(std::move(session))) {}

  // The keeper: while the witness lives, checks that its connection still holds the lock, and
  // takes it again on a new connection when not (the connection was ended or the server
  // restarted). It stops for good when another process took the application over meanwhile:
  // the operation's next commit fails, saying why. Its mutex guards only `stopping`.
  void keep() {
    bool lost = false;
    for (;;) {
      {
        korvel::MutexLock lock(mutex);
        if (!stopping) wake.wait_for(lock.native(), kKeeperPeriod);
        if (stopping) return;
      }
      std::string takenOver;
      const bool holds = stillHolds(takenOver);
      if (!takenOver.empty()) {
        Util::logger().error() << "operation witness " << uidForLog << ": " << takenOver;
        korvel::MutexLock lock(guardsMutex);
        for (Guard& guard : guards()) {
          if (guard.impl == this) guard.lost = takenOver;
        }
        return;
      }
      if (holds && lost) {
        Util::logger().warning() << "operation witness " << uidForLog
                                 << ": taken again on a new connection";
      } else if (!holds && !lost) {
        Util::logger().warning() << "operation witness " << uidForLog
                                 << ": its connection went; taking it again";
      }
      lost = !holds;
    }
  }

  // Whether the connection holds the lock, taking it on a new connection when not. Taken
  // again, the lock is kept only while the application's mark is still the one the operation
  // guards: else it is let go and `takenOver` says why.
  bool stillHolds(std::string& takenOver) {
    korvel::MutexLock lock(sessionMutex);
    try {
      const std::optional<std::string> mine = firstValue(
          *session,
          std::string("SELECT IS_USED_LOCK(") + kWitnessExpression + ") <=> CONNECTION_ID()",
          {rows::Wide(name)});
      session->Rollback();
      if (mine && *mine == "1") return true;
    } catch (const std::exception&) {
    }
    try {
      auto fresh =
          std::make_unique<rdbms::ASSession>(Controller::openRegistrySession(descriptor, false));
      if (!lockOn(*fresh, name, 0)) return false;
      std::optional<Guard> guarded;
      {
        korvel::MutexLock guardsLock(guardsMutex);
        for (const Guard& guard : guards()) {
          if (guard.impl == this) guarded = guard;
        }
      }
      const std::string why = guarded ? markGone(*fresh, *guarded) : std::string();
      fresh->Rollback();
      if (!why.empty()) {
        firstValue(*fresh, std::string("SELECT RELEASE_LOCK(") + kWitnessExpression + ")",
                   {rows::Wide(name)});
        fresh->Rollback();
        takenOver = "lost while its connection was gone, and not taken again: " + why;
        return false;
      }
      session = std::move(fresh);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  Controller::Registry::StorageDescriptor descriptor;
  std::string name;
  std::string uidForLog;
  std::string applicationUID;  // as the registry stores it
  std::string database;        // the registry database the witness's connection uses
  // Used by take() before the keeper starts, then by the keeper only.
  korvel::Mutex sessionMutex;
  std::unique_ptr<rdbms::ASSession> session KORVEL_GUARDED_BY(sessionMutex);
  pid_t process = getpid();
  korvel::Mutex mutex;
  std::condition_variable wake;
  bool stopping KORVEL_GUARDED_BY(mutex) = false;
  std::thread keeper;
};

OperationWitness::OperationWitness(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<OperationWitness> OperationWitness::take(
    const Controller::Registry::StorageDescriptor& descriptor, const std::string& applicationUID,
    int waitSeconds) {
  const std::string name = witnessName(applicationUID);
  rdbms::ASSession session = Controller::openRegistrySession(descriptor);
  if (!lockOn(session, name, waitSeconds)) return nullptr;
  auto impl = std::make_unique<Impl>(descriptor, name, std::move(session));
  impl->uidForLog = applicationUID;
  impl->applicationUID = ::normalGUID(applicationUID);
  {
    korvel::MutexLock lock(impl->sessionMutex);
    impl->database = firstValue(*impl->session, "SELECT DATABASE()").value_or(std::string());
    impl->session->Rollback();
  }
  Impl* keeping = impl.get();
  impl->keeper = std::thread([keeping] { keeping->keep(); });
  return std::unique_ptr<OperationWitness>(new OperationWitness(std::move(impl)));
}

bool OperationWitness::held(const Controller::Registry::StorageDescriptor& descriptor,
                            const std::string& applicationUID) {
  rdbms::ASSession session = Controller::openRegistrySession(descriptor);
  // Only a holder of the registry's own account counts: another account of the server cannot
  // make a mark read as running by taking a lock of the same name. The account is read off this
  // connection's own row of the process list (a user name may hold "@", which CURRENT_USER()
  // also uses to join the user and the host).
  const std::optional<std::string> holders = firstValue(
      session,
      std::string("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = IS_USED_LOCK(") +
          kWitnessExpression +
          ") AND USER = (SELECT USER FROM information_schema.PROCESSLIST WHERE ID = "
          "CONNECTION_ID())",
      {rows::Wide(witnessName(applicationUID))});
  session.Rollback();
  return holders && *holders != "0";
}

std::string OperationWitness::heldByAnotherAccount(
    const Controller::Registry::StorageDescriptor& descriptor, const std::string& applicationUID) {
  rdbms::ASSession session = Controller::openRegistrySession(descriptor);
  const std::list<rdbms::base_buffer> named = {rows::Wide(witnessName(applicationUID))};
  const std::string name =
      firstValue(session, std::string("SELECT ") + kWitnessExpression, named).value_or("");
  const std::string holderSql = std::string("SELECT IS_USED_LOCK(") + kWitnessExpression + ")";
  const std::optional<std::string> holder = firstValue(session, holderSql, named);
  if (!holder) {
    session.Rollback();
    return std::string();
  }
  // An account sees its own connections in the process list: a holder not among them is of
  // another account. Asked once more afterwards, so that a holder of this account that ended
  // meanwhile is not taken for one.
  const std::optional<std::string> ours =
      firstValue(session,
                 "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? AND USER = "
                 "(SELECT USER FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID())",
                 {rows::Wide(*holder)});
  const std::optional<std::string> still = firstValue(session, holderSql, named);
  session.Rollback();
  if (!ours || *ours != "0" || still != holder) return std::string();
  return "its operation witness, the database server's named lock \"" + name +
         "\", is held by connection " + *holder +
         ", of another account of the database server; no operation of this registry can run "
         "on the application until that connection lets the lock go or ends (the server's "
         "administrator finds it with IS_USED_LOCK('" +
         name + "'))";
}

std::string OperationWitness::markHost() {
  const std::uint64_t space = korvel::ipc::ownPidNamespace();
  if (space == korvel::ipc::kInitialPidNamespace) return hostName();
  return hostName() + " (pid namespace " + std::to_string(space) + ")";
}

MarkState OperationWitness::judge(const Controller::Registry::StorageDescriptor& descriptor,
                                  const std::string& applicationUID, const OperationMark& mark,
                                  bool waitOutGrace) {
  // A failed update says so in its mark, whether its process still runs or not.
  if (mark.host == markHost() && mark.operation.rfind("unfinished update from ", 0) == 0) {
    return MarkState::kFailed;
  }
  // A mark written where /proc could not be read records the start "0" (and, its namespace
  // unknown, the plain host name): its process id may be of any namespace, so only its witness
  // judges it, as a mark of another namespace is, never this host's process of that id.
  const bool startKnown = !mark.processStart.empty() && mark.processStart != "0";
  // A process that has ended runs nothing (the server may not have seen its connection go yet).
  const auto ended = [&mark] {
    if (!korvel::ipc::isProcessAlive(mark.pid)) return true;
    const std::uint64_t start = korvel::ipc::processStartTime(mark.pid);
    return start != 0 && std::to_string(start) != mark.processStart;
  };
  const auto now = [&]() {
    const bool witnessed = held(descriptor, applicationUID);
    if (mark.host != markHost()) {
      // The host name alone, or followed by its pid namespace.
      const std::string host = hostName();
      const bool thisHost = mark.host.compare(0, host.size(), host) == 0 &&
                            (mark.host.size() == host.size() ||
                             mark.host.compare(host.size(), 16, " (pid namespace ") == 0);
      if (thisHost) {
        return witnessed ? MarkState::kOtherNamespaceRunning : MarkState::kOtherNamespace;
      }
      return witnessed ? MarkState::kOtherHostRunning : MarkState::kOtherHost;
    }
    if (!startKnown) return witnessed ? MarkState::kRunning : MarkState::kUnchecked;
    if (ended()) return MarkState::kDead;
    if (witnessed) return MarkState::kRunning;
    if (korvel::ipc::processStartTime(mark.pid) == 0) return MarkState::kUnchecked;
    return MarkState::kFailed;
  };
  MarkState state = now();
  // Decided: its witness is held, or its process has ended. In every other state the witness is
  // free while the process may live: its operation may be taking the witness again on a new
  // connection. Watched for longer than that takes.
  const auto decided = [](MarkState judged) {
    return judged == MarkState::kDead || judged == MarkState::kRunning ||
           judged == MarkState::kOtherHostRunning || judged == MarkState::kOtherNamespaceRunning;
  };
  if (!waitOutGrace || decided(state)) return state;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMilliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kKeeperPeriod);
    state = now();
    if (decided(state)) return state;
  }
  return state;
}

void OperationWitness::guardCommits(const OperationMark& mark) {
  korvel::MutexLock lock(guardsMutex);
  for (Guard& guard : guards()) {
    if (guard.owner == this) {
      guard.mark = mark;
      return;
    }
  }
  guards().push_back(
      Guard{this, impl_.get(), getpid(), impl_->applicationUID, impl_->database, mark, false, {}});
}

void OperationWitness::removesApplication(const std::string& applicationUID) {
  const std::string uid = ::normalGUID(applicationUID);
  korvel::MutexLock lock(guardsMutex);
  for (Guard& guard : guards()) {
    if (guard.process == getpid() && guard.applicationUID == uid) guard.removing = true;
  }
}

bool OperationWitness::removedHere(const std::string& applicationUID) {
  const std::string uid = ::normalGUID(applicationUID);
  korvel::MutexLock lock(guardsMutex);
  for (const Guard& guard : guards()) {
    if (guard.process == getpid() && guard.applicationUID == uid && guard.removing) return true;
  }
  return false;
}

void OperationWitness::unguardCommits() {
  korvel::MutexLock lock(guardsMutex);
  std::vector<Guard>& table = guards();
  for (auto at = table.begin(); at != table.end(); ++at) {
    if (at->owner == this) {
      table.erase(at);
      return;
    }
  }
}

void checkOperationMarks(rdbms::ASSession& session) {
  std::vector<Guard> checked;
  {
    korvel::MutexLock lock(guardsMutex);
    for (const Guard& guard : guards()) {
      if (guard.process == getpid()) checked.push_back(guard);
    }
  }
  for (const Guard& guard : checked) {
    const std::string why = guard.lost.empty() ? markGone(session, guard) : guard.lost;
    if (why.empty()) continue;
    XIB_THROW(guard.mark.operation + " of application with id " + guard.applicationUID +
              " stopped before its work was stored: " + why +
              "; nothing of this step was stored, and what the operation did before it may "
              "be half done");
  }
}

std::string OperationWitness::lostBecause() const {
  korvel::MutexLock lock(guardsMutex);
  for (const Guard& guard : guards()) {
    if (guard.owner == this) return guard.lost;
  }
  return std::string();
}

OperationWitness::~OperationWitness() {
  if (impl_->process != getpid()) {
    // A forked child's copy: the parent's connection and its lock are left alone, and so is
    // the keeper's thread object (the thread itself runs in the parent only).
    {
      korvel::MutexLock lock(impl_->sessionMutex);
      Controller::abandonRegistryConnection(std::move(impl_->session));
    }
    korvel::MutexLock lock(abandonedMutex);
    abandoned().push_back(std::move(impl_));
    return;
  }
  unguardCommits();
  {
    korvel::MutexLock lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->keeper.joinable()) impl_->keeper.join();
  // Closing the connection lets the lock go; nothing else is needed.
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
