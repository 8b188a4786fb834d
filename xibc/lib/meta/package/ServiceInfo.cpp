/*
 * Turns the service elements of a descriptor into handles that answer for their types, settings,
 * scripts, URL mappings and child services. createServiceInfo picks a body by descriptor version;
 * the common base holds the lazy lists and calls the version's loaders to fill them. Scripts and
 * mappings are stored once with their keys, and the handles select from them on each call. A
 * handle pairs a shared body with its package, because links to parents are kept in the package:
 * childServices() records them and parent() looks them up.
 */
#include "meta/package/PackageInfoImp.h"
#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/WebspaceRequirementInfo.h"

#include <algorithm>

namespace Xib {
namespace Meta {
namespace {
const std::string kService = "service";
const std::string kId = "id";
const std::string kClass = "class";
const std::string kSingular = "singular";
const std::string kPresentation = "presentation";
const std::string kRequirements = "requirements";
const std::string kChoice = "choice";
const std::string kVersion12 = "1.2";
const std::string kType10 = "xib::xib10::";
const std::string kTypeClass = "xib::xib1x::class::";
const std::string kType11 = "xib::xib11::";
const std::string kType12 = "xib::xib12::";
const std::string kTypeSeparator = "::";
const std::string kResources = "resources";
const std::string kResource = "resource";
const std::string kProvision = "provision";
const std::string kWhenChosen = "when-chosen";
const std::string kRequirementsId = "requirements-id";
const std::string kUrlMapping = "url-mapping";
const std::string kMapping = "mapping";
const std::string kSettings = "settings";
const std::string kSetting = "setting";
const std::string kGroup = "group";
const std::string kGlobal = "global";
const std::string kConfigurationScriptLanguage = "configuration-script-language";
const std::string kConfigurationScript = "configuration-script";
const std::string kBackupScript = "backup-script";
const std::string kVerifyScript = "verify-script";
const std::string kResourceScript = "resource-script";
const std::string kLicenseScript = "license-script";
// Key of the entries that stand outside a "when-chosen" element; selectByKeys falls back to it.
const std::string kAlways;

using KeyedMappings = Util::SharedModifiableList<std::pair<std::string, URLMappingInfo>>;
using KeyedScripts = Util::SharedModifiableList<std::pair<std::string, ScriptInfo>>;

// The entries stored under each of `keys`, in the keys' order (a key given twice gives its
// entries twice); the entries under the empty key when that selects nothing.
template <typename T>
Util::SharedList<T> selectByKeys(const Util::SharedList<std::pair<std::string, T>>& all,
                                 const std::list<std::string>& keys) {
  Util::SharedModifiableList<T> selected;
  // The outer loop runs over the keys, so their order wins over reading order: with entries a1,
  // b1, a2 and keys b, a the result is b1, a1, a2.
  for (const std::string& key : keys) {
    for (const auto& entry : all) {
      if (entry.first == key) selected.push_back(entry.second);
    }
  }
  // The unconditional entries are an alternative, not an addition: a single match above hides
  // them. An empty key list matches nothing and so ends up here too.
  if (selected.empty()) {
    for (const auto& entry : all) {
      if (entry.first == kAlways) selected.push_back(entry.second);
    }
  }
  return selected;
}

// Compares with fixed characters, so the result does not depend on the locale, and negative char
// values, as in UTF-8 text, are fine; std::isspace must not be given those.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Narrows a half-open range from both sides. For " a b " begin stops at 1 and end at 4, giving "a
// b" with its inner blank kept. In a text of blanks begin reaches end, and the result is empty.
std::string trim(const std::string& text) {
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Later children of the same name are ignored. Null means that the section is absent, which the
// callers here treat as having nothing to read, so check the result before use.
xmlNode* firstChild(xmlNode* parent, const std::string& name) {
  for (xmlNode* child : Controller::getChildElements(parent, name)) return child;
  return nullptr;
}
}  // namespace

// "a, b,,a" is cut into "a", "b", "" and "a" and gives a, b. The order matters because the first
// class becomes the service's main class and part of its resource type.
std::vector<std::string> splitServiceClasses(const std::string& text) {
  std::vector<std::string> classes;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = text.find(',', start);
    const std::string piece =
        trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty() && std::find(classes.begin(), classes.end(), piece) == classes.end()) {
      classes.push_back(piece);
    }
    // Tested after the piece is handled, so the text behind the last comma, or a text without
    // commas, is still taken. An empty text yields one empty piece, which is dropped.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return classes;
}

// The presentation is first read from the service element itself; the 1.1 form may replace it. Do
// not ask for counters, scripts, mappings or settings here: their loaders are pure virtual until
// the derived object exists, and id is not set yet.
ServiceInfo::ServiceInfoImp::ServiceInfoImp(const Controller::MetadataHelper& metadata,
                                            xmlNode* node)
    : CommonImpBase(metadata, node),
      presentation(new ServicePresentationInfo(createServicePresentationInfo(metadata, node))),
      license(new LicenseInfo(metadata.createLicenseInfo(node))) {}

ServiceInfo::ServiceInfoImp::~ServiceInfoImp() {}

Util::SharedList<RequirementInfo> ServiceInfo::ServiceInfoImp::requirements() {
  return requirements_.get([this](Util::SharedModifiableList<RequirementInfo>& list) {
    xmlNode* requirements = firstChild(node, kRequirements);
    if (!requirements) return;
    // Choices are gathered first, so they precede whatever readRequirements appends, even if the
    // document mixes them.
    for (xmlNode* choice : Controller::getChildElements(requirements, kChoice)) {
      list.push_back(metadata.createRequirementChoice(choice));
    }
    readRequirements(metadata, requirements, list);
  });
}

Util::SharedList<ServiceInfoHolder> ServiceInfo::ServiceInfoImp::children() {
  // The child bodies are made in one fill and then kept, so a child has the same address on later
  // calls. identity() and the package's parent links rely on that.
  return children_.get([this](Util::SharedModifiableList<ServiceInfoHolder>& list) {
    for (xmlNode* child : Controller::getChildElements(node, kService)) {
      list.push_back(ServiceInfoHolder{createServiceInfo(metadata, child)});
    }
  });
}

Util::SharedList<Counter> ServiceInfo::ServiceInfoImp::counters() {
  return counters_.get([this](Util::SharedModifiableList<Counter>& list) { loadCounters(list); });
}

Util::SharedList<std::pair<std::string, URLMappingInfo>>
ServiceInfo::ServiceInfoImp::urlMappings() {
  return urlMappings_.get([this](KeyedMappings& list) { loadURLMappings(list); });
}

Util::SharedList<std::pair<std::string, ScriptInfo>> ServiceInfo::ServiceInfoImp::scripts() {
  return scripts_.get([this](KeyedScripts& list) { loadScripts(list); });
}

xmlNode* ServiceInfo::ServiceInfoImp::settingsElement() const {
  return firstChild(node, kSettings);
}

Util::SharedList<SettingGroup> ServiceInfo::ServiceInfoImp::settingGroups() {
  return groups_.get([this](Util::SharedModifiableList<SettingGroup>& list) {
    xmlNode* settings = settingsElement();
    if (!settings) return;
    // Unlike the package's global groups, a service keeps its groups without settings.
    for (xmlNode* group : Controller::getChildElements(settings, kGroup)) {
      // Runs on first use, after the derived constructor has set id, so the groups are created
      // with the final service id.
      list.push_back(metadata.createSettingGroup(group, id, false));
    }
  });
}

const SettingMaps& ServiceInfo::ServiceInfoImp::settings() {
  // One fill produces both maps, so the direct and the recursive view of a service come from the
  // same reading.
  return settings_.get([this] { return loadSettingMeta(); });
}

template <typename Take>
SettingMaps ServiceInfo::ServiceInfoImp::readSettings(Take&& take) {
  Util::SharedModifiableMap<std::string, Controller::SettingMeta> direct;
  Util::SharedModifiableMap<std::string, Controller::SettingMeta> all;
  // Without a settings element both maps stay empty.
  if (xmlNode* settings = settingsElement()) {
    for (xmlNode* element : Controller::getChildElements(settings, kSetting)) {
      // A refused setting is left out of both maps, not just the direct one.
      if (!take(element)) continue;
      Controller::SettingMeta meta = metadata.createSettingMeta(element, id, false);
      direct.insert(meta.id(), meta);
      all.insert(meta.id(), meta);
    }
    // Group settings go into the full map without passing through `take`: direct settings a and b
    // and a group holding c give {a, b} and {a, b, c}. This fills the group list while the
    // settings are still being filled, so creating a group must not call settings() on this body.
    for (const SettingGroup& group : settingGroups()) {
      for (const auto& entry : group.settingSetMetaRecursive()) all.insert(entry);
    }
  }
  return SettingMaps{direct, all};
}

// Settings marked global belong to the package (PackageInfo::globalSettingsMeta).
SettingMaps ServiceInfoImp100::loadSettingMeta() {
  return readSettings([](xmlNode* setting) {
    // The comparison is exact: a value other than TRUE_TEXT leaves the setting with the service.
    return Controller::MetadataHelper::nodeattr(setting, kGlobal, false) !=
           Controller::MetadataHelper::TRUE_TEXT;
  });
}

// From 1.1 on the package's global settings have an element of their own, so there is nothing to
// filter out here.
SettingMaps ServiceInfoImp110::loadSettingMeta() {
  return readSettings([](xmlNode*) { return true; });
}

// A 1.0 descriptor names its script languages only; each stands for a configuration script.
void ServiceInfoImp100::loadScripts(KeyedScripts& list) {
  for (xmlNode* language : Controller::getChildElements(node, kConfigurationScriptLanguage)) {
    list.push_back(std::make_pair(kAlways, metadata.createConfigurationScriptInfo(language)));
  }
}

void ServiceInfoImp110::loadScripts(KeyedScripts& list) {
  xmlNode* provision = firstChild(node, kProvision);
  if (!provision) return;
  using Creator = ScriptInfo (Controller::MetadataHelper::*)(xmlNode*) const;
  // The order of this table is the order of the results within one element: configuration scripts
  // come before backup scripts wherever they stand in the document. A new kind of script needs its
  // name and its creator here. The names are held by address, so they must be objects that last as
  // long as the static table.
  static const std::pair<const std::string*, Creator> kKinds[] = {
      {&kConfigurationScript, &Controller::MetadataHelper::createConfigurationScriptInfo},
      {&kBackupScript, &Controller::MetadataHelper::createBackupScriptInfo},
      {&kVerifyScript, &Controller::MetadataHelper::createVerifyScriptInfo},
      {&kResourceScript, &Controller::MetadataHelper::createResourceScriptInfo},
      {&kLicenseScript, &Controller::MetadataHelper::createLicenseScriptInfo},
  };
  auto read = [this, &list](xmlNode* element, const std::string& key) {
    for (const auto& kind : kKinds) {
      for (xmlNode* script : Controller::getChildElements(element, *kind.first)) {
        list.push_back(std::make_pair(key, (metadata.*kind.second)(script)));
      }
    }
  };
  // Two "when-chosen" elements with the same requirement id are both stored under that key, and
  // both are selected by it.
  for (xmlNode* whenChosen : Controller::getChildElements(provision, kWhenChosen)) {
    read(whenChosen, Controller::MetadataHelper::nodeattr(whenChosen, kRequirementsId, true));
  }
  // Adds the scripts that stand directly in the provision. If "when-chosen" for id r holds a
  // backup script and the provision itself a configuration script, key r selects the backup script
  // alone, while an unknown key selects the configuration script.
  read(provision, kAlways);
}

// A 1.0 service has no counters.
void ServiceInfoImp100::loadCounters(Util::SharedModifiableList<Counter>&) {}

// The root itself stands for the one URL mapping when it holds mappings.
void ServiceInfoImp100::loadURLMappings(KeyedMappings& list) {
  // At most one entry is stored, however many mappings there are, since the root is passed on as a
  // whole. Without mappings the list stays empty, and so does the result for whatever keys are
  // asked.
  if (!Controller::getChildElements(node, kMapping).empty()) {
    list.push_back(std::make_pair(kAlways, createURLMappingInfo(metadata, node)));
  }
}

void ServiceInfoImp110::loadCounters(Util::SharedModifiableList<Counter>& list) {
  // A service without a resources element simply has no counters; of several such elements the
  // first is read.
  if (xmlNode* resources = firstChild(node, kResources)) {
    for (xmlNode* resource : Controller::getChildElements(resources, kResource)) {
      list.push_back(createCounter(metadata, resource));
    }
  }
}

void ServiceInfoImp110::loadURLMappings(KeyedMappings& list) {
  xmlNode* provision = firstChild(node, kProvision);
  if (!provision) return;
  auto read = [this, &list](xmlNode* element, const std::string& key) {
    for (xmlNode* urlMapping : Controller::getChildElements(element, kUrlMapping)) {
      list.push_back(std::make_pair(key, createURLMappingInfo(metadata, urlMapping)));
    }
  };
  // Same scheme as for scripts: conditional mappings under their requirement id first, then the
  // provision's own under kAlways, so that selectByKeys works on both lists alike.
  for (xmlNode* whenChosen : Controller::getChildElements(provision, kWhenChosen)) {
    read(whenChosen, Controller::MetadataHelper::nodeattr(whenChosen, kRequirementsId, true));
  }
  read(provision, kAlways);
}

ServiceInfoImp100::ServiceInfoImp100(const Controller::MetadataHelper& metadata, xmlNode* root)
    : ServiceInfoImp(metadata, root) {
  // id, the classes and singular keep their defaults in this form, so settings and groups are
  // created with an empty service id. An application named app gets the type "xib::xib10::app".
  resourceType = kType10 + metadata.getApplicationName();
}

ServiceInfoImp110::ServiceInfoImp110(const Controller::MetadataHelper& metadata, xmlNode* service)
    : ServiceInfoImp(metadata, service) {
  id = Controller::MetadataHelper::nodeattr(service, kId, true);
  serviceClasses =
      splitServiceClasses(trim(Controller::MetadataHelper::nodeattr(service, kClass, false)));
  // A class takes precedence over the version, so this form is used for 1.2 as well. Class "a, b"
  // with id x gives serviceClass a and the type "xib::xib1x::class::a::x"; b appears in
  // serviceClasses but not in the type.
  if (!serviceClasses.empty()) {
    serviceClass = serviceClasses.front();
    resourceType = kTypeClass + serviceClass + kTypeSeparator + id;
  } else if (metadata.getXibVersion() == kVersion12) {
    // Here the application's UID takes the place of its name, so the type does not depend on the
    // name.
    resourceType = kType12 + metadata.getApplicationUID() + kTypeSeparator + id;
  } else {
    // Reached by a service without classes in whatever version is not 1.2. Application app and id
    // x give "xib::xib11::app::x".
    resourceType = kType11 + metadata.getApplicationName() + kTypeSeparator + id;
  }
  // Replaces the presentation that the base constructor read from the service element; without
  // this child that one remains, so the pointer is not null in either case.
  if (xmlNode* presentationElement = firstChild(service, kPresentation)) {
    *presentation = createServicePresentationInfo(metadata, presentationElement);
  }
  singular = Controller::MetadataHelper::nodeattr(service, kSingular, false) ==
             Controller::MetadataHelper::TRUE_TEXT;
}

std::shared_ptr<ServiceInfo::ServiceInfoImp> createServiceInfo(
    const Controller::MetadataHelper& metadata, xmlNode* node) {
  // children() comes back here with the same metadata, so the services of one descriptor share one
  // form at every depth.
  if (metadata.getXibVersionAsInt() == 10000) {
    return std::make_shared<ServiceInfoImp100>(metadata, node);
  }
  return std::make_shared<ServiceInfoImp110>(metadata, node);
}

// The body does not know its package, so the handle carries both; without the package neither
// childServices() nor parent() could reach the parent links.
ServiceInfo::ServiceInfo(const std::shared_ptr<ServiceInfoImp>& imp, const PackageInfo& package)
    : imp_(imp), package_(package) {}
ServiceInfo::ServiceInfo(const ServiceInfo& other) = default;
ServiceInfo& ServiceInfo::operator=(const ServiceInfo& other) = default;
ServiceInfo::~ServiceInfo() {}

const std::string& ServiceInfo::id() const { return imp_->id; }
const std::string& ServiceInfo::serviceClass() const { return imp_->serviceClass; }
std::vector<std::string> ServiceInfo::serviceClasses() const { return imp_->serviceClasses; }
const std::string& ServiceInfo::resourceType() const { return imp_->resourceType; }
bool ServiceInfo::singular() const { return imp_->singular; }
// The address of the shared body: equal for copies of a handle and for handles from repeated
// childServices() calls, and meaningful only while that body exists.
const void* ServiceInfo::identity() const { return imp_.get(); }
PackageInfo ServiceInfo::package() const { return package_; }
ServicePresentationInfo ServiceInfo::presentation() const { return *imp_->presentation; }
Util::SharedList<RequirementInfo> ServiceInfo::requirements() const { return imp_->requirements(); }

Util::SharedList<Counter> ServiceInfo::counters() const { return imp_->counters(); }

LicenseInfo ServiceInfo::license() const { return *imp_->license; }
Util::SharedList<SettingGroup> ServiceInfo::settingGroups() const { return imp_->settingGroups(); }
Util::SharedMap<std::string, Controller::SettingMeta> ServiceInfo::settingSetMeta() const {
  return imp_->settings().direct;
}
Util::SharedMap<std::string, Controller::SettingMeta> ServiceInfo::settingSetMetaRecursive() const {
  return imp_->settings().all;
}

// The keys affect the selection alone; the stored list is the same for all calls, so asking with
// other keys does not read the XML again.
Util::SharedList<ScriptInfo> ServiceInfo::scripts(const std::list<std::string>& keys) const {
  return selectByKeys(imp_->scripts(), keys);
}

Util::SharedList<URLMappingInfo> ServiceInfo::URLMapping(const std::list<std::string>& keys) const {
  return selectByKeys(imp_->urlMappings(), keys);
}

RequirementInfo ServiceInfo::URLMappingAsRequirement(const std::list<std::string>& keys) const {
  // Built anew on each call, because it depends on the mappings the keys select, including the
  // fallback to the unconditional ones.
  return imp_->metadata.createWebspaceRequirementInfo(imp_->node, URLMapping(keys));
}

Util::SharedList<ServiceInfo> ServiceInfo::childServices() const {
  Util::SharedModifiableList<ServiceInfo> list;
  for (const ServiceInfoHolder& child : imp_->children()) {
    // The link has to be recorded before the child's handle is given out, or parent() on it could
    // find nothing. Repeating this on later calls is harmless, since an existing link is kept. The
    // key is a bare address; it stays valid because the recorded parent holds the child in its own
    // list.
    package_.imp().recordParent(child.imp.get(), imp_);
    list.push_back(ServiceInfo(child.imp, package_));
  }
  return list;
}

boost::optional<ServiceInfo> ServiceInfo::parent() const {
  // Depends on the link that childServices() records. A body without one, such as a service at the
  // top of the package, gives none.
  std::shared_ptr<ServiceInfoImp> parent = package_.imp().parentOf(imp_.get());
  if (!parent) return boost::none;
  return ServiceInfo(parent, package_);
}

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::ServiceInfo);
