/*
 * Builds the model of a package from its descriptor text and serves it through the PackageInfo
 * handle. The text constructor parses the XML, and PackageInfoImp then reads the plain fields,
 * presentation, vendor, packager, services and delivery, throwing if the package breaks a basic
 * rule. Updates, requirements and global settings are filled in by later calls that work from the
 * stored node. Many steps depend on specVersionAsInt, where 10000 means format 1.0, whose root
 * element also serves as the single service. Copies of a handle share one implementation, so data
 * reached through them is common to all.
 */
#include "meta/package/PackageInfoImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kId = "id";
const std::string kName = "name";
const std::string kVersion = "version";
const std::string kRelease = "release";
const std::string kHomepage = "homepage";
const std::string kPackaged = "packaged";
const std::string kPresentation = "presentation";
const std::string kService = "service";
const std::string kMasterPackage = "master-package";
const std::string kPackage = "package";
const std::string kMatch = "match";
const std::string kVendor = "vendor";
const std::string kPackager = "packager";
const std::string kPatch = "patch";
const std::string kUpgrade = "upgrade";
const std::string kContent = "content";
const std::string kSettings = "settings";
const std::string kGlobalSettings = "global-settings";
const std::string kSetting = "setting";
const std::string kGroup = "group";
const std::string kGlobal = "global";
// updates() goes through these names in this order, so it also sets the order of the resulting
// list.
const std::string kLegacyUpdates[] = {"patchable-from", "upgradable-from", "upgrades", "patches"};
const std::string kNoService =
    "An Xib package shall contain at least one service (or emulated one for Xib 1.0 packages)";
const std::string kSeveralDeliveries =
    "An Xib package shall contain at most one content delivery tag.";

// The text of the first child `name` of the standard's namespace.
std::string standardChildText(xmlNode* root, const std::string& name) {
  for (xmlNode* child : Controller::getChildElementsNS(root, name, standardNS)) {
    return Controller::MetadataHelper::nodetext(child);
  }
  // A missing element gives the same empty string as one without text, so callers cannot tell the
  // two apart.
  return std::string();
}

// Returns null when there is no such child, which callers must check. Further children of the same
// name are ignored.
xmlNode* firstChild(xmlNode* parent, const std::string& name) {
  for (xmlNode* child : Controller::getChildElements(parent, name)) return child;
  return nullptr;
}
}  // namespace

PackageInfo::PackageInfoImp::PackageInfoImp(const Controller::MetadataHelper& metadata,
                                            xmlNode* root)
    : CommonImpBase(metadata, root),
      id(standardChildText(root, kId)),
      name(standardChildText(root, kName)),
      version(standardChildText(root, kVersion)),
      release(standardChildText(root, kRelease)),
      homepage(standardChildText(root, kHomepage)),
      specVersion(metadata.getXibVersion()),
      specVersionAsInt(metadata.getXibVersionAsInt()),
      packageDate(Controller::MetadataHelper::nodeattr(root, kPackaged, false)) {
  // Formats before 10100 keep the presentation data directly under the root. Later ones have an
  // element for it, and if that is absent an empty presentation is stored, so the pointer is set
  // in every case and presentation() can dereference it unchecked.
  if (specVersionAsInt < 10100) {
    presentation.reset(new PresentationInfo(createPresentationInfo(metadata, root)));
  } else if (xmlNode* element = firstChild(root, kPresentation)) {
    presentation.reset(new PresentationInfo(createPresentationInfo(metadata, element)));
  } else {
    presentation.reset(new PresentationInfo(createEmptyPresentationInfo()));
  }
  vendor.reset(new VendorInfo(createVendorInfo(metadata, root, kVendor)));
  packager.reset(new VendorInfo(createVendorInfo(metadata, root, kPackager)));
  // A 1.0 package has no service elements to look for: the root is read as its one service. No
  // master package is read for it, so masterId and masterMatch keep their initial values.
  if (specVersionAsInt == 10000) {
    services.push_back(ServiceInfoHolder{createServiceInfo(metadata, root)});
  } else {
    for (xmlNode* service : Controller::getChildElements(root, kService)) {
      services.push_back(ServiceInfoHolder{createServiceInfo(metadata, service)});
    }
    if (xmlNode* master = firstChild(root, kMasterPackage)) {
      if (xmlNode* package = firstChild(master, kPackage)) {
        masterId = Controller::MetadataHelper::nodeattr(package, kId, true);
        masterMatch = Controller::MetadataHelper::nodeattr(package, kMatch, false);
      }
    }
  }
  // A 1.0 package has one service by now, so this concerns the other formats. rootService() relies
  // on it when it takes the front of the list.
  if (services.empty()) XIB_THROW(kNoService);
  const Util::SharedList<xmlNode*> contents = Controller::getChildElements(root, kContent);
  if (contents.size() > 1) XIB_THROW(kSeveralDeliveries);
  // Having no content element is allowed and leaves delivery unset, which deliveryType() passes on
  // as an empty optional.
  if (!contents.empty()) delivery = metadata.createContentDeliveryInfo(*contents.begin());
}

