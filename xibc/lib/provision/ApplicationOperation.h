// One life-cycle operation per application at a time, across processes. The operation's mark
// sits on the application's registry row (Registry::OperationMark): set by one conditional
// update, so of two processes starting together one gets it and the other is refused with the
// name of the first; cleared when the operation ends, failed or not. Calls nested in the same
// process (an update that configures) run under the outermost one's mark. A mark left by a
// process of this host that has ended (killed) is taken over, except an unfinished provisioning
// of the application itself: only unprovisioning takes that one over.
#pragma once

#include "provision/ApplicationResourceImpl.h"
#include "xib/Registry/ApplicationDBO.h"

#include <string>

namespace Xib {
namespace Provision {

// Operation names, as the mark stores them.
extern const char kOperationProvision[];       // the application itself
extern const char kOperationProvisionChild[];  // a resource added to an existing application
extern const char kOperationUnprovision[];
extern const char kOperationUpdate[];
extern const char kOperationRollbackUpdate[];

class ApplicationOperation {
 public:
  // Takes the mark of `resource`'s application for `operation` (joins this process's own).
  // Raises Util::Exception naming the operation that holds it.
  ApplicationOperation(ApplicationResource::Impl& resource, const std::string& operation);
  // Holds `saved`, the mark a new application of `resource` was just inserted with by this
  // call: nothing is read or written to take it.
  ApplicationOperation(ApplicationResource::Impl& resource, const Registry::OperationMark& saved);
  ApplicationOperation(const ApplicationOperation&) = delete;
  ApplicationOperation& operator=(const ApplicationOperation&) = delete;
  // Clears the mark when this is the outermost operation of this process; failures are logged.
  ~ApplicationOperation();

  // An update that changes the registry marks the application "update from <package uid>"
  // (the package it leaves); one that fails leaves "unfinished update from <package uid>", and
  // one whose process ended counts as unfinished too. Until the same update is run again to
  // its end, or rolled back, only updating, rolling back and unprovisioning take that mark
  // over. The package an unfinished update left that this operation took over, if any.
  const boost::optional<std::string>& unfinishedUpdateFrom() const { return unfinishedFrom_; }
  // The update about to leave `package`: the mark says so from now on.
  void beginUpdateFrom(const std::string& packageUID);
  // The update failed: its mark stays, as an unfinished update.
  void keepUnfinishedUpdate();
  // The unfinished update taken over is done with (run to its end or rolled back). Without
  // this call the mark goes back to the unfinished update when the operation ends.
  void resolveUnfinishedUpdate() { resolved_ = true; }

  // This process's mark for `operation`.
  static Registry::OperationMark ownMark(const std::string& operation);
  // The mark of an application's provisioning that did not finish: set, of the provisioning of
  // the application itself and of another process (running or ended).
  static boost::optional<Registry::OperationMark> unfinishedProvision(
      Registry::Application& application);

 private:
  Controller::Registry registry_;
  // The application's record, whose mark is cleared at the end (by its id).
  Registry::Application application_;
  std::string applicationUID_;
  Registry::OperationMark mark_;
  bool outermost_ = false;
  bool keep_ = false;
  bool resolved_ = false;
  boost::optional<std::string> unfinishedFrom_;
};

}  // namespace Provision
}  // namespace Xib
