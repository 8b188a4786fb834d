/*
 * Gives callers a handle onto one application resource. The handles are thin: copies share one
 * Impl, most reads are passed to it, and the life-cycle calls go to the engine's functions with
 * the handle itself. Changing settings is the exception, with its logic written out here. On a
 * registered resource it runs as an operation under the application's mark and stores the
 * differences, while on an unregistered one the values wait in the Impl. Parents and children are
 * handles of the same kind, and the entry points are worked out by climbing from the resource
 * through its parents.
 */
#include "xib/Provision/ApplicationResource.h"

#include "provision/ApplicationOperation.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ApplicationSettings.h"
#include "provision/RegistryRetry.h"
#include "utils/TextLength.h"
#include "xib/Controller/SettingsGeneration.h"
#include "xib/Controller/SettingsProcessor.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Provision/EntryPoint.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/Utils.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceUsageReport.h"
#include "xib/Registry/SettingsViews.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <sstream>

XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::ApplicationResource);

namespace Xib {
namespace Provision {

// Leaves the handle empty: until another handle is assigned to it, whatever goes through impl()
// throws.
ApplicationResource::ApplicationResource() = default;

// Describes a resource that is still to be provisioned: only the package, its configuration and
// the type are filled in, with no registry record.
ApplicationResource::ApplicationResource(const Registry::Package& package,
                                         const Registry::PackageConfiguration& configuration,
                                         const std::string& resourceType, Hosting::Context& context)
    : impl_(Impl::make(context)) {
  impl_->packageRecord = package;
  impl_->packageConfigurationRecord = configuration;
  impl_->resourceTypeValue = resourceType;
}

ApplicationResource::ApplicationResource(const std::shared_ptr<Impl>& impl) : impl_(impl) {}
// Copies point to the same Impl, so settings given through one handle are seen through the other.
ApplicationResource::ApplicationResource(const ApplicationResource& other) = default;
ApplicationResource& ApplicationResource::operator=(const ApplicationResource& other) {
  impl_ = other.impl_;
  return *this;
}

ApplicationResource::~ApplicationResource() {
  // Cached children share this record; once only they and this handle hold it, drop them so
  // the two sides do not keep each other alive.
  if (impl_ && impl_->children &&
      impl_.use_count() <= static_cast<long>(impl_->children->size()) + 1) {
    // With three cached children the count is 4 when this is the last handle outside them (three
    // from the children, one from here), and the cache goes. A second outside handle makes it 5,
    // and the cache stays for that one.
    impl_->children.reset();
  }
}

// Turns an empty handle into an exception instead of a null dereference, so members should reach
// the record through here and not through impl_ directly.
ApplicationResource::Impl& ApplicationResource::impl() const {
  if (!impl_) XIB_THROW("empty application resource handle");
  return *impl_;
}

ApplicationResource ApplicationResource::getApplicationResource(const std::string& uid,
                                                                Hosting::Context& context) {
  ApplicationResource resource(Impl::make(context));
  resource.impl_->resource = context.registry().getResource(uid);
  // isProvisioned returns early only where this flag is false, so a handle looked up here is
  // judged by the application's mark.
  resource.impl_->provisioned = true;
  Util::logger().info() << "getApplicationResource for UUID=" << uid << " get " << resource;
  return resource;
}

// Takes the record as given, without looking it up again by UID: it is as old as the caller's read
// of it.
ApplicationResource ApplicationResource::getApplicationResource(const Registry::Resource& record,
                                                                Hosting::Context& context) {
  ApplicationResource resource(Impl::make(context));
  resource.impl_->resource = record;
  resource.impl_->provisioned = true;
  Util::logger().info() << "getApplicationResource for Registry::Resource UID=" << record.getUID()
                        << " get " << resource;
  return resource;
}

Meta::ServiceInfo ApplicationResource::serviceInfo(const Meta::PackageInfo& package,
                                                   const std::string& resourceType) {
  return findServiceByResourceType(package, resourceType);
}

std::string ApplicationResource::id() const { return impl().id(); }
std::string ApplicationResource::resourceType() const { return impl().resourceType(); }
// No separate base type is kept, so this answers the same as resourceType().
std::string ApplicationResource::resourceBaseType() const { return impl().resourceType(); }
boost::optional<ResourceDescriptor> ApplicationResource::resourceDescriptor() const {
  return boost::none;
}

// Neither argument is used: this overload does the same as provision().
void ApplicationResource::provision(const ResourceConfiguration&,
                                    const boost::optional<std::string>&) {
  provision();
}

void ApplicationResource::configure(const ResourceConfiguration& configuration) {
  configureWithEngine(*this, configuration);
}
void ApplicationResource::configure() { configure(ResourceConfiguration()); }
void ApplicationResource::enable() { enableWithEngine(*this); }
void ApplicationResource::disable() { disableWithEngine(*this); }
// Only the presence of `forcibly` counts, not its text: an empty string forces as much as any
// other, and boost::none does not.
void ApplicationResource::unprovision(const boost::optional<std::string>& forcibly) {
  unprovisionWithEngine(*this, forcibly.is_initialized());
}
void ApplicationResource::unprovision() { unprovisionWithEngine(*this, false); }
void ApplicationResource::unprovisionForcibly() { unprovisionWithEngine(*this, true); }

// A registry row alone does not prove a finished resource, because a new application is inserted
// already carrying its operation's mark. A mark that leaves this resource unfinished therefore
// makes the answer false, whether the process that set it still runs or has ended.
bool ApplicationResource::isProvisioned() const {
  Impl& self = impl();
  if (!self.isRegistered()) return false;
  // Being provisioned through this handle: registered is what the engine asks.
  if (self.provisioned && !*self.provisioned) return true;
  const boost::optional<Registry::OperationMark> unfinished =
      ApplicationOperation::unfinishedFor(self);
  if (!unfinished) return true;
  Util::logger().warning() << "application resource with id " << self.id()
                           << " is not provisioned: " << unfinished->describe()
                           << " has not finished";
  return false;
}
Hosting::Context& ApplicationResource::context() const { return *impl().context; }
Registry::Resource ApplicationResource::applicationResource() const {
  return impl().recordWithLinks();
}
Registry::Application ApplicationResource::application() const {
  return impl().applicationRecord();
}
Registry::Package ApplicationResource::package() const { return impl().package(); }
Registry::PackageConfiguration ApplicationResource::packageConfiguration() const {
  return impl().packageConfiguration();
}
Meta::PackageInfo ApplicationResource::packageInfo() const { return impl().packageInfo(); }
Meta::ServiceInfo ApplicationResource::serviceInfo() const { return impl().serviceInfo(); }

// The handle returned wraps the parent's own Impl, not a copy, so what is changed through it is
// seen by the parent's other handles.
boost::optional<ApplicationResource> ApplicationResource::parentResource() const {
  const std::shared_ptr<Impl> parent = impl().parent();
  if (!parent) return boost::none;
  return ApplicationResource(parent);
}

boost::optional<ApplicationResource> ApplicationResource::parentMasterResource() const {
  return impl().parentMasterResource();
}

ApplicationResource ApplicationResource::rootResource() const { return impl().rootResource(); }

// The held settings are cloned, not handed out: setSettings compares given values with the held
// ones, and a caller's edit to a shared value would make both look equal and go unstored.
Util::SharedMap<std::string, Controller::Setting> ApplicationResource::settings() const {
  return cloneSettings(impl().currentSettings());
}

void ApplicationResource::setSettings(
    const Util::SharedMap<std::string, Controller::Setting>& given, bool validate) {
  Impl& self = impl();
  // Stored settings are what the application's operations (and their scripts) work from: they
  // change under the application's mark, never beside another process's operation (one whose
  // scripts would not see them, or a restore that would end with them in place of the
  // backup's). Joined by a script's own settings within an operation of this process.
  std::unique_ptr<ApplicationOperation> operation;
  bool refresh = false;
  if (self.isRegistered()) {
    // The pointer is declared outside this block so that the mark lasts through validation, store
    // and confirm. An exception below ends the operation as well, through its destructor.
    operation = std::make_unique<ApplicationOperation>(self, "change of settings");
    // The settings this handle holds may have been read before another handle or process
    // stored others: taking the mark reads them again, and the store writes only what the
    // given ones change, never the values held (which would write older values back).
    refresh = operation->outermost();
  }
  SettingsMap settings;
  for (const auto& entry : given) {
    // A setting whose meta names a setting in valueOfSetting is dropped without an error: it is
    // neither checked nor stored.
    if (entry.second.getMeta().valueOfSetting().empty()) settings.insert(entry.first, entry.second);
  }
  // No script environment can carry a NUL byte: stored, such a value would fail every later
  // configure. The registry stores free texts as UTF-8 only: anything else is refused here,
  // before any statement, naming the setting.
  for (const auto& entry : settings) {
    for (unsigned i = 0; i < entry.second.size(); ++i) {
      // A password is stored protected, its bytes kept exactly: only a free text must be
      // UTF-8.
      const bool text =
          entry.second.getMeta().type() != Controller::SettingMeta::SETTING_VALUE_TYPE_PASSWORD;
      // The NUL test holds for passwords too. A password of the single byte 0xFF passes, a free
      // text of that byte is refused as invalid UTF-8, and either one containing a NUL byte is
      // refused.
      const char* wrong = entry.second[i].find('\0') != std::string::npos ? "holds a NUL byte"
                          : text && !Util::isUtf8(entry.second[i]) ? "is not valid UTF-8 text"
                                                                   : nullptr;
      if (wrong != nullptr) {
        // The message names the setting and the reason but leaves out the value, which may be a
        // password.
        XIB_THROW(
            "invalid values passed for settings of application resource; details for "
            "setting with id '" +
            Util::printableText(entry.first) + "': the value " + wrong);
      }
    }
  }
  // Passing false skips only the processor's rules; the NUL and UTF-8 checks above have run in
  // either case.
  if (validate) {
    Registry::RegistrySettingsContext settingsContext(self.registry());
    Controller::SettingsProcessor processor(self.packageInfo(), settingsContext);
    const ResourceSettings view(self);
    Controller::SettingsProcessor::Results results;
    if (self.isRegistered()) {
      processor.validateApplicationResourceSettings(view, settings, results);
    } else {
      // Settings generated from a sequence are held back from the check only. `settings` still has
      // them, so the last loop takes them over with the rest.
      SettingsMap checked;
      for (const auto& entry : settings) {
        if (entry.second.getMeta().generate() != Controller::SettingMeta::GEN_SEQUENCE) {
          checked.insert(entry.first, entry.second);
        }
      }
      // A resource without a parent is the application itself and is checked as such.
      if (self.hasParent()) {
        processor.validateSettingsForApplicationResource(view, checked, results);
      } else {
        processor.validateSettingsForApplication(view, checked, results);
      }
    }
    checkSettingValidationResults(results,
                                  "invalid values passed for settings of application resource");
  }
  // `operation` is set only where the resource was registered at the top, and this branch relies
  // on that when it calls confirm.
  if (self.isRegistered()) {
    const SettingsMap& current = self.currentSettings();
    SettingsMap changes;
    for (const auto& entry : settings) {
      const auto found = current.find(entry.first);
      // With a=1 and b=2 held, giving a=1, b=3 and c=4 puts only b and c into `changes`. A setting
      // that is held but not given does not get in, so leaving one out is no request to remove it.
      if (found == current.end() || !(found->second == entry.second)) {
        changes.insert(entry.first, entry.second.clone());
      }
    }
    self.storeSettings(changes);
    propagateSettings(self, changes, refresh);
    // Comes after the store and the propagation, so that a call which lost the mark on the way
    // throws instead of returning as a success.
    operation->confirm();
  } else {
    SettingsMap& current = self.currentSettings();
    for (const auto& entry : settings) {
      // The old entry is erased first because insert, as on a standard map, is not relied on to
      // replace one. The clone keeps later edits of the caller's setting away from the held one.
      current.erase(entry.first);
      current.insert(entry.first, entry.second.clone());
    }
  }
}

Util::SharedList<ApplicationResource> ApplicationResource::childResources() const {
  return childResources(std::string());
}

// An empty type selects every child; otherwise the type must match exactly. The handles returned
// share the Impl of the loaded children.
Util::SharedList<ApplicationResource> ApplicationResource::childResources(
    const std::string& resourceType) const {
  Util::SharedModifiableList<ApplicationResource> result;
  for (const ApplicationResource& child : impl().loadedChildren()) {
    if (resourceType.empty() || child.resourceType() == resourceType) result.push_back(child);
  }
  return result;
}

ApplicationResource ApplicationResource::newChildResource(const std::string& resourceType) {
  // Calling impl() first makes an empty handle throw here, before impl_ is passed on as the
  // parent.
  ApplicationResource child(Impl::make(*impl().context));
  child.impl_->resourceTypeValue = resourceType;
  child.impl_->setParent(impl_);
  return child;
}

// Gives one entry per value, so a name with the values 80 and 443 appears twice and a name without
// values not at all. A registered resource answers from its record's properties, an unregistered
// one from the settings held so far, or with nothing if there are none.
std::multimap<std::string, std::string> ApplicationResource::properties() const {
  std::multimap<std::string, std::string> result;
  Impl& self = impl();
  if (self.isRegistered()) {
    for (const Registry::Property& property : self.resource->getProperties()) {
      for (unsigned i = 0; i < property.size(); ++i) {
        result.emplace(property.getName(), property.getValue(i));
      }
    }
  } else if (self.settings) {
    for (const auto& entry : *self.settings) {
      for (unsigned i = 0; i < entry.second.size(); ++i)
        result.emplace(entry.first, entry.second[i]);
    }
  }
  return result;
}

namespace {

// The setting `name` of the resource or its nearest ancestor that has it, else the package's
// global one.
boost::optional<Controller::Setting> entryPointSetting(const ApplicationResource& resource,
                                                       const std::string& name) {
  for (boost::optional<ApplicationResource> at = resource; at; at = at->parentResource()) {
    // settings() returns its map by value, so it is kept in a local for as long as `found` points
    // into it.
    const Util::SharedMap<std::string, Controller::Setting> settings = at->settings();
    const auto found = settings.find(name);
    // The nearest setting ends the search even when it is empty: entryPoints then falls back to
    // the parameter's declared value, not to an ancestor's.
    if (found != settings.end()) return found->second;
  }
  Util::SharedModifiableMap<std::string, Controller::Setting> global;
  resource.packageConfiguration().getGlobalSettingsForPackage(resource.package().getFullVersion(),
                                                              global);
  const auto found = global.find(name);
  if (found != global.end()) return found->second;
  return boost::none;
}

}  // namespace

// Each parameter yields the values of the setting it names, or its own declared value when it
// names none, the setting is not found, or the setting has nothing to offer.
Util::SharedList<EntryPoint> ApplicationResource::entryPoints() const {
  Util::SharedModifiableList<EntryPoint> result;
  for (const Meta::EntryPoint& declared : serviceInfo().presentation().entryPoints()) {
    EntryPoint entry(declared);
    std::map<std::string, std::vector<std::string>> values;
    for (const Meta::EntryPointParam& param : declared.params()) {
      // Parameters of the same name share one list and append to it in the order they are
      // declared.
      std::vector<std::string>& gathered = values[param.name()];
      boost::optional<Controller::Setting> setting;
      if (!param.valueOfSetting().empty())
        setting = entryPointSetting(*this, param.valueOfSetting());
      if (!setting) {
        gathered.push_back(param.value());
      } else if (setting->isMultiValue()) {
        // A multi-value setting with the values a and b adds both, and one without values adds the
        // declared default. Empty strings among its values are kept, unlike in the single-value
        // case below.
        if (setting->size() == 0) gathered.push_back(param.value());
        for (unsigned i = 0; i < setting->size(); ++i) gathered.push_back((*setting)[i]);
      } else {
        // The size is tested before the first value is read. An empty first value counts as unset,
        // so the declared default takes its place.
        const bool first = setting->size() > 0 && !(*setting)[0].empty();
        gathered.push_back(first ? (*setting)[0] : param.value());
      }
    }
    // Runs after all parameters are gathered, since each name is handed over once with its whole
    // list.
    for (const auto& named : values) entry.updateVariableValues(named.first, named.second);
    result.push_back(entry);
  }
  return result;
}

// Uses the same stream output that the getApplicationResource log lines show.
std::string ApplicationResource::description() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

}  // namespace Provision
}  // namespace Xib