PackageInfo::PackageInfoImp::~PackageInfoImp() {}

Util::SharedList<RequirementInfo> PackageInfo::PackageInfoImp::requirements(
    const PackageInfo& self) {
  return requirements_.get([&self](Util::SharedModifiableList<RequirementInfo>& list) {
    // The package handle is passed in because services are handed out through it. Their
    // requirements are joined in service order, and one that occurs in two services is listed
    // twice.
    for (const ServiceInfo& service : self.services()) {
      for (const RequirementInfo& requirement : service.requirements()) list.push_back(requirement);
    }
  });
}

Util::SharedList<UpdateInfo> PackageInfo::PackageInfoImp::updates() {
  return updates_.get([this](Util::SharedModifiableList<UpdateInfo>& list) {
    // Format 1.0 has four element names for updates, and the list is grouped by name and not by
    // position in the document.
    if (specVersionAsInt == 10000) {
      for (const std::string& name : kLegacyUpdates) {
        for (xmlNode* element : Controller::getChildElements(node, name)) {
          list.push_back(createLegacyUpdateInfo(element));
        }
      }
      return;
    }
    // All patches come before all upgrades, even if the document mixes them.
    for (xmlNode* element : Controller::getChildElements(node, kPatch)) {
      list.push_back(createPatchInfo(element));
    }
    for (xmlNode* element : Controller::getChildElements(node, kUpgrade)) {
      list.push_back(createUpgradeInfo(element));
    }
  });
}

xmlNode* PackageInfo::PackageInfoImp::globalSettingsElement() const {
  // Format 1.0 has one settings element for global and service settings alike. The result is null
  // when the package has no such element.
  return firstChild(node, specVersionAsInt == 10000 ? kSettings : kGlobalSettings);
}

Util::SharedList<SettingGroup> PackageInfo::PackageInfoImp::globalSettingGroups() {
  return globalGroups_.get([this](Util::SharedModifiableList<SettingGroup>& list) {
    xmlNode* settings = globalSettingsElement();
    if (!settings) return;
    for (xmlNode* element : Controller::getChildElements(settings, kGroup)) {
      SettingGroup group = metadata.createSettingGroup(element, id, true);
      // A group with no setting at any depth is left out, so callers never get an empty one from
      // here.
      if (!group.settingSetMetaRecursive().empty()) list.push_back(group);
    }
  });
}

const SettingMaps& PackageInfo::PackageInfoImp::globalSettings() {
  // Both maps are built in one pass and kept together. With setting A directly in the element and
  // B inside a group, direct holds A, while all holds A and B.
  return globalSettings_.get([this] {
    Util::SharedModifiableMap<std::string, Controller::SettingMeta> direct;
    Util::SharedModifiableMap<std::string, Controller::SettingMeta> all;
    if (xmlNode* settings = globalSettingsElement()) {
      for (xmlNode* element : Controller::getChildElements(settings, kSetting)) {
        // A 1.0 "settings" element holds the service's settings too.
        if (specVersionAsInt == 10000 &&
            Controller::MetadataHelper::nodeattr(element, kGlobal, false) !=
                Controller::MetadataHelper::TRUE_TEXT) {
          continue;
        }
        Controller::SettingMeta meta = metadata.createSettingMeta(element, id, true);
        direct.insert(meta.id(), meta);
        all.insert(meta.id(), meta);
      }
    }
    // The settings depend on the groups. The filler of the groups must not call globalSettings()
    // in turn, or the two would call each other.
    for (const SettingGroup& group : globalSettingGroups()) {
      for (const auto& entry : group.settingSetMetaRecursive()) all.insert(entry);
    }
    return SettingMaps{direct, all};
  });
}

void PackageInfo::PackageInfoImp::recordParent(
    const void* child, const std::shared_ptr<ServiceInfo::ServiceInfoImp>& parent) {
  korvel::MutexLock lock(parentsMutex_);
  // emplace does not overwrite, so the first parent recorded for a child stays. The child's
  // address serves purely as a key and is never dereferenced.
  parents_.emplace(child, parent);
}

