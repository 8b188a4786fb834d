// A whole application instance: the application resource of the package's root service.
// Shares its record with the ApplicationResource it is made from or gives.
#pragma once

#include "xib/Hosting/Context.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Provision/RestoredApplicationResource.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <string>

namespace Xib {
namespace Provision {

class XIB_EXPORT Application : public ApplicationResource {
 public:
  // Raises "casting application resource of non-root service of package to application is
  // forbidden" for a resource of a child service.
  explicit Application(const ApplicationResource& resource);
  // A new, not yet provisioned application of the package's first service.
  Application(const Registry::Package& package, const Registry::PackageConfiguration& configuration,
              Hosting::Context& context);
  Application(const Application& other);
  Application& operator=(const Application& other);
  ~Application() override;

  // The application over the root resource of the registry application (or of its master);
  // "no root resource registered for application with id <uid>" when there is none.
  static Application getApplication(const Registry::Application& application,
                                    Hosting::Context& context);
  // The application over the registered resource with this UID.
  static Application getApplication(const std::string& uid, Hosting::Context& context);

  // Whole-application backups. A restore into this application keeps its current state in a
  // backup of its own until it has succeeded; a clone restores into this new application with
  // new UIDs and resources of its own. Only this application's backups are removed or
  // restored into it ("not a backup of this application").
  //
  // Backup, restore and removal are operations of the application: one at a time, across
  // processes, each refused naming the one that runs. A removal marks the backup unfinished
  // (never listed nor restored) before any of its parts goes; one that ends on the way is
  // finished by the next operation. A restore that ends on the way (its process killed) after
  // its backup of the state it replaces was complete leaves that backup to the next
  // operation, which lists it, tagged "xib.before-restore-of" (the UID of the backup being
  // restored) and "xib.before-restore-at" (when that state was taken, just before the restore
  // changed anything; UTC, as 2026-01-31T12:00:00Z); a failed restore that cannot put the
  // application back lists it at once, so tagged.
  Registry::ApplicationBackup createApplicationBackup();
  Util::SharedList<RestoredApplicationResource> restoreApplicationBackup(
      const Registry::ApplicationBackup& backup);
  Util::SharedList<RestoredApplicationResource> cloneApplicationBackup(
      const Registry::ApplicationBackup& backup);
  void removeApplicationBackup(Registry::ApplicationBackup& backup);

  // The master application of an add-on application; empty for any other.
  boost::optional<Application> masterApplication() const;

  // The registered packages this application can be upgraded to.
  Util::SharedList<Registry::Package> updatePackages() const;
  // Upgrades the application to `package`, which must be among updatePackages(): the
  // registry application moves to it, resource types and configured settings follow the new
  // descriptor, and the engine reconciles the references and runs the "upgrade" script.
  // Refused, with nothing changed, when the package is not an upgrade or would drop a service
  // that has provisioned resources.
  //
  // An update that fails after the registry application moved (a failing "upgrade" script, a
  // killed process) leaves the application marked with an unfinished update from its previous
  // package: configure, enable, disable, backups and other updates are refused until the same
  // update is run again to its end (update with the same package, which runs the "upgrade"
  // script again with the previous package's version) or rolled back (rollbackUpdate).
  void update(const Registry::Package& package);
  // Rolls an unfinished update back: the registry application returns to the package the
  // update left, resource types follow its descriptor, its image is deployed again and the
  // references the update added are released; no script runs. Refused when the application
  // has no unfinished update.
  void rollbackUpdate();
  // With `apply`, configures this resource and every descendant with the package
  // configuration's global settings as the configuration's properties.
  void applyPackageConfiguration(bool apply);
  // Accepted; changes nothing.
  void changePackageConfiguration(const Registry::PackageConfiguration& configuration);
  // Configures every resource again, forced, with the brokers and environment of `context`
  // (for this call only; the handle keeps its own context).
  void changeContext(Hosting::Context& context);

  // "Provision::Application ID=<root uid> package UID=<package id>".
  std::string applicationDescription() const;
};

}  // namespace Provision
}  // namespace Xib
