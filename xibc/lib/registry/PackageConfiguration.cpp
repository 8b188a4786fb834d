/*
 * Reads and writes the settings stored for a package series, turning the untyped values of a
 * database object into typed settings and back. On the way in, a setting is reduced to its ID and
 * values, with passwords protected. On the way out, package descriptors supply the types and
 * passwords are decrypted. A handle keeps its state behind a pointer that its copies share, and
 * save() is a separate step after the setters and merges. The last part finds stored
 * configurations: a filter collects criteria, browse() runs the query, and hasNext() and next()
 * walk the result.
 */
#include "xib/Registry/PackageConfiguration.h"

#include "registry/RegistryPattern.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageDBO.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Util/SymmetricEncryption.h"

#include <set>

namespace Xib {
namespace Registry {

namespace {

namespace se = Velmora::SymmetricEncryption;
using SettingSet = PackageConfigurationDBO::SettingSet;

const char kClassName[] = "PackageConfiguration";

// Both directions ask this one question: storedForm() to decide what to protect and addTyped() to
// decide what to decrypt. If the two tests differed, callers would receive protected text or
// passwords would be stored in clear.
bool isPassword(const Controller::SettingMeta& meta) {
  return meta.type() == Controller::SettingMeta::SETTING_VALUE_TYPE_PASSWORD;
}

// Typed settings in key order; the first setting of an ID wins.
SettingSet storedForm(const PackageConfiguration::Settings& settings) {
  SettingSet stored;
  for (const auto& entry : settings) {
    const Controller::Setting& typed = entry.second;
    const Controller::SettingMeta meta = typed.getMeta();
    // The stored name comes from the setting's own metadata and not from the map key, so entries
    // under different keys collide here when their metadata gives the same ID.
    Setting setting(meta.id());
    const bool password = isPassword(meta);
    for (unsigned i = 0; i < typed.size(); ++i) {
      // Values are protected one by one and keep their order: a password setting with two values
      // is stored as two protected strings, which addTyped() decrypts separately.
      setting.appendValue(password ? DBAccess::protectPasswordValue(typed[i]) : typed[i]);
    }
    stored.insert(setting);
  }
  return stored;
}

// A stored password value in clear. Text that only looks protected is handed back as stored;
// a value that cannot be decrypted is an error, never a silent wrong value.
std::string clearPassword(const std::string& stored) {
  se::EncryptedMessage message;
  // Only the parsing is inside the try block. Text in another format is returned unchanged, while
  // a failure in decrypt() below passes through to the caller of the getter.
  try {
    message = se::fromString(stored);
  } catch (const se::BadFormat&) {
    return stored;
  }
  return se::decrypt(message, se::currentKey());
}

// Adds to `out` the stored settings that the factory's metadata knows, each with its declared
// type. It never clears or overwrites `out`, so callers can run it once per package and collect
// the union of their settings.
void addTyped(const SettingSet& stored, const Controller::SettingFactory& factory,
              PackageConfiguration::SettingsOut& out) {
  for (const Setting& setting : stored) {
    // An earlier entry wins, whether it came from a previous package or was in the map before the
    // call. Checking first also avoids decrypting the same password again for each package that
    // declares it.
    if (out.find(setting.getName()) != out.end()) continue;
    // A stored setting this package does not declare has no type here, so it is skipped; another
    // package of the series may still add it on a later pass.
    if (!factory.hasSetting(setting.getName())) continue;
    Controller::Setting typed = factory.getSetting(setting.getName());
    const Controller::SettingMeta meta = typed.getMeta();
    const bool password = isPassword(meta);
    for (unsigned i = 0; i < setting.size(); ++i) {
      typed.appendValue(password ? clearPassword(setting.getValue(i)) : setting.getValue(i));
    }
    out.insert(meta.id(), typed);
  }
}

}  // namespace

// The state behind a configuration handle: the base supplies the database object and the load,
// save and remove steps, and this class adds the lookup of package descriptors that give stored
// values their types.
class PackageConfiguration::Impl : public Pattern::HandleImpl<PackageConfigurationDBO> {
 public:
  Impl(const Controller::RegistryConfiguration& configuration,
       std::shared_ptr<PackageConfigurationDBO> object)
      : HandleImpl(configuration, std::move(object)), factory(configuration.newDBOFactory()) {}

  // The series' packages in the order the database object lists them.
  std::vector<Meta::PackageInfo> seriesPackages() {
    std::vector<Meta::PackageInfo> packages;
    for (const std::shared_ptr<PackageDBO>& package : dbo->getPackages()) {
      packages.push_back(Meta::getPackageInfo(package->getMetafileURI()));
    }
    return packages;
  }

