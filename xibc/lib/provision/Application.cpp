/*
 * Makes the handle of a whole application out of the handle of its root resource. An Application
 * is built either from an existing resource, which must belong to a service without a parent, or
 * from a package and its configuration for an application still to be made. The lookups by record
 * and by UID both end in the first constructor, so its root check covers them too.
 */
#include "xib/Provision/Application.h"

#include "provision/ApplicationResourceImpl.h"
#include "xib/Provision/RestoredApplicationResource.h"
#include "xib/Provision/Utils.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::RestoredApplicationResource);

namespace Xib {
namespace Provision {

namespace {

// Called from the constructor's initialiser list, so a child resource is refused before the base
// class is copied from it.
ApplicationResource checkedRoot(const ApplicationResource& resource) {
  if (resource.serviceInfo().parent()) {
    XIB_THROW(
        "casting application resource of non-root service of package to application is "
        "forbidden");
  }
  return resource;
}

// The root's type comes from the first service listed in the package's metadata, which is read
// from its metafile on each call.
ApplicationResource newRoot(const Registry::Package& package,
                            const Registry::PackageConfiguration& configuration,
                            Hosting::Context& context) {
  const Meta::PackageInfo descriptor = Registry::getPackageMetaInfo(package.getMetafileURI());
  const auto services = descriptor.services();
  // Must come before begin() is dereferenced below.
  if (services.empty()) XIB_THROW("package " + package.getPackageID() + " declares no service");
  const std::string type = findServiceResourceType(descriptor, services.begin()->id());
  return ApplicationResource(package, configuration, type, context);
}

std::string applicationText(const Registry::Application& application) {
  return "Registry::Application UID=" + application.getUID() +
         " package UID=" + application.getPackageUID();
}

}  // namespace

Application::Application(const ApplicationResource& resource)
    : ApplicationResource(checkedRoot(resource)) {}

Application::Application(const Registry::Package& package,
                         const Registry::PackageConfiguration& configuration,
                         Hosting::Context& context)
    : ApplicationResource(newRoot(package, configuration, context)) {}

// Copies skip checkedRoot, since the source is already an Application.
Application::Application(const Application& other) = default;
Application& Application::operator=(const Application& other) {
  ApplicationResource::operator=(other);
  return *this;
}
Application::~Application() = default;

Application Application::getApplication(const Registry::Application& application,
                                        Hosting::Context& context) {
  return Application(ApplicationResource::Impl::rootResourceOfApplication(application, context));
}

// Throws when the UID leads to a resource of a non-root service.
Application Application::getApplication(const std::string& uid, Hosting::Context& context) {
  return Application(getApplicationResource(uid, context));
}

// The master's root resource, found through the master application's record.
boost::optional<Application> Application::masterApplication() const {
  const Registry::Application record = application();
  const std::string master = record.getMasterUID();
  boost::optional<Application> result;
  // An empty master UID means there is no master, and the result stays empty. A recorded master
  // that cannot be looked up is a different case: the exception reaches the caller.
  if (!master.empty()) {
    result = getApplication(context().registry().getApplication(master), context());
  }
  Util::logger().info() << "find master " << (result ? 1 : 0) << " for " << applicationText(record);
  return result;
}

// Pairs a resource with the backup its data came from; a restore adds one pair after the engine
// has finished with that resource.
RestoredApplicationResource::RestoredApplicationResource(const ApplicationResource& resource,
                                                         const Registry::ResourceBackup& backup)
    : applicationResource(resource), applicationResourceBackup(backup) {}

}  // namespace Provision
}  // namespace Xib
