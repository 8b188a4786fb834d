/*
 * Implements the package handle, its accessor and its browser as thin layers over database objects
 * (DBOs). A Package forwards its getters and changes to the DBO held by its Impl, while loading,
 * saving, removing and tag handling go through the shared Pattern templates. PackageKind tells
 * those templates which types and names to use. Handles, filters and browsers are copied by
 * copying impl_, so copies work on the same underlying state.
 */
#include "xib/Registry/Package.h"

#include "registry/RegistryPattern.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Meta/ServiceInfo.h"

// Stands at global scope, before the namespaces open, which is why the type is named with its full
// path.
XIB_INSTANTIATE_SHARED_LIST(::Xib::Registry::Package);

namespace Xib {
namespace Registry {

namespace {

// Compile-time description of this object type for the Pattern templates: BrowserImpl and
// removeAll take it as their template argument, and save() and remove() pass its className on.
// Whatever is not set here comes from KindDefaults.
struct PackageKind : Pattern::KindDefaults {
  using Handle = Package;
  using DBO = PackageDBO;
  using Filter = PackageBrowser::Filter;
  static constexpr const char* className = "Package";
  static constexpr const char* browserSource = "Registry\\PackageBrowser";
  static constexpr int browserNextLine = 198;
  // The DBO comes from the configuration's factory, so the configuration decides which
  // implementation backs a new handle.
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    return configuration.getDBOFactory()->newPackageDBO();
  }
};

}  // namespace

// ---- Package ---------------------------------------------------------------------------------

class Package::Impl : public Pattern::HandleImpl<PackageDBO> {
 public:
  using HandleImpl::HandleImpl;
};

Package::Package(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, PackageKind::newDBO(configuration))) {}

// Delegates first, so impl_ and its fresh DBO exist before the body fills them from the package
// metadata. The constructor does not call save(); that stays with the caller.
Package::Package(const Controller::RegistryConfiguration& configuration,
                 const Meta::PackageInfo& info)
    : Package(configuration) {
  PackageDBO& dbo = *impl_->dbo;
  dbo.setPackageID(info.id());
  dbo.setName(info.name());
  dbo.setVersion(info.version());
  dbo.setRelease(info.release());
  dbo.setSpecVersion(info.specVersion());
  // A package without a master has an empty master ID; the DBO's master is then left untouched
  // instead of being set to an empty reference.
  if (!info.masterId().empty()) dbo.setMaster(info.masterId(), info.masterMatch());
  // Uses the recursive list, so nested services are registered as well as the top-level ones, each
  // reduced to its ID, class and resource type.
  for (const Meta::ServiceInfo& service : info.servicesRecursive()) {
    dbo.addService({service.id(), service.serviceClass(), service.resourceType()});
  }
}