  // The descriptor of the series' first package of that full version; none when it has none.
  std::vector<Meta::PackageInfo> packageOfVersion(const std::string& fullVersion) {
    std::shared_ptr<PackageDBO> finder = factory->newPackageDBO();
    PackageDBO::List packages;
    // Equal lower and upper bounds narrow the range to one version: "1.2-3" is passed as both
    // minimum and maximum. This relies on both bounds being inclusive.
    finder->query(packages, PackageDBOFilter()
                                .seriesID(dbo->getSeries())
                                .minVersion(fullVersion)
                                .maxVersion(fullVersion));
    std::vector<Meta::PackageInfo> found;
    // front() must not be called on an empty list, so a version without a package ends here with
    // no descriptor read.
    if (!packages.empty())
      found.push_back(Meta::getPackageInfo(packages.front()->getMetafileURI()));
    return found;
  }

  void addGlobal(const Meta::PackageInfo& package, const SettingSet& stored, SettingsOut& out) {
    addTyped(stored, Controller::SettingFactory(package.globalSettingsMetaRecursive()), out);
  }

  void addResource(const Meta::PackageInfo& package, const std::string& serviceID,
                   const SettingSet& stored, SettingsOut& out) {
    // The search covers nested services too and stops at the first one with this ID. When no
    // service matches, `out` stays as it was, which is normal for a package version that lacks the
    // service.
    for (const Meta::ServiceInfo& service : package.servicesRecursive()) {
      if (service.id() != serviceID) continue;
      addTyped(stored, Controller::SettingFactory(service.settingSetMetaRecursive()), out);
      return;
    }
  }

  std::shared_ptr<DBOAbstractFactory> factory;
};

PackageConfiguration::PackageConfiguration(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration,
                                   configuration.getDBOFactory()->newPackageConfigurationDBO())) {}

// Delegates to the constructor above first, so impl_ and its new database object exist before the
// package UID is set on it.
PackageConfiguration::PackageConfiguration(const Controller::RegistryConfiguration& configuration,
                                           const std::string& packageUID)
    : PackageConfiguration(configuration) {
  impl_->dbo->setPackageUID(packageUID);
}

PackageConfiguration::PackageConfiguration(const Controller::RegistryConfiguration& configuration,
                                           const std::shared_ptr<PackageConfigurationDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}

// Copying a handle copies the pointer and not the settings: a change made through one copy is seen
// through the other. Load or create a separate configuration where independent state is needed.
PackageConfiguration::PackageConfiguration(const PackageConfiguration& other) = default;
PackageConfiguration& PackageConfiguration::operator=(const PackageConfiguration& other) = default;
PackageConfiguration::~PackageConfiguration() = default;

const std::string& PackageConfiguration::getUID() const { return impl_->dbo->getUID(); }

// The numeric series ID in decimal, so 42 becomes "42"; the overload taking a Package compares the
// number itself.
std::string PackageConfiguration::getSeries() const {
  return std::to_string(impl_->dbo->getSeries());
}

bool PackageConfiguration::load(const std::string& uid) { return impl_->load(uid); }

bool PackageConfiguration::loadOfApplication(const std::string& applicationUID) {
  return impl_->dbo->loadOfApplication(applicationUID);
}

std::string PackageConfiguration::save() { return impl_->save(kClassName); }

void PackageConfiguration::remove() { impl_->remove(kClassName); }

// The package import calls this before mergeSettings() on each stored configuration of a series,
// and saves afterwards.
void PackageConfiguration::preloadAllSettings() { impl_->dbo->preloadAllSettings(); }

// Merges in stored form, from one database object to the other. Password values therefore travel
// as they are stored and are neither decrypted nor protected a second time.
void PackageConfiguration::mergeSettings(const PackageConfiguration& other) {
  PackageConfigurationDBO& from = *other.impl_->dbo;
  SettingSet global;
  from.getGlobalSettings(global);
  impl_->dbo->mergeGlobalSettings(global);
  // Services are taken from the other configuration's list, so a service known only to this one is
  // not visited.
  for (const std::string& serviceID : from.getServiceIDs()) {
    SettingSet resource;
    from.getResourceSettings(serviceID, resource);
    impl_->dbo->mergeResourceSettings(serviceID, resource);
  }
}

void PackageConfiguration::setGlobalSettings(const Settings& settings) {
  impl_->dbo->setGlobalSettings(storedForm(settings));
}

void PackageConfiguration::setResourceSettings(const std::string& serviceID,
                                               const Settings& settings) {
  impl_->dbo->setResourceSettings(serviceID, storedForm(settings));
}

// Adds the settings that at least one package of the series declares. With packages A and B in
// that order, both declaring "x" and only B declaring "y", the first pass adds "x" with A's type,
// and the second skips "x" and adds "y".
void PackageConfiguration::getGlobalSettings(SettingsOut& settings) const {
  SettingSet stored;
  impl_->dbo->getGlobalSettings(stored);
  for (const Meta::PackageInfo& package : impl_->seriesPackages()) {
    impl_->addGlobal(package, stored, settings);
  }
}

// Types come from the one package of this version alone, so stored settings that only other
// versions declare are left out. An unknown version leaves `settings` unchanged.
void PackageConfiguration::getGlobalSettingsForPackage(const std::string& fullVersion,
                                                       SettingsOut& settings) const {
  SettingSet stored;
  impl_->dbo->getGlobalSettings(stored);
  for (const Meta::PackageInfo& package : impl_->packageOfVersion(fullVersion)) {
    impl_->addGlobal(package, stored, settings);
  }
}

// Takes the descriptor straight from the given package, which saves the version query. A package
// of another series adds nothing, since these stored values do not belong to it.
void PackageConfiguration::getGlobalSettingsForPackage(const Package& package,
                                                       SettingsOut& settings) const {
  SettingSet stored;
  impl_->dbo->getGlobalSettings(stored);
  // A series holds one package per full version: this one.
  if (package.getSeries() != impl_->dbo->getSeries()) return;
  impl_->addGlobal(Meta::getPackageInfo(package.getMetafileURI()), stored, settings);
}

// Works like getGlobalSettings(), but in each package only the service with this ID supplies
// types. Where several versions declare a setting, the first listed package decides its type.
void PackageConfiguration::getResourceSettings(const std::string& serviceID,
                                               SettingsOut& settings) const {
  SettingSet stored;
  impl_->dbo->getResourceSettings(serviceID, stored);
  for (const Meta::PackageInfo& package : impl_->seriesPackages()) {
    impl_->addResource(package, serviceID, stored, settings);
  }
}

void PackageConfiguration::getResourceSettingsForPackage(const std::string& fullVersion,
                                                         const std::string& serviceID,
                                                         SettingsOut& settings) const {
  SettingSet stored;
  impl_->dbo->getResourceSettings(serviceID, stored);
  for (const Meta::PackageInfo& package : impl_->packageOfVersion(fullVersion)) {
    impl_->addResource(package, serviceID, stored, settings);
  }
}

// ---- accessor ---------------------------------------------------------------------------------

namespace {

// Tells the shared accessor and browser templates which handle, database object and filter belong
// together, and how to create an empty database object.
struct PackageConfigurationKind : Pattern::KindDefaults {
  using Handle = PackageConfiguration;
  using DBO = PackageConfigurationDBO;
  using Filter = PackageConfigurationBrowser::Filter;
  static constexpr const char* className = "PackageConfiguration";
  static constexpr const char* browserSource = "Registry\\PackageConfigurationBrowser";
  static constexpr int browserNextLine = 102;
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    return configuration.getDBOFactory()->newPackageConfigurationDBO();
  }
};

}  // namespace

