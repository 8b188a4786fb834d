/*
 * Implements the registry facade, through which records are loaded by UID, created, browsed,
 * checked for duplicate settings and removed. Its operations go through one shared body that holds
 * the configuration, the storage descriptor and a database object factory made on demand, so
 * copies of a facade work on the same state and an empty facade throws when used. Removing a
 * package runs in a fixed order: descriptor cache, database record, then files. Free helpers fill
 * a package configuration with default settings, refuse setting ids that are too long and delete
 * package content from the repository.
 */
#include "registry/RegistryImp.h"

#include "utils/TextLength.h"
#include "xib/Controller/PackageUpgrades.h"
#include "xib/Meta/Counter.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/PackageService.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceLog.h"
#include "xib/Registry/ResourceLogBrowser.h"
#include "xib/Registry/ResourceRequirement.h"
#include "xib/Registry/ResourceRequirementBackup.h"
#include "xib/Registry/ResourceRequirementBrowser.h"
#include "xib/Registry/ResourceUsageReport.h"
#include "xib/Registry/ResourceUsageReportBrowser.h"
#include "xib/Registry/SequenceGenerator.h"
#include "xib/Registry/SettingsDuplicateFinder.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"
#include "xib/Util/SymmetricEncryption.h"

#include <boost/lexical_cast.hpp>

#include <filesystem>
#include <system_error>

