/*
 * Wraps package service records in value-like handles and offers a browser that walks the records
 * matching a filter. The filter collects criteria in a DBO filter, the browser is built from a
 * configuration and that filter, and each record it yields comes back as a handle. Handles,
 * filters and browsers keep their state in an implementation object held by pointer, so copies
 * share it. The shared behaviour lives in the templates of the registry pattern header, and the
 * code here ties them to the package service types.
 */
#include "xib/Registry/PackageService.h"

#include "registry/RegistryPattern.h"
#include "xib/Controller/RegistryConfiguration.h"

namespace Xib {
namespace Registry {

namespace {

// Ties the generic templates to this record type at compile time, so a wrong alias or signature
// here shows up as an error inside the templates.
struct PackageServiceKind : Pattern::KindDefaults {
  using Handle = PackageService;
  using DBO = PackageServiceDBO;
  using Filter = PackageServiceBrowser::Filter;
  static constexpr const char* className = "PackageService";
  static constexpr const char* browserSource = "Registry\\PackageServiceBrowser";
  static constexpr int browserNextLine = 109;
  // Records come from the configuration's own factory, so a handle talks to the database that
  // configuration describes.
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    return configuration.getDBOFactory()->newPackageServiceDBO();
  }
  // A service has no UID of its own; the browser lists none.
  static std::string uidOf(DBO& dbo) { return dbo.getPackageUID(); }
};

}  // namespace

class PackageService::Impl : public Pattern::HandleImpl<PackageServiceDBO> {
 public:
  using HandleImpl::HandleImpl;
};

PackageService::PackageService(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, PackageServiceKind::newDBO(configuration))) {}

// Wraps a record that already exists instead of asking the factory for a new one.
PackageService::PackageService(const Controller::RegistryConfiguration& configuration,
                               const std::shared_ptr<PackageServiceDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

// Copying copies the pointer only: both handles then refer to one record.
PackageService::PackageService(const PackageService& other) = default;
PackageService& PackageService::operator=(const PackageService& other) = default;
PackageService::~PackageService() = default;

std::string PackageService::getPackageUID() const { return impl_->dbo->getPackageUID(); }
std::string PackageService::getServiceID() const { return impl_->dbo->getServiceID(); }
std::string PackageService::getResourceType() const { return impl_->dbo->getResourceType(); }
std::string PackageService::getServiceClass() const { return impl_->dbo->getServiceClass(); }

class PackageServiceBrowser::Filter::Impl
    : public Pattern::BrowserFilterImpl<PackageServiceDBOFilter> {};

PackageServiceBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
// A copied filter shares its criteria with the source, so a criterion set on either one shows in
// both.
PackageServiceBrowser::Filter::Filter(const Filter& other) = default;
PackageServiceBrowser::Filter& PackageServiceBrowser::Filter::operator=(const Filter& other) =
    default;
PackageServiceBrowser::Filter::~Filter() = default;

const PackageServiceDBOFilter& PackageServiceBrowser::Filter::getDBOFilter() const {
  return impl_->dboFilter;
}

XIB_BROWSER_FILTER_CRITERION(PackageServiceBrowser::Filter, packageUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(PackageServiceBrowser::Filter, series, std::int32_t)
XIB_BROWSER_FILTER_CRITERION(PackageServiceBrowser::Filter, serviceID, const std::string&)

class PackageServiceBrowser::Impl : public Pattern::BrowserImpl<PackageServiceKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

PackageServiceBrowser::PackageServiceBrowser(const Controller::RegistryConfiguration& configuration,
                                             const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
PackageServiceBrowser::PackageServiceBrowser(const PackageServiceBrowser& other) = default;
PackageServiceBrowser& PackageServiceBrowser::operator=(const PackageServiceBrowser& other) =
    default;
PackageServiceBrowser::~PackageServiceBrowser() = default;

void PackageServiceBrowser::browse() { impl_->browse(); }
bool PackageServiceBrowser::hasNext() const { return impl_->hasNext(); }
// The position belongs to the shared implementation, which is why const methods can move it and
// why copies of a browser advance together.
PackageService PackageServiceBrowser::next() const { return impl_->next(); }
void PackageServiceBrowser::reset() const { impl_->reset(); }

}  // namespace Registry
}  // namespace Xib
