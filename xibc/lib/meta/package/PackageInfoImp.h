// Bodies of the package, its services and their presentations, and their creators.
//
// Everything but the lazily read lists is set while a body is constructed and never changes;
// the lists are LazyLists, and the package's parent links have a lock of their own.
#pragma once

#include "meta/document/CommonImpBase.h"
#include "meta/document/LazyFill.h"
#include "meta/document/LocalizedText.h"
#include "meta/package/ServiceRecordsImp.h"
#include "platform/Mutex.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/ChangeLogEntry.h"
#include "xib/Meta/ContentDeliveryInfo.h"
#include "xib/Meta/LicenseInfo.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/PresentationInfo.h"
#include "xib/Meta/ScreenshotInfo.h"
#include "xib/Meta/ScriptInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Meta/ServicePresentationInfo.h"
#include "xib/Meta/SettingGroup.h"

#include <boost/optional.hpp>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Xib {
namespace Meta {

class PresentationInfo::PresentationInfoImp {
 public:
  virtual ~PresentationInfoImp();
  virtual const std::string& summary(const std::string& language) = 0;
  virtual const std::string& description(const std::string& language) = 0;
  virtual const std::string& icon() = 0;
  virtual Util::SharedList<std::string> categories() = 0;
  virtual Util::SharedList<std::string> languages() = 0;
  virtual Util::SharedList<ScreenshotInfo> screenshot() = 0;
  virtual Util::SharedList<ChangeLogEntry> changeLog() = 0;
};

class EmptyPresentationInfoImp : public PresentationInfo::PresentationInfoImp {
 public:
  const std::string& summary(const std::string& language) override;
  const std::string& description(const std::string& language) override;
  const std::string& icon() override;
  Util::SharedList<std::string> categories() override;
  Util::SharedList<std::string> languages() override;
  Util::SharedList<ScreenshotInfo> screenshot() override;
  Util::SharedList<ChangeLogEntry> changeLog() override;
};

class RealPresentationInfoImp : public CommonImpBase, public PresentationInfo::PresentationInfoImp {
 public:
  RealPresentationInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node);
  const std::string& summary(const std::string& language) override;
  const std::string& description(const std::string& language) override;
  const std::string& icon() override;
  Util::SharedList<std::string> categories() override;
  Util::SharedList<std::string> languages() override;
  Util::SharedList<ScreenshotInfo> screenshot() override;
  Util::SharedList<ChangeLogEntry> changeLog() override;

 private:
  LocalizedText summary_;
  LocalizedText description_;
  std::string icon_;
  LazyList<ScreenshotInfo> screenshots_;
  LazyList<ChangeLogEntry> changeLog_;
  LazyList<std::string> categories_;
  LazyList<std::string> languages_;
};

class ServicePresentationInfo::ServicePresentationInfoImp : public CommonImpBase {
 public:
  ServicePresentationInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node);
  virtual ~ServicePresentationInfoImp();
  virtual const std::string& name(const std::string& language);
  virtual const std::string& summary(const std::string& language);
  virtual const std::string& icon();
  virtual Util::SharedList<InfoLink> infoLinks(const std::string& language);
  Util::SharedList<EntryPoint> entryPoints();

 protected:
  LocalizedText name_;
  LocalizedText summary_;
  std::string icon_;

 private:
  LazyList<EntryPoint> entryPoints_;
};

class ServicePresentationInfoRealImp : public ServicePresentationInfo::ServicePresentationInfoImp {
 public:
  ServicePresentationInfoRealImp(const Controller::MetadataHelper& metadata, xmlNode* node);
  Util::SharedList<InfoLink> infoLinks(const std::string& language) override;

 private:
  korvel::Mutex linksMutex_;
  // By language; "" holds the default links.
  std::map<std::string, Util::SharedModifiableList<InfoLink>> links_ KORVEL_GUARDED_BY(linksMutex_);
  bool linksLoaded_ KORVEL_GUARDED_BY(linksMutex_) = false;
};

// The direct settings of a service or of the package's global settings, and those together
// with the settings of every group, by id; read together, published together.
struct SettingMaps {
  Util::SharedMap<std::string, Controller::SettingMeta> direct;
  Util::SharedMap<std::string, Controller::SettingMeta> all;
};

