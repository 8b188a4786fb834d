#include "provision/ApplicationOperation.h"

#include "korvel/ipc/ProcessLiveness.h"
#include "platform/Mutex.h"
#include "xib/Hosting/Exception.h"
#include "xib/Registry/Application.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace Xib {
namespace Provision {

const char kOperationProvision[] = "provision";
const char kOperationProvisionChild[] = "provision child";
const char kOperationUnprovision[] = "unprovision";
const char kOperationUpdate[] = "update";
const char kOperationRollbackUpdate[] = "rollback of update";
const char kUpdateFrom[] = "update from ";
const char kUnfinishedUpdateFrom[] = "unfinished update from ";
const char kUpdateTo[] = " to ";

namespace {

bool sameProcess(const Registry::OperationMark& a, const Registry::OperationMark& b) {
  return a.host == b.host && a.pid == b.pid && a.processStart == b.processStart;
}

// The operations this process runs, per application UID, with their nesting depth. An entry
// of another process id was inherited through fork and means nothing here.
struct Running {
  pid_t pid = 0;
  int depth = 0;
};
korvel::Mutex runningMutex;
std::map<std::string, Running>& running() KORVEL_REQUIRES(runningMutex) {
  static std::map<std::string, Running> table;
  return table;
}

// True when this process already runs an operation on the application (the call nests).
bool enterNested(const std::string& uid) {
  korvel::MutexLock lock(runningMutex);
  auto found = running().find(uid);
  if (found == running().end() || found->second.pid != getpid()) return false;
  ++found->second.depth;
  return true;
}

bool runsHere(const std::string& uid) {
  korvel::MutexLock lock(runningMutex);
  auto found = running().find(uid);
  return found != running().end() && found->second.pid == getpid();
}

void enterOutermost(const std::string& uid) {
  korvel::MutexLock lock(runningMutex);
  running()[uid] = Running{getpid(), 1};
}

// True when the outermost operation ended.
bool leave(const std::string& uid) {
  korvel::MutexLock lock(runningMutex);
  auto found = running().find(uid);
  if (found == running().end() || found->second.pid != getpid()) return true;
  if (--found->second.depth > 0) return false;
  running().erase(found);
  return true;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The update an unfinished update mark names: the package it leaves and, when the mark names
// it, the package it goes to (a mark of an older library names none: the registry was already
// moved to the target then).
UnfinishedUpdate parseUpdate(const std::string& rest) {
  UnfinishedUpdate update;
  const std::size_t to = rest.find(kUpdateTo);
  update.from = rest.substr(0, to);
  if (to != std::string::npos) {
    update.to = rest.substr(to + std::char_traits<char>::length(kUpdateTo));
  }
  return update;
}

// The update that an unfinished update of the application left, none when the mark is of no
// such update (or of one still running: `left` false).
boost::optional<UnfinishedUpdate> updateLeftBy(const Registry::OperationMark& holder, bool left) {
  if (startsWith(holder.operation, kUnfinishedUpdateFrom)) {
    return parseUpdate(
        holder.operation.substr(std::char_traits<char>::length(kUnfinishedUpdateFrom)));
  }
  // An update that no longer runs (killed, or failed without saying so) left it.
  if (startsWith(holder.operation, kUpdateFrom) && left) {
    return parseUpdate(holder.operation.substr(std::char_traits<char>::length(kUpdateFrom)));
  }
  return boost::none;
}

// The resource that a mark of `kind` ("provision child", "unprovision") names, none when the
// mark is of another kind. An empty target: the mark names no resource (the whole application).
boost::optional<std::string> targetOf(const std::string& operation, const char* kind) {
  if (operation == kind) return std::string();
  const std::string prefix = std::string(kind) + " ";
  if (!startsWith(operation, prefix.c_str())) return boost::none;
  return operation.substr(prefix.size());
}

// Whether `operation` of `resource` removes the resource `target` names (empty: the whole
// application): only such an operation may go on after a creating or removing operation that
// did not finish.
bool removes(const std::string& operation, ApplicationResource::Impl& resource,
             const std::string& target) {
  if (!targetOf(operation, kOperationUnprovision)) return false;
  // Unprovisioning the application's root resource removes everything.
  if (!resource.hasParent()) return true;
  if (target.empty()) return false;
  if (resource.id() == target) return true;
  for (std::shared_ptr<ApplicationResource::Impl> at = resource.parent(); at; at = at->parent()) {
    if (at->id() == target) return true;
  }
  return false;
}

std::string refusal(const std::string& operation, const std::string& uid) {
  return operation + " of application with id " + uid + " refused: ";
}

// What `operation` of `resource` may not do after `holder`, an operation that ended without
// finishing, with what the caller can do instead; empty when it may take the mark over.
std::string afterEnded(const Registry::OperationMark& holder, const std::string& operation,
                       ApplicationResource::Impl& resource) {
  if (holder.operation == kOperationProvision) {
    if (removes(operation, resource, std::string())) return std::string();
    return "its provisioning did not finish (" + holder.describe() +
           " ended); unprovision the application";
  }
  if (const boost::optional<std::string> child =
          targetOf(holder.operation, kOperationProvisionChild)) {
    if (child->empty() || removes(operation, resource, *child)) return std::string();
    return "adding application resource " + *child + " did not finish (" + holder.describe() +
           " ended); unprovision that resource or the application";
  }
  if (const boost::optional<std::string> gone = targetOf(holder.operation, kOperationUnprovision)) {
    if (removes(operation, resource, *gone)) return std::string();
    return "its unprovisioning" +
           (gone->empty() ? std::string() : " of application resource " + *gone) +
           " did not finish (" + holder.describe() +
           " ended); only unprovisioning (plain or forcible) may go on";
  }
  return std::string();
}

// The application row as the database holds it now, none when it is gone.
boost::optional<Registry::Application> freshApplication(Controller::Registry& registry,
                                                        const std::string& uid) {
  Registry::ApplicationBrowser::Filter filter;
  filter.UID(uid);
  Registry::ApplicationBrowser browser = registry.newApplicationBrowser(filter);
  browser.browse();
  if (!browser.hasNext()) return boost::none;
  return browser.next();
}

}  // namespace

Registry::OperationMark ApplicationOperation::ownMark(const std::string& operation) {
  Registry::OperationMark mark;
  mark.operation = operation;
  mark.host = Registry::DBAccess::OperationWitness::markHost();
  mark.pid = static_cast<std::int32_t>(getpid());
  mark.processStart = std::to_string(korvel::ipc::ownProcessStartTime());
  return mark;
}

std::shared_ptr<Registry::DBAccess::OperationWitness> ApplicationOperation::witnessNew(
    const Controller::Registry& registry, const std::string& uid) {
  std::shared_ptr<Registry::DBAccess::OperationWitness> witness =
      Registry::DBAccess::OperationWitness::take(registry.getStorageDescriptor(), uid);
  if (!witness) {
    const std::string foreign = Registry::DBAccess::OperationWitness::heldByAnotherAccount(
        registry.getStorageDescriptor(), uid);
    XIB_THROW("application with id " + uid + " cannot be registered: " +
              (foreign.empty() ? "another process runs an operation on an application of that id"
                               : foreign));
  }
  return witness;
}

bool ApplicationOperation::runsNow(const Controller::Registry& registry, const std::string& uid,
                                   const Registry::OperationMark& mark) {
  // Judged as xib-registry-marks judges it, the grace period waited out: one answer for both.
  return Registry::DBAccess::runs(Registry::DBAccess::OperationWitness::judge(
      registry.getStorageDescriptor(), uid, mark, true));
}

boost::optional<Registry::OperationMark> ApplicationOperation::unfinishedFor(
    ApplicationResource::Impl& resource) {
  Registry::Application& application = resource.applicationRecord();
  // An operation of this process runs on the application: the mark is its own (no other
  // process takes a mark over from one that is alive), so nothing needs reading.
  if (runsHere(application.getUID())) return boost::none;
  const std::optional<Registry::OperationMark> mark = application.readOperation();
  if (!mark) return boost::none;
  if (mark->operation == kOperationProvision) return *mark;
  // A resource being added or removed, or one under it; a removal of the whole application.
  for (const char* kind : {kOperationProvisionChild, kOperationUnprovision}) {
    const boost::optional<std::string> target = targetOf(mark->operation, kind);
    if (!target || (target->empty() && kind == kOperationProvisionChild)) continue;
    if (target->empty()) return *mark;
    if (resource.id() == *target) return *mark;
    for (std::shared_ptr<ApplicationResource::Impl> at = resource.parent(); at; at = at->parent()) {
      if (at->id() == *target) return *mark;
    }
  }
  return boost::none;
}

boost::optional<Issue> ApplicationOperation::unfinishedIssue(ApplicationResource::Impl& resource) {
  Registry::Application& application = resource.applicationRecord();
  if (runsHere(application.getUID())) return boost::none;
  const std::optional<Registry::OperationMark> mark = application.readOperation();
  if (!mark) return boost::none;
  const Registry::OperationMark own = ownMark(std::string());
  Controller::Registry registry = resource.registry();
  // This process runs no operation on the application (above): a mark of its own is left over.
  const bool left = sameProcess(*mark, own) || !runsNow(registry, application.getUID(), *mark);
  Issue issue;
  if (const boost::optional<UnfinishedUpdate> update = updateLeftBy(*mark, left)) {
    issue.issueMessage = "the update of application with id " + application.getUID() +
                         " from package " + update->from +
                         (update->to ? " to package " + *update->to : std::string()) +
                         " did not finish (" + mark->describe() + ")";
    issue.repairMessage = "run the same update again or unprovision the application";
    return issue;
  }
  if (!left) return boost::none;
  issue.issueMessage = mark->operation + " of application with id " + application.getUID() +
                       " did not finish (" + mark->describe() + " ended)";
  const std::string refused = afterEnded(*mark, std::string(), resource);
  issue.repairMessage = refused.empty() ? "the next operation on the application goes on"
                                        : refused.substr(refused.rfind("; ") + 2);
  return issue;
}

std::string ApplicationOperation::markOf(const char* kind, const std::string& resourceUID) {
  return std::string(kind) + " " + resourceUID;
}

ApplicationOperation::ApplicationOperation(ApplicationResource::Impl& resource,
                                           const std::string& operation)
    : registry_(resource.registry()),
      application_(resource.applicationRecord()),
      applicationUID_(application_.getUID()),
      mark_(ownMark(operation)) {
  if (enterNested(applicationUID_)) return;
  Registry::Application& application = resource.applicationRecord();
  std::optional<Registry::OperationMark> judged = takeWitness(application);
  std::optional<Registry::OperationMark> expected;
  // A few rounds: the holder may end, or another process take over, between read and update.
  for (int round = 0; round < 8; ++round) {
    if (application.replaceOperation(expected, mark_)) {
      enterOutermost(applicationUID_);
      outermost_ = true;
      witness_->guardCommits(mark_);
      if (expected) {
        Util::logger().warning() << "application with id " << applicationUID_ << ": " << operation
                                 << " takes over from " << expected->describe() << ", which ended";
      }
      // A backup or restore that ended on the way left a backup nobody may use (only an ending
      // engine gets through its removal: ordinary failures are logged). The operation starts
      // from the application as stored now. A failure gives the mark back.
      try {
        if (expected) resource.removeUnfinishedBackups();
        resource.refreshUnderMark();
      } catch (...) {
        leave(applicationUID_);
        witness_->unguardCommits();
        try {
          application.replaceOperation(mark_, std::nullopt);
        } catch (...) {
        }
        throw;
      }
      return;
    }
    const std::optional<Registry::OperationMark> holder = application.readOperation();
    if (!holder) {
      expected.reset();
      continue;
    }
    if (!sameProcess(*holder, mark_) && holder != judged) {
      // Not the mark judged before the witness was taken (it changed while this process
      // waited for the witness): judged again, without holding the witness.
      witness_.reset();
      judged = takeWitness(application);
      expected.reset();
      continue;
    }
    // This process holds the witness and judged this very mark: no operation of this host
    // runs on the application.
    const bool left = holder->host == mark_.host;
    const boost::optional<UnfinishedUpdate> update = updateLeftBy(*holder, left);
    if (update) {
      if (operation != kOperationUpdate && operation != kOperationRollbackUpdate &&
          !targetOf(operation, kOperationUnprovision)) {
        XIB_THROW(refusal(operation, applicationUID_) + "its update from package " + update->from +
                  (update->to ? " to package " + *update->to : std::string()) +
                  " did not finish (" + holder->describe() +
                  "); run the same update again or unprovision the application");
      }
      unfinishedUpdate_ = update;
      expected = holder;
      continue;
    }
    const bool ours = sameProcess(*holder, mark_);
    if (ours && holder->operation == operation) {
      // Ours, saved by this call's own first step (a provisioning registers the application
      // with its mark): this call owns it from now on.
      enterOutermost(applicationUID_);
      outermost_ = true;
      mark_ = *holder;
      witness_->guardCommits(mark_);
      return;
    }
    // A mark of this host is a leftover (this process holds the witness), of an operation that
    // ended or failed; a process of another host cannot be checked: the administrator can clear
    // its mark.
    if (!ours && !left) {
      XIB_THROW(refusal(operation, applicationUID_) + holder->describe() +
                " is in progress; should that process no longer run, xib-registry-marks clears "
                "its mark");
    }
    const std::string refused = afterEnded(*holder, operation, resource);
    if (!refused.empty()) XIB_THROW(refusal(operation, applicationUID_) + refused);
    expected = holder;
  }
  XIB_THROW(refusal(operation, applicationUID_) + "its operation mark keeps changing");
}

ApplicationOperation::ApplicationOperation(ApplicationResource::Impl& resource,
                                           const Registry::OperationMark& saved)
    : registry_(resource.registry()),
      application_(resource.applicationRecord()),
      applicationUID_(application_.getUID()),
      mark_(saved) {
  if (enterNested(applicationUID_)) return;
  witness_ = std::move(resource.initialWitness);
  enterOutermost(applicationUID_);
  outermost_ = true;
  if (witness_) witness_->guardCommits(mark_);
}

std::optional<Registry::OperationMark> ApplicationOperation::takeWitness(
    Registry::Application& application) {
  const Controller::Registry::StorageDescriptor& descriptor = registry_.getStorageDescriptor();
  // A mark that stands for an operation that may still run refuses at once, named. Else the
  // witness may still be held a moment: by an operation about to write or that has just cleared
  // its mark, or by the connection of a process that ended and that the server has not yet seen
  // go. A few short waits for those.
  const auto refuseWhileItRuns = [&](const std::optional<Registry::OperationMark>& holder) {
    if (!holder || sameProcess(*holder, mark_)) return;
    const Registry::DBAccess::MarkState state =
        Registry::DBAccess::OperationWitness::judge(descriptor, applicationUID_, *holder, true);
    if (!Registry::DBAccess::runs(state)) return;
    XIB_THROW(refusal(mark_.operation, applicationUID_) + holder->describe() + " is in progress" +
              (state == Registry::DBAccess::MarkState::kOtherHost ||
                       state == Registry::DBAccess::MarkState::kOtherNamespace
                   ? "; should that process no longer run, xib-registry-marks clears its mark"
                   : ""));
  };
  const auto refuseForeignHolder = [&] {
    const std::string foreign =
        Registry::DBAccess::OperationWitness::heldByAnotherAccount(descriptor, applicationUID_);
    if (!foreign.empty()) XIB_THROW(refusal(mark_.operation, applicationUID_) + foreign);
  };
  for (int round = 0; round < 4; ++round) {
    std::optional<Registry::OperationMark> holder = application.readOperation();
    refuseWhileItRuns(holder);
    witness_ = Registry::DBAccess::OperationWitness::take(descriptor, applicationUID_, round);
    if (witness_) return holder;
    // A holder of another account is no operation of this registry: it is not waited for.
    if (round == 0) refuseForeignHolder();
  }
  refuseForeignHolder();
  // The last wait ended with the witness still held: most often by an operation that took the
  // application over while this one waited, which its mark names now.
  refuseWhileItRuns(application.readOperation());
  XIB_THROW(refusal(mark_.operation, applicationUID_) +
            "another process is starting or ending an operation on it; try again");
}

void ApplicationOperation::confirm() const {
  if (!outermost_) return;
  if (witness_) {
    const std::string lost = witness_->lostBecause();
    if (!lost.empty()) {
      XIB_THROW(mark_.operation + " of application with id " + applicationUID_ +
                " did not end as it should: its operation witness was " + lost +
                "; what this operation did may be half done");
    }
  }
  std::optional<Registry::OperationMark> stored;
  try {
    stored = application_.readOperation();
  } catch (const std::exception&) {
    stored.reset();
  }
  if (stored && *stored == mark_) return;
  // Looked up again by its UID: an application this operation removed is gone, not taken.
  Controller::Registry registry = registry_;
  boost::optional<Registry::Application> application = freshApplication(registry, applicationUID_);
  if (!application) {
    if (Registry::DBAccess::OperationWitness::removedHere(applicationUID_)) return;
    XIB_THROW(mark_.operation + " of application with id " + applicationUID_ +
              " did not end as it should: the application is gone (another process took it over "
              "and removed it); what this operation did may be half done");
  }
  stored = application->readOperation();
  if (stored && *stored == mark_) return;
  XIB_THROW(mark_.operation + " of application with id " + applicationUID_ +
            " did not end as it should: the application's operation mark now " +
            (stored ? "names " + stored->describe() + ", which took the application over"
                    : "is cleared (another process took the application over and ended)") +
            "; what this operation did may be half done");
}

void ApplicationOperation::changeMark(const Registry::OperationMark& next) {
  if (witness_) witness_->guardCommits(next);
  boost::optional<Registry::Application> application = freshApplication(registry_, applicationUID_);
  if (!application || !application->replaceOperation(mark_, next)) {
    if (witness_) witness_->guardCommits(mark_);
    XIB_THROW(refusal(mark_.operation, applicationUID_) + "its operation mark was taken");
  }
  mark_ = next;
}

void ApplicationOperation::beginUpdate(const std::string& fromPackageUID,
                                       const std::string& toPackageUID) {
  Registry::OperationMark next = mark_;
  next.operation = kUpdateFrom + fromPackageUID + kUpdateTo + toPackageUID;
  changeMark(next);
}

void ApplicationOperation::retarget(const std::string& operation) {
  // Nested: the outermost operation's mark stands for this one.
  if (!outermost_) return;
  Registry::OperationMark next = mark_;
  next.operation = operation;
  changeMark(next);
}

void ApplicationOperation::keepUnfinishedUpdate() {
  if (!startsWith(mark_.operation, kUpdateFrom)) return;
  Registry::OperationMark next = mark_;
  next.operation = kUnfinishedUpdateFrom + mark_.operation.substr(std::strlen(kUpdateFrom));
  keep_ = true;
  // The commits left check the mark the operation leaves from now on.
  if (witness_) witness_->guardCommits(next);
  try {
    boost::optional<Registry::Application> application =
        freshApplication(registry_, applicationUID_);
    // Should this fail, the mark "update from" of this process stays, which reads as
    // unfinished once the process has ended.
    if (application) application->replaceOperation(mark_, next);
  } catch (const std::exception& e) {
    Util::logger().error() << "marking the update of application with id " << applicationUID_
                           << " unfinished: " << e.what();
  }
}

ApplicationOperation::~ApplicationOperation() {
  const bool ended = leave(applicationUID_);
  if (!outermost_ || !ended || keep_) return;
  // Its own clearing is no commit of the operation's work.
  if (witness_) witness_->unguardCommits();
  try {
    std::optional<Registry::OperationMark> next;
    if (unfinishedUpdate_ && !resolved_) {
      next = mark_;
      next->operation =
          kUnfinishedUpdateFrom + unfinishedUpdate_->from +
          (unfinishedUpdate_->to ? kUpdateTo + *unfinishedUpdate_->to : std::string());
    }
    // The update names the row by its id and changes nothing when the row is gone or holds
    // another mark; a record removed through this handle is looked up again instead.
    bool cleared = false;
    try {
      application_.replaceOperation(mark_, next);
      cleared = true;
    } catch (const std::exception&) {
    }
    if (!cleared) {
      boost::optional<Registry::Application> application =
          freshApplication(registry_, applicationUID_);
      if (application) application->replaceOperation(mark_, next);
    }
  } catch (const std::exception& e) {
    Util::logger().error() << "clearing the operation mark of application with id "
                           << applicationUID_ << ": " << e.what();
  } catch (const Hosting::Exception& e) {
    Util::logger().error() << "clearing the operation mark of application with id "
                           << applicationUID_ << ": " << e.getErrorMessage();
  }
}

}  // namespace Provision
}  // namespace Xib