namespace Xib {
namespace Controller {

namespace fs = std::filesystem;
namespace Reg = ::Xib::Registry;

namespace {

const char* const kDescriptorName = "APP-META.xml";

// The width in characters of the name column of the registry's setting tables, as the database
// layer binds it (its kSettingNameWidth).
constexpr std::size_t kSettingIdWidth = 64;

// A new object of the kind loaded by UID, or the kind's not-found message.
template <class Object>
Object loaded(const RegistryConfiguration& configuration, const std::string& uid,
              const char* label) {
  Object object(configuration);
  // A missing record becomes an exception here, so the getters built on this never return a blank
  // object. With the label "Package" and UID 'x' the message reads: Package with UID 'x' not
  // found.
  if (!object.load(uid)) XIB_THROW(std::string(label) + " with UID '" + uid + "' not found.");
  return object;
}

// Settings of the metadata map, each with its metadata's default values.
ModifiableSettingMap defaultSettings(const Util::SharedMap<std::string, SettingMeta>& metadata) {
  ModifiableSettingMap settings;
  for (const auto& entry : metadata) {
    Setting setting = makeSetting(entry.second);
    // The reset comes before the appends so that the setting ends up with the metadata's defaults
    // alone, whatever makeSetting put in it.
    setting.resetValues();
    for (const std::string& value : entry.second.defaultValues()) setting.appendValue(value);
    // The key is the metadata's own id, not the key of the source map. A setting without default
    // values still gets its entry.
    settings.insert(entry.second.id(), setting);
  }
  return settings;
}

// Whether `path`'s parent directory is the repository root itself (not merely a path that
// reads the same).
bool directlyUnder(const fs::path& root, const fs::path& path) {
  // The error_code overload makes a parent that cannot be examined count as "not under the root"
  // instead of throwing, so a doubtful path is left alone. With root /repo, /repo/a qualifies and
  // /repo/a/b does not. A trailing slash adds a level: the parent of /repo/a/ is /repo/a, so that
  // spelling does not qualify.
  std::error_code error;
  const bool same = fs::equivalent(path.parent_path(), root, error);
  return !error && same;
}

}  // namespace

// The body keeps its own configuration object, so the caller's may go away after construction. The
// descriptor is const and is derived once, from the same database parameters.
Registry::Impl::Impl(const RegistryConfiguration& configuration)
    : configuration(configuration), descriptor(configuration.getDBParams()) {}

// The shared pointer takes ownership of the object newDBOFactory returns, and the reference handed
// out is good for as long as the body lives. No lock guards the first call, so facades that share
// a body must not make it from two threads at once.
Reg::DBOAbstractFactory& Registry::Impl::ownFactory() {
  if (!factory) factory.reset(configuration.newDBOFactory());
  return *factory;
}

void fillPackageConfiguration(Reg::PackageConfiguration& configuration,
                              const Meta::PackageInfo& descriptor) {
  // Nested services are included, each stored under its own id. Nothing is saved here; the caller
  // receives a filled object and decides when to store it.
  for (const Meta::ServiceInfo& service : descriptor.servicesRecursive()) {
    configuration.setResourceSettings(service.id(),
                                      defaultSettings(service.settingSetMetaRecursive()));
  }
  configuration.setGlobalSettings(defaultSettings(descriptor.globalSettingsMetaRecursive()));
}

void checkSettingIdsFit(const Meta::PackageInfo& descriptor) {
  // One check serves both kinds of settings; `where` is the part of the message that tells the
  // reader which group holds the offending id.
  const auto check = [](const Util::SharedMap<std::string, SettingMeta>& settings,
                        const std::string& where) {
    for (const auto& entry : settings) {
      const std::string& id = entry.second.id();
      const std::size_t length = Util::utf16Length(id);
      // The length compared is utf16Length's result, not the byte count of the string, so that it
      // is measured as the column is. An id of length 64 passes and one of 65 is refused. The
      // first id that is too long ends the whole check.
      if (length > kSettingIdWidth) {
        std::string message = "The setting '";
        message.append(id).append("' ").append(where).append(" has an id of ");
        message.append(std::to_string(length)).append(" characters; the limit is ");
        message.append(std::to_string(kSettingIdWidth));
        message.append(" characters, so the package cannot be imported.");
        XIB_THROW(message);
      }
    }
  };
  // Global settings are checked before the services, so when both hold an id that is too long, the
  // message names the global one.
  check(descriptor.globalSettingsMetaRecursive(), "of the package's global settings");
  for (const Meta::ServiceInfo& service : descriptor.servicesRecursive()) {
    check(service.settingSetMetaRecursive(), "of service '" + service.id() + "'");
  }
}

void remove_package_content(const std::string& repositoryRoot, const std::string& contentDir,
                            const std::string& archiveFile) {
  const fs::path root(repositoryRoot);
  std::string failures;
  // Each step goes on when the other fails; both failures are reported together.
  try {
    const fs::path directory(contentDir);
    // symlink_status looks at the entry itself, so a symbolic link to a directory is not a
    // directory here and is skipped, not followed. An empty or absent path is skipped without an
    // error, which lets a removal be repeated after the content is gone.
    if (!contentDir.empty() && fs::is_directory(fs::symlink_status(directory)) &&
        directlyUnder(root, directory)) {
      fs::remove_all(directory);
    }
  } catch (const std::exception& failure) {
    Util::logger().error() << "remove_package_content contentDir catching exception:"
                           << failure.what();
    failures += std::string(" ") + failure.what();
  }
  try {
    const fs::path archive(archiveFile);
    // The same conditions as for the directory, but the entry must be a regular file: a link or a
    // directory recorded as the archive stays in place.
    if (!archiveFile.empty() && fs::is_regular_file(fs::symlink_status(archive)) &&
        directlyUnder(root, archive)) {
      fs::remove(archive);
    }
  } catch (const std::exception& failure) {
    Util::logger().error() << "remove_package_content archiveFile catching exception:"
                           << failure.what();
    failures += std::string(" ") + failure.what();
  }
  // Each failure text was added with a leading space, so two failures read as one line: "Failed to
  // remove package content: first second".
  if (!failures.empty()) XIB_THROW("Failed to remove package content:" + failures);
}

// Leaves the body unset. Such a facade can be copied and assigned to, but its operations throw
// until it is assigned from one made with a configuration.
Registry::Registry() = default;

Registry::Registry(const RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration)) {
  // The call names no registry: the limit goes to the package info cache in Meta and is not kept
  // in this object.
  Meta::setPackageInfoCacheLimit(configuration.maxAllowedMetaInfoCacheLength());
}

// Copying copies the pointer to the body, not the body, so all copies see the same configuration
// and share the factory once one of them has made it.
Registry::Registry(const Registry& other) = default;
Registry& Registry::operator=(const Registry& other) = default;
Registry::~Registry() = default;

// The single place where an empty facade is detected; methods must go through it and not
// dereference impl_ directly. It returns a non-const reference from a const method because the
// constness of the facade does not extend to the shared body.
Registry::Impl& Registry::body() const {
  if (!impl_) XIB_THROW("The registry facade is empty: it was made without a configuration.");
  return *impl_;
}

// The reference points into the shared body, so it stays valid only while some facade still holds
// that body.
const RegistryConfiguration& Registry::getConfiguration() const { return body().configuration; }
const Registry::StorageDescriptor& Registry::getStorageDescriptor() const {
  return body().descriptor;
}

Reg::Application Registry::getApplication(const std::string& uid) {
  return loaded<Reg::Application>(body().configuration, uid, "Application");
}
Reg::ApplicationBackup Registry::getApplicationBackup(const std::string& uid) {
  return loaded<Reg::ApplicationBackup>(body().configuration, uid, "Application backup");
}
Reg::Package Registry::getPackage(const std::string& uid) {
  return loaded<Reg::Package>(body().configuration, uid, "Package");
}
Reg::PackageConfiguration Registry::getPackageConfiguration(const std::string& uid) {
  return loaded<Reg::PackageConfiguration>(body().configuration, uid, "Package configuration");
}
Reg::Resource Registry::getResource(const std::string& uid) {
  return loaded<Reg::Resource>(body().configuration, uid, "Resource");
}
Reg::ResourceBackup Registry::getResourceBackup(const std::string& uid) {
  return loaded<Reg::ResourceBackup>(body().configuration, uid, "Resource backup");
}
Reg::ResourceLog Registry::getResourceLog(const std::string& uid) const {
  return loaded<Reg::ResourceLog>(body().configuration, uid, "Resource Log");
}
Reg::ResourceRequirement Registry::getResourceRequirement(const std::string& uid) {
  return loaded<Reg::ResourceRequirement>(body().configuration, uid, "Resource requirement");
}
Reg::ResourceRequirementBackup Registry::getResourceRequirementBackup(const std::string& uid) {
  return loaded<Reg::ResourceRequirementBackup>(body().configuration, uid,
                                                "Resource requirement backup");
}

// Unlike the getters above, a missing record is no error: the result is then a new, unsaved report
// for the resource. That lets updateResourceUsageReport handle the first report and later ones the
// same way. If several reports match, the first one listed is used.
Reg::ResourceUsageReport Registry::getResourceUsageReport(const std::string& resourceUID) const {
  Reg::ResourceUsageReportBrowser::Filter filter;
  filter.resourceUID(resourceUID);
  Reg::ResourceUsageReportBrowser browser(body().configuration, filter);
  browser.browse();
  if (browser.hasNext()) return browser.next();
  return Reg::ResourceUsageReport(body().configuration, resourceUID);
}

Reg::ResourceUsageReport Registry::updateResourceUsageReport(
    const std::string& resourceUID, const Util::SharedList<Counter>& counters) {
  Reg::ResourceUsageReport report = getResourceUsageReport(resourceUID);
  const Reg::ResourceUsageReport::Counters old = report.getCounters();
  // The new set is built from the passed counters alone; the old set is consulted just for limits.
  // If "disk" had limit 100 and value 5, an incoming "disk" of "7" gives limit 100 and value 7,
  // while a counter not seen before gets limit 0.
  Reg::ResourceUsageReport::Counters fresh;
  for (const Counter& counter : counters) {
    const Meta::Counter meta = counter.getMeta();
    Reg::UsageCounter usage(meta.id(), meta.counterClass());
    // The lookup uses the new counter as its key while it carries only id and class, before its
    // limit and value are filled in.
    const auto found = old.find(usage);
    usage.setLimit(found == old.end() ? 0 : found->getLimit());
    const std::string value = counter.getValue();
    try {
      // The whole text must be an integer that fits 32 bits: "42" converts, while "", "12.5" and
      // "2147483648" throw.
      usage.setValue(boost::lexical_cast<std::int32_t>(value));
    } catch (const boost::bad_lexical_cast&) {
      Util::logger().error() << "updateResourceUsageReport can not convert value:" << value
                             << " for counter id:" << meta.id()
                             << " counter name:" << meta.name("");
      // Rethrowing leaves before setCounters and save, so one bad value means that none of the
      // counters passed in this call is stored.
      throw;
    }
    fresh.insert(usage);
  }
  report.setCounters(fresh);
  report.save();
  return report;
}

// The factories from here to newPackageConfiguration build an object from the configuration and
// its related records; none of them calls save.
Reg::Application Registry::newApplication(const Reg::Package& package) {
  return Reg::Application(body().configuration, package);
}
Reg::Application Registry::newAddon(const Reg::Package& package, const Reg::Application& master) {
  return Reg::Application(body().configuration, package, master);
}
Reg::ApplicationBackup Registry::newApplicationBackup(const Reg::Application& application) {
  return Reg::ApplicationBackup(body().configuration, application);
}
Reg::Resource Registry::newApplicationResource(const Reg::Application& application,
                                               const std::string& serviceId) {
  return Reg::Resource(body().configuration, application, serviceId);
}
Reg::Resource Registry::newSubResource(const Reg::Resource& parent, const std::string& serviceId) {
  return Reg::Resource(body().configuration, parent, serviceId);
}
Reg::ResourceBackup Registry::newResourceBackup(const Reg::Resource& resource) {
  return Reg::ResourceBackup(body().configuration, resource);
}
Reg::ResourceLog Registry::newResourceLog() const { return Reg::ResourceLog(body().configuration); }

Reg::PackageConfiguration Registry::newPackageConfiguration(const Reg::Package& package) {
  Reg::PackageConfiguration configuration(body().configuration, package.getUID());
  // The defaults come from the descriptor at the package's metafile URI, so that descriptor must
  // be readable when this is called.
  fillPackageConfiguration(configuration, Reg::getPackageMetaInfo(package.getMetafileURI()));
  return configuration;
}

// Browser factories, one instantiation per filter type.
#define XIB_REGISTRY_BROWSER_FACTORY(operation, Browser)                      \
  template <class Filter>                                                     \
  Reg::Browser Registry::operation(const Filter& filter) const {              \
    return Reg::Browser(body().configuration, filter);                        \
  }                                                                           \
  template XIB_EXPORT Reg::Browser Registry::operation<Reg::Browser::Filter>( \
      const Reg::Browser::Filter&) const;

// The template bodies are visible only in this source file, so callers link against these explicit
// instantiations. A browser kind without a line here would compile in a caller and then fail to
// link, as would a filter type other than the browser's own. The returned browser has not run its
// query; browse must be called first, as getResourceUsageReport does.
XIB_REGISTRY_BROWSER_FACTORY(newPackageBrowser, PackageBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newPackageServiceBrowser, PackageServiceBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newPackageConfigurationBrowser, PackageConfigurationBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newApplicationBrowser, ApplicationBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newApplicationBackupBrowser, ApplicationBackupBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newResourceBrowser, ResourceBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newResourceBackupBrowser, ResourceBackupBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newResourceRequirementBrowser, ResourceRequirementBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newResourceRequirementBackupBrowser, ResourceRequirementBackupBrowser)
XIB_REGISTRY_BROWSER_FACTORY(newResourceUsageReportBrowser, ResourceUsageReportBrowser)
XIB_REGISTRY_BROWSER_FACTORY(getResourceLogBrowser, ResourceLogBrowser)

#undef XIB_REGISTRY_BROWSER_FACTORY

std::int32_t Registry::getSequence(const std::string& name) {
  // The factory is kept between calls, while the generator is requested anew for each one.
  return body().ownFactory().newSequenceGenerator()->getSequence(name);
}

namespace {

// Copies the settings in range order and drops the map keys, because the duplicate finder takes a
// list.
Util::SharedModifiableList<Setting> listOf(const Registry::SettingRange& range) {
  Util::SharedModifiableList<Setting> list;
  for (auto it = range.first; it != range.second; ++it) list.push_back(it->second);
  return list;
}

// The range holds iterators into `settings`, so the map must outlive it and stay unmodified while
// it is in use.
Registry::SettingRange whole(const SettingMap& settings) {
  return {settings.begin(), settings.end()};
}

}  // namespace

Util::SharedList<Setting> Registry::findGlobalScopeSettingDuplicates(const SettingRange& settings,
                                                                     const std::string& key) {
  const auto list = listOf(settings);
  return body().ownFactory().newSettingsDuplicateFinder()->findGlobalScopeSettingDuplicates(list,
                                                                                            key);
}
// `first` and `second` are passed on in the order given. The map overloads below show what each
// scope expects in them.
Util::SharedList<Setting> Registry::findApplicationScopeSettingDuplicates(
    const SettingRange& settings, const std::string& first, const std::string& second) {
  const auto list = listOf(settings);
  return body().ownFactory().newSettingsDuplicateFinder()->findApplicationScopeSettingDuplicates(
      list, first, second);
}
Util::SharedList<Setting> Registry::findResourceScopeSettingDuplicates(const SettingRange& settings,
                                                                       const std::string& first,
                                                                       const std::string& second) {
  const auto list = listOf(settings);
  return body().ownFactory().newSettingsDuplicateFinder()->findResourceScopeSettingDuplicates(
      list, first, second);
}
Util::SharedList<Setting> Registry::findOwnerScopeSettingDuplicates(const SettingRange& settings,
                                                                    const std::string& first,
                                                                    const std::string& second) {
  const auto list = listOf(settings);
  return body().ownFactory().newSettingsDuplicateFinder()->findOwnerScopeSettingDuplicates(
      list, first, second);
}

Util::SharedList<Setting> Registry::findGlobalScopeSettingDuplicates(
    const SettingMap& settings, const std::string& resourceUID) {
  return findGlobalScopeSettingDuplicates(whole(settings), resourceUID);
}
Util::SharedList<Setting> Registry::findApplicationScopeSettingDuplicates(
    const SettingMap& settings, const std::string& packageConfigurationUID,
    const std::string& resourceUID) {
  return findApplicationScopeSettingDuplicates(whole(settings), packageConfigurationUID,
                                               resourceUID);
}
// Here the resource UID comes first and the owner second, whereas the application and resource
// scopes take the resource UID last. All are plain strings, so the compiler does not notice a
// swap.
Util::SharedList<Setting> Registry::findOwnerScopeSettingDuplicates(const SettingMap& settings,
                                                                    const std::string& resourceUID,
                                                                    const std::string& owner) {
  return findOwnerScopeSettingDuplicates(whole(settings), resourceUID, owner);
}
Util::SharedList<Setting> Registry::findResourceScopeSettingDuplicates(
    const SettingMap& settings, const std::string& applicationUID, const std::string& resourceUID) {
  return findResourceScopeSettingDuplicates(whole(settings), applicationUID, resourceUID);
}

void Registry::removePackage(Reg::Package& package) {
  Impl& impl = body();
  // The paths come from a freshly loaded record, not from the caller's handle, which may hold
  // other values. An unregistered UID throws here, before anything is touched. The values are
  // copied now because the record is removed before its files.
  const Reg::Package registered = getPackage(package.getUID());
  const std::string contentDir = registered.getContentRootURI();
  const std::string archive = registered.getArchiveURI();
  const std::string root = impl.configuration.getPackageRepositoryPath();
  // With root /repo and UID 42 this drops the entry for /repo/42/APP-META.xml.
  Meta::removeCachedPackageInfo((fs::path(root) / package.getUID() / kDescriptorName).string());
  // The descriptor of this package lies under its own content directory: drop it too, so a
  // later reader cannot be handed a package whose files are gone.
  Meta::removeCachedPackageInfo(registered.getMetafileURI());
  package.remove();
  // Files go last: if removing the record throws, they are still in place. If this step throws,
  // the record's removal has already run.
  remove_package_content(root, contentDir, archive);
}

Util::SharedList<Reg::Package> Registry::getPackageUpgrades(const Reg::Package& package) {
  // The namespace qualifier is required, since the plain name would find this member function and
  // hide the free one. The two methods below need it for the same reason.
  return Controller::getPackageUpgrades(body().configuration, package);
}
Util::SharedList<Reg::Package> Registry::getApplicationUpgrades(const std::string& applicationUID) {
  return Controller::getApplicationUpgrades(body().configuration, applicationUID);
}
Util::SharedList<Reg::Package> Registry::getUpgradablePackages(
    const Meta::PackageInfo& descriptor) {
  return Controller::getUpgradablePackages(body().configuration, descriptor);
}

void setEncryptionKey(const unsigned char* bytes, std::size_t count) {
  // A null pointer is accepted only together with a count of zero; null with a count of 16 throws
  // before the current key is changed.
  if (bytes == nullptr && count != 0) XIB_THROW("Encryption key bytes are missing.");
  Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", bytes, count);
}

}  // namespace Controller
}  // namespace Xib
