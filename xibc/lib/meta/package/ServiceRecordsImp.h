// Bodies and creators of the records a package and its services hand out: info links, URL
// mappings and their nodes, updates, vendors, entry points with their parameters, counters.
//
// Everything but the lazily read lists is set while a body is constructed; the lists are
// LazyLists.
#pragma once

#include "meta/document/CommonImpBase.h"
#include "meta/document/LazyFill.h"
#include "meta/document/LocalizedText.h"
#include "xib/Meta/Counter.h"
#include "xib/Meta/EntryPoint.h"
#include "xib/Meta/EntryPointParam.h"
#include "xib/Meta/InfoLink.h"
#include "xib/Meta/MappingInfo.h"
#include "xib/Meta/URLMappingInfo.h"
#include "xib/Meta/UpdateInfo.h"
#include "xib/Meta/VendorInfo.h"

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class InfoLink::InfoLinkImp {
 public:
  std::string text;
  std::string linkClass;
  std::string href;
};

class EntryPointParam::EntryPointParamImp {
 public:
  std::string name;
  std::string paramClass;
  std::string valueOfSetting;
  std::string value;
};

class MappingInfo::MappingInfoImp : public CommonImpBase {
 public:
  MappingInfoImp(const Controller::MetadataHelper& metadata, xmlNode* mapping);

  std::string URL;
  Type type = Regular;
  std::string path;
  bool shared = false;
  std::string redirect;
  LazyList<MappingInfo> childMappings;
  LazyList<HandlerInfo> handlers;
};

class URLMappingInfo::URLMappingInfoImp : public CommonImpBase {
 public:
  URLMappingInfoImp(const Controller::MetadataHelper& metadata, xmlNode* urlMapping);

  std::string defaultPrefix;
  int installedSize = 0;
  bool siteRoot = false;
  LazyList<MappingInfo> mappings;
};

class UpdateInfo::UpdateInfoImp {
 public:
  update_type type = UPDATETYPE_PATCH;
  mode_type mode = MODETYPE_SIMPLE;
  std::string match;
  bool recommended = false;
};

class VendorInfo::VendorInfoImp {
 public:
  std::unique_ptr<LocalizedText> name;
  std::unique_ptr<LocalizedText> homepage;
  std::string icon;
  std::string URI;
  bool empty = true;
};

class EntryPoint::EntryPointImp : public CommonImpBase {
 public:
  EntryPointImp(const Controller::MetadataHelper& metadata, xmlNode* entry);

  std::string dst;
  LocalizedText label;
  LocalizedText description;
  std::string entryPointClass;
  std::string method;
  std::string icon;
  LazyList<EntryPointParam> params;
};

class Counter::CounterImp {
 public:
  CounterImp(const Controller::MetadataHelper& metadata, xmlNode* resource);

  std::string id;
  std::string counterClass;
  std::string limitingSetting;
  LocalizedText name;
  LocalizedText description;
};

InfoLink createInfoLink(xmlNode* link);
EntryPointParam createEntryPointParam(xmlNode* variable);
// Throws "element with unspecified 'url'".
MappingInfo createMappingInfo(const Controller::MetadataHelper& metadata, xmlNode* mapping);
// Throws "Installed size out of range: <text>" for a size that does not fit an int.
URLMappingInfo createURLMappingInfo(const Controller::MetadataHelper& metadata,
                                    xmlNode* urlMapping);
// "patch" and "upgrade" of 1.1 and later. Throw "element with unspecified 'match'" and
// "Unsupported update mode: <mode>".
UpdateInfo createPatchInfo(xmlNode* patch);
UpdateInfo createUpgradeInfo(xmlNode* upgrade);
// The 1.0 forms "patchable-from", "upgradable-from", "patches" and "upgrades". Throws
// "element with unspecified 'version'" (or 'release'), "Unsupported update/patch tag in Xib
// 1.0: <name>", and refuses a version or release with a quote, which would change the
// condition rather than be compared.
UpdateInfo createLegacyUpdateInfo(xmlNode* update);
// The single child `name` ("vendor" or "packager") of the root. Throws "\"<root>\" may not
// have more then 1 \"<name>\" elements".
VendorInfo createVendorInfo(const Controller::MetadataHelper& metadata, xmlNode* root,
                            const std::string& name);
// Throws "Required element ..." for a 1.0 entry without "path".
EntryPoint createEntryPoint(const Controller::MetadataHelper& metadata, xmlNode* entry);
// Throws "element with unspecified 'id'" (or 'class').
Counter createCounter(const Controller::MetadataHelper& metadata, xmlNode* resource);

}  // namespace Meta
}  // namespace Xib
