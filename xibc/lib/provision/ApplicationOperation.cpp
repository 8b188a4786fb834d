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

namespace {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool sameProcess(const Registry::OperationMark& a, const Registry::OperationMark& b) {
  return a.host == b.host && a.pid == b.pid && a.processStart == b.processStart;
}

// Only a process of this host can be probed; one of another host counts as running.
bool hasEnded(const Registry::OperationMark& holder, const Registry::OperationMark& own) {
  if (holder.host != own.host) return false;
  if (!korvel::ipc::isProcessAlive(holder.pid)) return true;
  const std::uint64_t start = korvel::ipc::processStartTime(holder.pid);
  return start != 0 && std::to_string(start) != holder.processStart;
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

// The package that an unfinished update of the application left, none when the mark is of no
// such update (or of one still running).
boost::optional<std::string> unfinishedUpdate(const Registry::OperationMark& holder,
                                              const Registry::OperationMark& own) {
  if (startsWith(holder.operation, kUnfinishedUpdateFrom)) {
    return holder.operation.substr(std::char_traits<char>::length(kUnfinishedUpdateFrom));
  }
  // One of this process that runs would have been joined before: this one is a leftover.
  if (startsWith(holder.operation, kUpdateFrom) &&
      (sameProcess(holder, own) || hasEnded(holder, own))) {
    return holder.operation.substr(std::char_traits<char>::length(kUpdateFrom));
  }
  return boost::none;
}

std::string refusal(const std::string& operation, const std::string& uid) {
  return operation + " of application with id " + uid + " refused: ";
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
  mark.host = hostName();
  mark.pid = static_cast<std::int32_t>(getpid());
  mark.processStart = std::to_string(korvel::ipc::ownProcessStartTime());
  return mark;
}

boost::optional<Registry::OperationMark> ApplicationOperation::unfinishedProvision(
    Registry::Application& application) {
  // An operation of this process runs on the application: the mark is its own (no other
  // process takes a mark over from one that is alive), so nothing needs reading.
  if (runsHere(application.getUID())) return boost::none;
  const std::optional<Registry::OperationMark> mark = application.readOperation();
  if (!mark || mark->operation != kOperationProvision) return boost::none;
  // This process's own provisioning, still running (read through another handle).
  if (sameProcess(*mark, ownMark(kOperationProvision)) && runsHere(application.getUID())) {
    return boost::none;
  }
  return *mark;
}

ApplicationOperation::ApplicationOperation(ApplicationResource::Impl& resource,
                                           const std::string& operation)
    : registry_(resource.registry()),
      application_(resource.applicationRecord()),
      applicationUID_(application_.getUID()),
      mark_(ownMark(operation)) {
  if (enterNested(applicationUID_)) return;
  Registry::Application& application = resource.applicationRecord();
  std::optional<Registry::OperationMark> expected;
  // A few rounds: the holder may end, or another process take over, between read and update.
  for (int round = 0; round < 8; ++round) {
    if (application.replaceOperation(expected, mark_)) {
      if (expected) {
        Util::logger().warning() << "application with id " << applicationUID_ << ": " << operation
                                 << " takes over from " << expected->describe() << ", which ended";
      }
      enterOutermost(applicationUID_);
      outermost_ = true;
      return;
    }
    const std::optional<Registry::OperationMark> holder = application.readOperation();
    if (!holder) {
      expected.reset();
      continue;
    }
    const boost::optional<std::string> from = unfinishedUpdate(*holder, mark_);
    if (from) {
      if (operation != kOperationUpdate && operation != kOperationRollbackUpdate &&
          operation != kOperationUnprovision) {
        XIB_THROW(refusal(operation, applicationUID_) + "its update from package " + *from +
                  " did not finish (" + holder->describe() +
                  "); run the same update again or roll it back");
      }
      unfinishedFrom_ = from;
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
      return;
    }
    // A mark of this process that no running call holds is a leftover, as of an ended one.
    if (!ours && !hasEnded(*holder, mark_)) {
      XIB_THROW(refusal(operation, applicationUID_) + holder->describe() + " is in progress");
    }
    if (holder->operation == kOperationProvision && operation != kOperationUnprovision) {
      XIB_THROW(refusal(operation, applicationUID_) + "its provisioning did not finish (" +
                holder->describe() + " ended); unprovision the application");
    }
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
  enterOutermost(applicationUID_);
  outermost_ = true;
}

void ApplicationOperation::beginUpdateFrom(const std::string& packageUID) {
  Registry::OperationMark next = mark_;
  next.operation = kUpdateFrom + packageUID;
  boost::optional<Registry::Application> application = freshApplication(registry_, applicationUID_);
  if (!application || !application->replaceOperation(mark_, next)) {
    XIB_THROW(refusal(mark_.operation, applicationUID_) + "its operation mark was taken");
  }
  mark_ = next;
}

void ApplicationOperation::keepUnfinishedUpdate() {
  if (!startsWith(mark_.operation, kUpdateFrom)) return;
  Registry::OperationMark next = mark_;
  next.operation = kUnfinishedUpdateFrom + mark_.operation.substr(std::strlen(kUpdateFrom));
  keep_ = true;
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
  try {
    std::optional<Registry::OperationMark> next;
    if (unfinishedFrom_ && !resolved_) {
      next = mark_;
      next->operation = kUnfinishedUpdateFrom + *unfinishedFrom_;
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
