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
  Registry::ApplicationBackup createApplicationBackup();
  Util::SharedList<RestoredApplicationResource> restoreApplicationBackup(
      const Registry::ApplicationBackup& backup);
  Util::SharedList<RestoredApplicationResource> cloneApplicationBackup(
      const Registry::ApplicationBackup& backup);
  void removeApplicationBackup(Registry::ApplicationBackup& backup);

  // The master application of an add-on application; empty for any other.
  boost::optional<Application> masterApplication() const;
};

}  // namespace Provision
}  // namespace Xib