std::shared_ptr<ServiceInfo::ServiceInfoImp> PackageInfo::PackageInfoImp::parentOf(
    const void* child) const {
  // The same lock as in recordParent, since a lookup must not run while the map is changing. The
  // pointer is copied before the lock is released, and a child without a recorded parent gives
  // null.
  korvel::MutexLock lock(parentsMutex_);
  auto found = parents_.find(child);
  return found == parents_.end() ? nullptr : found->second;
}

PackageInfo::PackageInfo(const std::string& text) {
  Controller::MetadataHelper metadata(text);
  // If the implementation throws, for instance because there is no service, the exception leaves
  // this constructor and no half-built package exists.
  imp_ = std::make_shared<PackageInfoImp>(metadata, metadata.getRootNode());
}
// Makes a further handle to an existing implementation without parsing anything again.
PackageInfo::PackageInfo(std::shared_ptr<PackageInfoImp> imp) : imp_(std::move(imp)) {}
PackageInfo::PackageInfo(const PackageInfo& other) = default;
PackageInfo& PackageInfo::operator=(const PackageInfo& other) = default;
PackageInfo::~PackageInfo() {}

const std::string& PackageInfo::id() const { return imp_->id; }
const std::string& PackageInfo::name() const { return imp_->name; }
const std::string& PackageInfo::version() const { return imp_->version; }
const std::string& PackageInfo::release() const { return imp_->release; }
const std::string& PackageInfo::homepage() const { return imp_->homepage; }
const std::string& PackageInfo::packageDate() const { return imp_->packageDate; }
const std::string& PackageInfo::specVersion() const { return imp_->specVersion; }
int PackageInfo::specVersionAsInt() const { return imp_->specVersionAsInt; }
const std::string& PackageInfo::masterId() const { return imp_->masterId; }
const std::string& PackageInfo::masterMatch() const { return imp_->masterMatch; }
Util::SharedList<AspectInfo> PackageInfo::aspects() const { return imp_->metadata.aspects(); }
// Presentation, vendor and packager are dereferenced without a check, because the constructor sets
// all three.
PresentationInfo PackageInfo::presentation() const { return *imp_->presentation; }
boost::optional<ContentDeliveryInfo> PackageInfo::deliveryType() const { return imp_->delivery; }
VendorInfo PackageInfo::vendor() const { return *imp_->vendor; }
VendorInfo PackageInfo::packager() const { return *imp_->packager; }
Util::SharedList<UpdateInfo> PackageInfo::updates() const { return imp_->updates(); }

Util::SharedList<ServiceInfo> PackageInfo::services() const {
  // The list and its handles are new on each call, but they wrap the stored implementations, so
  // results of separate calls share the same service data. Child services are not included.
  Util::SharedModifiableList<ServiceInfo> list;
  for (const ServiceInfoHolder& holder : imp_->services)
    list.push_back(ServiceInfo(holder.imp, *this));
  return list;
}

namespace {
void appendRecursive(const ServiceInfo& service, Util::SharedModifiableList<ServiceInfo>& list) {
  // A service comes before its children: if A has children B and D, and B has child C, the list is
  // A, B, C, D.
  list.push_back(service);
  for (const ServiceInfo& child : service.childServices()) appendRecursive(child, list);
}
}  // namespace

Util::SharedList<ServiceInfo> PackageInfo::servicesRecursive() const {
  Util::SharedModifiableList<ServiceInfo> list;
  for (const ServiceInfo& service : services()) appendRecursive(service, list);
  return list;
}

ServiceInfo PackageInfo::rootService() const {
  // The first service in the stored list; for format 1.0 this is the one read from the root
  // element.
  return ServiceInfo(imp_->services.front().imp, *this);
}

Util::SharedList<RequirementInfo> PackageInfo::requirements() const {
  return imp_->requirements(*this);
}

Util::SharedList<SettingGroup> PackageInfo::globalSettingGroups() const {
  return imp_->globalSettingGroups();
}
Util::SharedMap<std::string, Controller::SettingMeta> PackageInfo::globalSettingsMeta() const {
  // Just the settings placed directly in the settings element; those inside groups are found
  // through globalSettingsMetaRecursive().
  return imp_->globalSettings().direct;
}
Util::SharedMap<std::string, Controller::SettingMeta> PackageInfo::globalSettingsMetaRecursive()
    const {
  return imp_->globalSettings().all;
}

}  // namespace Meta
}  // namespace Xib
