// One life-cycle operation per application at a time, across processes. The operation's mark
// sits on the application's registry row (Registry::OperationMark): set by one conditional
// update, so of two processes starting together one gets it and the other is refused with the
// name of the first; cleared when the operation ends, failed or not. Calls nested in the same
// process (an update that configures) run under the outermost one's mark. While it runs, the
// outermost operation holds the application's witness (Registry::DBAccess::OperationWitness),
// which ends with the operation as well as with its process, and which its keeper takes again
// at once when only its connection went. A mark is judged by OperationWitness::judge alone: a
// mark of this host whose process has ended, or whose process lives but whose witness stayed
// free for the whole grace period (the operation failed and left it), is no running
// operation's. Every commit of the running operation checks in its own transaction that the
// mark still names it, and the operation checks again before it reports success (confirm):
// one taken over meanwhile fails, saying why. Such a mark is taken over, except that of an
// operation that creates or removes: after an unfinished provisioning, adding of a resource or
// unprovisioning, only unprovisioning what it made (or the application) takes the mark over, and
// after an unfinished update only the same update, its rollback or unprovisioning. Taking over a
// mark removes the backups an ended backup or restore left unfinished. A mark of another host is
// never taken over: xib-registry-marks lists and clears marks.
#pragma once

#include "provision/ApplicationResourceImpl.h"
#include "xib/Provision/Issue.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBAccess/OperationWitness.h"

#include <string>

namespace Xib {
namespace Provision {

// Operation names, as the mark stores them.
extern const char kOperationProvision[];       // the application itself
extern const char kOperationProvisionChild[];  // a resource added: "provision child <uid>"
extern const char kOperationUnprovision[];     // "unprovision <uid>"
extern const char kOperationUpdate[];
extern const char kOperationRollbackUpdate[];

// An update that did not finish: the package it left and, unless an older library marked it,
// the one it went to.
struct UnfinishedUpdate {
  std::string from;
  boost::optional<std::string> to;
};

class ApplicationOperation {
 public:
  // Takes the mark of `resource`'s application for `operation` (joins this process's own).
  // Raises Util::Exception naming the operation that holds it.
  ApplicationOperation(ApplicationResource::Impl& resource, const std::string& operation);
  // Holds `saved`, the mark a new application of `resource` was just inserted with by this
  // call: nothing is read or written to take it. Adopts the witness taken for it before the
  // insert (witnessNew, the resource's initialWitness).
  ApplicationOperation(ApplicationResource::Impl& resource, const Registry::OperationMark& saved);
  ApplicationOperation(const ApplicationOperation&) = delete;
  ApplicationOperation& operator=(const ApplicationOperation&) = delete;
  // Clears the mark when this is the outermost operation of this process; failures are logged.
  ~ApplicationOperation();

  // Whether this operation took the mark (none of this process ran on the application): what
  // handles read before it may since have been changed by others.
  bool outermost() const { return outermost_; }

  // An update marks the application "update from <package uid> to <package uid>" (the package
  // it leaves, the one it goes to) before it changes anything; the registry keeps the package
  // it leaves until the update has run to its end. One that fails leaves "unfinished update
  // from ... to ...", and one whose process ended counts as unfinished too. Until the same
  // update is run again to its end, or rolled back, only updating, rolling back and
  // unprovisioning take that mark over. The update an unfinished update left that this
  // operation took over, if any.
  const boost::optional<UnfinishedUpdate>& unfinishedUpdate() const { return unfinishedUpdate_; }
  // The update about to leave package `from` for package `to`: the mark says so from now on.
  void beginUpdate(const std::string& from, const std::string& to);
  // Raises, saying why, when the application's mark no longer names this operation: another
  // process took the application over meanwhile. Called by an operation before it reports
  // success; nested, it checks nothing (the outermost one checks).
  void confirm() const;
  // The mark names `operation` from now on (a resource being added, once its UID is known).
  void retarget(const std::string& operation);
  // The update failed: its mark stays, as an unfinished update.
  void keepUnfinishedUpdate();
  // The unfinished update taken over is done with (run to its end or rolled back). Without
  // this call the mark goes back to the unfinished update when the operation ends.
  void resolveUnfinishedUpdate() { resolved_ = true; }

  // This process's mark for `operation`.
  static Registry::OperationMark ownMark(const std::string& operation);
  // The witness of an operation about to save a new application `uid` with its mark, taken
  // before the save. Raises when another process holds it.
  static std::shared_ptr<Registry::DBAccess::OperationWitness> witnessNew(
      const Controller::Registry& registry, const std::string& uid);
  // Whether the operation `mark` names may run now on the application `uid`, judged as
  // xib-registry-marks judges it (OperationWitness::judge, the grace period waited out): its
  // witness is held, or is taken again within the grace period (by an operation whose
  // connection went); or the mark is of another host or of another pid namespace of this host
  // (its host "<host> (pid namespace <inode>)", or this process's namespace is not the first),
  // whose process cannot be checked from here. Not running: its process has ended; or its
  // process (the same start) still runs, or runs under a start that cannot be read, and its
  // witness stayed free for the whole grace period; or its update failed, as the mark says.
  // Takes up to OperationWitness::kGraceMilliseconds when the witness is free.
  static bool runsNow(const Controller::Registry& registry, const std::string& uid,
                      const Registry::OperationMark& mark);
  // "<kind> <resource uid>": the mark of adding (kOperationProvisionChild) or unprovisioning
  // (kOperationUnprovision) that resource.
  static std::string markOf(const char* kind, const std::string& resourceUID);
  // The mark that leaves `resource` unfinished, set by another process (running or ended):
  // the provisioning of its application, the adding of the resource or of one above it, or
  // its unprovisioning (or of one above it, or of the whole application).
  static boost::optional<Registry::OperationMark> unfinishedFor(
      ApplicationResource::Impl& resource);
  // The operation on `resource`'s application that ended without finishing, as an issue
  // whose repair message says what may go on; none when no such mark is there.
  static boost::optional<Issue> unfinishedIssue(ApplicationResource::Impl& resource);

 private:
  // Takes the application's witness, or raises naming the operation that runs on it.
  std::optional<Registry::OperationMark> takeWitness(Registry::Application& application);
  // Replaces this operation's mark by `next` (the commits check `next` from then on).
  void changeMark(const Registry::OperationMark& next);

  Controller::Registry registry_;
  // The application's record, whose mark is cleared at the end (by its id).
  Registry::Application application_;
  std::string applicationUID_;
  Registry::OperationMark mark_;
  // Held by the outermost operation from before its mark is written until after it is cleared.
  std::shared_ptr<Registry::DBAccess::OperationWitness> witness_;
  bool outermost_ = false;
  bool keep_ = false;
  bool resolved_ = false;
  boost::optional<UnfinishedUpdate> unfinishedUpdate_;
};

}  // namespace Provision
}  // namespace Xib