void PackageConfigurationAccessor::removeAll(
    const Controller::RegistryConfiguration& configuration) {
  Pattern::removeAll<PackageConfigurationKind>(configuration);
}

// ---- browser ----------------------------------------------------------------------------------

class PackageConfigurationBrowser::Filter::Impl
    : public Pattern::BrowserFilterImpl<PackageConfigurationDBOFilter> {};

PackageConfigurationBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
PackageConfigurationBrowser::Filter::Filter(const Filter& other) = default;
PackageConfigurationBrowser::Filter& PackageConfigurationBrowser::Filter::operator=(
    const Filter& other) = default;
PackageConfigurationBrowser::Filter::~Filter() = default;

// Gives the criteria in the form the database query takes; the reference points into the state
// this filter shares with its copies.
const PackageConfigurationDBOFilter& PackageConfigurationBrowser::Filter::getDBOFilter() const {
  return impl_->dboFilter;
}

XIB_BROWSER_FILTER_CRITERION(PackageConfigurationBrowser::Filter, UID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(PackageConfigurationBrowser::Filter, series, std::int32_t)

class PackageConfigurationBrowser::Impl : public Pattern::BrowserImpl<PackageConfigurationKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

PackageConfigurationBrowser::PackageConfigurationBrowser(
    const Controller::RegistryConfiguration& configuration, const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
PackageConfigurationBrowser::PackageConfigurationBrowser(const PackageConfigurationBrowser& other) =
    default;
PackageConfigurationBrowser& PackageConfigurationBrowser::operator=(
    const PackageConfigurationBrowser& other) = default;
PackageConfigurationBrowser::~PackageConfigurationBrowser() = default;

// Call this before hasNext() and next(), as the package import does when it walks the
// configurations of one series.
void PackageConfigurationBrowser::browse() { impl_->browse(); }
bool PackageConfigurationBrowser::hasNext() const { return impl_->hasNext(); }
PackageConfiguration PackageConfigurationBrowser::next() const { return impl_->next(); }
void PackageConfigurationBrowser::reset() const { impl_->reset(); }
const std::vector<std::string>& PackageConfigurationBrowser::getUIDs() const {
  return impl_->listedUIDs();
}

}  // namespace Registry
}  // namespace Xib