class XIB_NO_EXPORT ServiceInfo::ServiceInfoImp : public CommonImpBase {
 public:
  ServiceInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node);
  virtual ~ServiceInfoImp();

  Util::SharedList<RequirementInfo> requirements();
  // The child services' bodies, in document order.
  Util::SharedList<ServiceInfoHolder> children();
  Util::SharedList<Counter> counters();
  // Every URL mapping with its key ("" for those that apply always), in reading order.
  Util::SharedList<std::pair<std::string, URLMappingInfo>> urlMappings();
  // Every script with its key, in reading order.
  Util::SharedList<std::pair<std::string, ScriptInfo>> scripts();
  Util::SharedList<SettingGroup> settingGroups();
  const SettingMaps& settings();

  std::string id;
  std::string serviceClass;
  std::vector<std::string> serviceClasses;
  std::string resourceType;
  bool singular = false;
  std::unique_ptr<ServicePresentationInfo> presentation;
  std::unique_ptr<LicenseInfo> license;

 protected:
  // The first "settings" child of the service element, or null.
  xmlNode* settingsElement() const;
  // Builds both maps from the "setting" children of the settings element that `take`
  // accepts, then adds the settings of every group.
  template <typename Take>
  SettingMaps readSettings(Take&& take);

 private:
  LazyList<RequirementInfo> requirements_;
  // The forms' readers, each appending to an empty list.
  virtual void loadCounters(Util::SharedModifiableList<Counter>& list) = 0;
  virtual void loadURLMappings(
      Util::SharedModifiableList<std::pair<std::string, URLMappingInfo>>& list) = 0;
  virtual void loadScripts(
      Util::SharedModifiableList<std::pair<std::string, ScriptInfo>>& list) = 0;
  virtual SettingMaps loadSettingMeta() = 0;

  LazyList<ServiceInfoHolder> children_;
  LazyList<Counter> counters_;
  LazyList<std::pair<std::string, URLMappingInfo>> urlMappings_;
  LazyList<std::pair<std::string, ScriptInfo>> scripts_;
  LazyList<SettingGroup> groups_;
  LazyFill<SettingMaps> settings_;
};

// The root element of a 1.0 descriptor read as the package's one service.
class ServiceInfoImp100 : public ServiceInfo::ServiceInfoImp {
 public:
  ServiceInfoImp100(const Controller::MetadataHelper& metadata, xmlNode* root);

 private:
  void loadCounters(Util::SharedModifiableList<Counter>& list) override;
  void loadURLMappings(
      Util::SharedModifiableList<std::pair<std::string, URLMappingInfo>>& list) override;
  void loadScripts(Util::SharedModifiableList<std::pair<std::string, ScriptInfo>>& list) override;
  SettingMaps loadSettingMeta() override;
};

// A "service" element of a 1.1 or later descriptor.
class ServiceInfoImp110 : public ServiceInfo::ServiceInfoImp {
 public:
  ServiceInfoImp110(const Controller::MetadataHelper& metadata, xmlNode* service);

 private:
  void loadCounters(Util::SharedModifiableList<Counter>& list) override;
  void loadURLMappings(
      Util::SharedModifiableList<std::pair<std::string, URLMappingInfo>>& list) override;
  void loadScripts(Util::SharedModifiableList<std::pair<std::string, ScriptInfo>>& list) override;
  SettingMaps loadSettingMeta() override;
};

// The classes of a "class" attribute: split at commas, blanks around each trimmed, empty
// pieces and repeats dropped, first occurrences in order.
std::vector<std::string> splitServiceClasses(const std::string& text);

// The 1.0 form for a 1.0 descriptor, else the 1.1 form.
std::shared_ptr<ServiceInfo::ServiceInfoImp> createServiceInfo(
    const Controller::MetadataHelper& metadata, xmlNode* node);
// The "path" of the first "icon" child of `node`, "" without one.
std::string readIconPath(xmlNode* node);
PresentationInfo createPresentationInfo(const Controller::MetadataHelper& metadata, xmlNode* node);
PresentationInfo createEmptyPresentationInfo();
// The plain class for a 1.0 descriptor, else the one that reads the icon.
ServicePresentationInfo createServicePresentationInfo(const Controller::MetadataHelper& metadata,
                                                      xmlNode* node);

class XIB_NO_EXPORT PackageInfo::PackageInfoImp : public CommonImpBase {
 public:
  PackageInfoImp(const Controller::MetadataHelper& metadata, xmlNode* root);
  ~PackageInfoImp() override;

  Util::SharedList<RequirementInfo> requirements(const PackageInfo& self);
  Util::SharedList<UpdateInfo> updates();
  Util::SharedList<SettingGroup> globalSettingGroups();
  const SettingMaps& globalSettings();
  // Records `parent` as the parent of `child` unless `child` already has one.
  void recordParent(const void* child, const std::shared_ptr<ServiceInfo::ServiceInfoImp>& parent);
  std::shared_ptr<ServiceInfo::ServiceInfoImp> parentOf(const void* child) const;

  std::string id;
  std::string name;
  std::string version;
  std::string release;
  std::string homepage;
  std::string masterId;
  std::string specVersion;
  int specVersionAsInt = 0;
  std::string packageDate;
  std::string masterMatch;
  std::unique_ptr<PresentationInfo> presentation;
  std::vector<ServiceInfoHolder> services;
  std::unique_ptr<VendorInfo> vendor;
  std::unique_ptr<VendorInfo> packager;
  boost::optional<ContentDeliveryInfo> delivery;

 private:
  // The element holding the global settings: "settings" in 1.0, else "global-settings".
  xmlNode* globalSettingsElement() const;

  LazyList<RequirementInfo> requirements_;
  LazyList<UpdateInfo> updates_;
  LazyList<SettingGroup> globalGroups_;
  LazyFill<SettingMaps> globalSettings_;
  mutable korvel::Mutex parentsMutex_;
  // Keeps the parents' bodies, never the children's: no cycle.
  std::map<const void*, std::shared_ptr<ServiceInfo::ServiceInfoImp>> parents_
      KORVEL_GUARDED_BY(parentsMutex_);
};

}  // namespace Meta
}  // namespace Xib