// Wraps an existing DBO without asking the factory for a new one; changes made through the handle
// go to the object the caller passed in.
Package::Package(const Controller::RegistryConfiguration& configuration,
                 const std::shared_ptr<PackageDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

// Copying duplicates the pointer and not the record: after b = a, a relocate() on b also shows in
// a.
Package::Package(const Package& other) = default;
Package& Package::operator=(const Package& other) = default;
Package::~Package() = default;

// The reference is passed on from the DBO, with no copy made here; copy the string if it must
// outlive the handle.
const std::string& Package::getUID() const { return impl_->dbo->getUID(); }
const std::string& Package::getType() const { return impl_->dbo->getType(); }
RegistryObject::Tags Package::getTags() const { return impl_->getTags(); }
void Package::addTags(const Tags& tags) { impl_->addTags(tags); }
void Package::setTags(const Tags& tags) { impl_->setTags(tags); }
void Package::clearTags() { impl_->clearTags(); }
bool Package::isEnabled() const { return impl_->dbo->isEnabled(); }

const std::string& Package::getPackageID() const { return impl_->dbo->getPackageID(); }
const std::string& Package::getName() const { return impl_->dbo->getName(); }
const std::string& Package::getVersion() const { return impl_->dbo->getVersion(); }
const std::string& Package::getRelease() const { return impl_->dbo->getRelease(); }
// Joins version and release with a hyphen: "1.2" and "3" give "1.2-3". The hyphen is added even
// when the release is empty, giving "1.2-".
std::string Package::getFullVersion() const { return getVersion() + "-" + getRelease(); }
std::string Package::getSpecVersion() const { return impl_->dbo->getSpecVersion(); }
const std::string& Package::getContentRootURI() const { return impl_->dbo->getContentRootURI(); }
const std::string& Package::getArchiveURI() const { return impl_->dbo->getArchiveURI(); }
const std::string& Package::getMetafileURI() const { return impl_->dbo->getMetafileURI(); }
const std::string& Package::getSourceURI() const { return impl_->dbo->getSourceURI(); }
const std::string& Package::getCommercialName() const { return impl_->dbo->getCommercialName(); }
std::int32_t Package::getSeries() const { return impl_->dbo->getSeries(); }
std::int32_t Package::getMasterSeries() const { return impl_->dbo->getMasterSeries(); }
bool Package::isAddon() const { return impl_->dbo->isAddon(); }

// Replaces all three locations together; an empty argument is passed on as given and does not mean
// "keep the old value". The source URI is not changed, and save() is not called here.
void Package::relocate(const std::string& contentRootURI, const std::string& archiveURI,
                       const std::string& metafileURI) {
  impl_->dbo->setContentRootURI(contentRootURI);
  impl_->dbo->setArchiveURI(archiveURI);
  impl_->dbo->setMetafileURI(metafileURI);
}

void Package::setDefaultConfiguration(const std::string&) {}

bool Package::load(const std::string& uid) { return impl_->load(uid); }
std::string Package::findStoredVersion() const { return impl_->dbo->findStoredVersion(); }
std::string Package::save() { return impl_->save(PackageKind::className); }
void Package::remove() { impl_->remove(PackageKind::className); }

// ---- PackageAccessor, descriptor ---------------------------------------------------------------

void PackageAccessor::removeAll(const Controller::RegistryConfiguration& configuration) const {
  // Only the kind and the configuration are passed, with no filter to narrow what is removed.
  Pattern::removeAll<PackageKind>(configuration);
}

Meta::PackageInfo getPackageMetaInfo(const std::string& path) { return Meta::getPackageInfo(path); }

// ---- PackageBrowser::Filter --------------------------------------------------------------------

class PackageBrowser::Filter::Impl : public Pattern::BrowserFilterImpl<PackageDBOFilter> {};

PackageBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
// Copies share one Impl, so adding a criterion to a copy, such as latest(), also changes the
// filter it was copied from.
PackageBrowser::Filter::Filter(const Filter& other) = default;
PackageBrowser::Filter& PackageBrowser::Filter::operator=(const Filter& other) = default;
PackageBrowser::Filter::~Filter() = default;

const PackageDBOFilter& PackageBrowser::Filter::getDBOFilter() const { return impl_->dboFilter; }

// The macro takes one argument type per criterion, so latest(), with no argument, and series(),
// with two, are written out below.
XIB_BROWSER_FILTER_CRITERION(PackageBrowser::Filter, UID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(PackageBrowser::Filter, masterUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(PackageBrowser::Filter, enabled, bool)
XIB_BROWSER_FILTER_CRITERION(PackageBrowser::Filter, minVersion, const std::string&)
XIB_BROWSER_FILTER_CRITERION(PackageBrowser::Filter, maxVersion, const std::string&)
XIB_BROWSER_FILTER_CRITERION(PackageBrowser::Filter, seriesID, std::int32_t)
XIB_BROWSER_FILTER_TAG_VALUE(PackageBrowser::Filter)

PackageBrowser::Filter& PackageBrowser::Filter::latest() {
  impl_->dboFilter.latest();
  // Returning the filter itself lets criteria be chained in one expression.
  return *this;
}

PackageBrowser::Filter& PackageBrowser::Filter::series(const std::string& packageID,
                                                       const std::string& name) {
  impl_->dboFilter.series(packageID, name);
  return *this;
}

// ---- PackageBrowser ----------------------------------------------------------------------------

class PackageBrowser::Impl : public Pattern::BrowserImpl<PackageKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

PackageBrowser::PackageBrowser(const Controller::RegistryConfiguration& configuration,
                               const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
// Copies share one Impl and with it the iteration state, so calling next() on one copy also
// advances the other.
PackageBrowser::PackageBrowser(const PackageBrowser& other) = default;
PackageBrowser& PackageBrowser::operator=(const PackageBrowser& other) = default;
PackageBrowser::~PackageBrowser() = default;

void PackageBrowser::browse() { impl_->browse(); }
bool PackageBrowser::hasNext() const { return impl_->hasNext(); }
// Const applies to the impl_ pointer and not to what it points at, which is why next() and reset()
// can be const and still move the iteration.
Package PackageBrowser::next() const { return impl_->next(); }
void PackageBrowser::reset() const { impl_->reset(); }
const std::vector<std::string>& PackageBrowser::getUIDs() const { return impl_->listedUIDs(); }

}  // namespace Registry
}  // namespace Xib
