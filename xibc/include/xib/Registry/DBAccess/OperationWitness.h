// The witness that a life-cycle operation runs on an application now: a named lock that the
// registry's database server holds for a connection of the process running the operation, from
// before the operation writes its mark until after it clears it. The server lets it go when the
// operation ends and when the process dies (its connection goes with it), and also when only the
// connection goes (the server's administrator ends it, the server restarts): the witness then
// takes its lock again at once on a new connection, for as long as it lives. So a free witness
// alone proves nothing while the mark's process lives: such a mark counts as running until its
// witness has stayed free for longer than that reconnection (judge, below).
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// What an application's operation mark is now. Every reader judges it by
// OperationWitness::judge: the library's take-over, its refusals and xib-registry-marks.
enum class MarkState {
  kRunning,                // its operation holds the witness
  kFailed,                 // its process still runs, no operation holds the witness (or the mark
                           // says its update did not finish): left by an operation that failed
  kDead,                   // its process has ended
  kUnchecked,              // no witness; a process of that id runs whose start cannot be read,
                           // or the mark records none (written where /proc could not be read)
  kOtherHost,              // of another host, no witness held: its process cannot be checked
  kOtherHostRunning,       // of another host, its witness held
  kOtherNamespace,         // of another pid namespace of this host, no witness held: its process id
                           // means nothing here
  kOtherNamespaceRunning,  // of another pid namespace, its witness held
};

// Whether a mark so judged stands for an operation that may still run: never taken over, never
// cleared.
XIB_EXPORT bool runs(MarkState state);
// "running now", "left by a dead process", ...
XIB_EXPORT const char* describe(MarkState state);

class XIB_EXPORT OperationWitness {
 public:
  // How long a living process's witness must stay free before its mark is judged left behind:
  // well beyond the time a witness takes to take its lock again on a new connection.
  static constexpr int kGraceMilliseconds = 3000;

  // This process's host as its marks record it: the host name, followed by " (pid namespace
  // <inode>)" in a pid namespace other than the system's first (whose process ids this host's
  // /proc does not read).
  static std::string markHost();

  // Takes the witness of the application `applicationUID` of the registry `descriptor` names,
  // on a connection of its own, waiting up to `waitSeconds` for another holder to let it go;
  // null when another connection still holds it. Failures of the database library pass
  // through. From then on a thread of the witness checks its connection a few times a second
  // and takes the lock again on a new one when the connection went.
  static std::unique_ptr<OperationWitness> take(
      const Controller::Registry::StorageDescriptor& descriptor, const std::string& applicationUID,
      int waitSeconds = 0);
  // Whether a connection of the registry's own account holds that application's witness now.
  static bool held(const Controller::Registry::StorageDescriptor& descriptor,
                   const std::string& applicationUID);
  // When a connection of another account of the database server holds that application's
  // witness (its name is the server's, not the registry's own), why no operation of this
  // registry can take it, naming the lock so that the server's administrator can find that
  // connection; empty else. No operation of the registry's own account waits on such a holder.
  static std::string heldByAnotherAccount(const Controller::Registry::StorageDescriptor& descriptor,
                                          const std::string& applicationUID);
  // What `mark`, the mark of application `applicationUID`, is now. A mark of another host or
  // pid namespace (its host text differs from markHost) is judged by its witness alone. When
  // `waitOutGrace` (else judged at once), a mark whose witness is free and whose process is not
  // known to have ended (of this host and living, of another host or pid namespace, or whose
  // process's start cannot be read) is watched for kGraceMilliseconds: running when its witness
  // is taken again meanwhile. Never call it while this process holds that application's
  // witness: it would read as held.
  static MarkState judge(const Controller::Registry::StorageDescriptor& descriptor,
                         const std::string& applicationUID, const OperationMark& mark,
                         bool waitOutGrace);

  OperationWitness(const OperationWitness&) = delete;
  OperationWitness& operator=(const OperationWitness&) = delete;
  // Lets the witness go (its connection closes); in a forked child, leaves the parent's alone.
  ~OperationWitness();

  // From now on, every commit of this process on the registry checks, in its own transaction,
  // that the application's mark is still `mark`, and fails (rolled back) when it is not: the
  // application was taken over. Called again with the mark's next value before the operation
  // changes it; ends with unguardCommits or with the witness.
  void guardCommits(const OperationMark& mark);
  void unguardCommits();
  // This process's operation on the application removes it now: its guards let a commit pass
  // whose application row is gone, which else fails as taken over and removed.
  static void removesApplication(const std::string& applicationUID);
  // Whether this process's operation on the application said it removes it.
  static bool removedHere(const std::string& applicationUID);
  // Why the witness was lost for good (its connection went, and meanwhile another process took
  // the application over); empty while it holds. The operation's commits fail with it too.
  std::string lostBecause() const;

  class Impl;

 private:
  explicit OperationWitness(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
