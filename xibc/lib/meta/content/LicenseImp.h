// Bodies of LicenseText, LicenseInfo and ChangeLogEntry.
#pragma once

#include "meta/document/CommonImpBase.h"
#include "meta/document/LazyFill.h"
#include "meta/document/LocalizedText.h"
#include "xib/Meta/ChangeLogEntry.h"
#include "xib/Meta/LicenseInfo.h"
#include "xib/Meta/LicenseText.h"

#include <libxml/tree.h>

#include <string>

namespace Xib {
namespace Meta {

class LicenseText::LicenseTextImp {
 public:
  LicenseTextImp() = default;
  LicenseTextImp(const std::string& name, const std::string& file, const std::string& href)
      : name(name), file(file), href(href) {}

  std::string name;
  std::string file;
  std::string href;
};

class XIB_NO_EXPORT LicenseInfo::LicenseInfoImp {
 public:
  // `service` is the service element; its first "license" child is read.
  LicenseInfoImp(const Controller::MetadataHelper& metadata, xmlNode* service);

  using TextMap = Util::SharedMap<std::string, LicenseText>;
  // The shared text map of the licence element, filled on first use.
  const TextMap& texts();

  class_type licenseClass = CLASS_UNKNOWN;
  bool mustAccept = false;
  bool noLicense = true;

 private:
  TextMap readTexts();

  Controller::MetadataHelper metadata_;
  xmlNode* license_ = nullptr;
  LazyFill<TextMap> texts_;
};

class ChangeLogEntry::ChangeLogEntryImp : public CommonImpBase {
 public:
  ChangeLogEntryImp(const Controller::MetadataHelper& metadata, xmlNode* version);
  ~ChangeLogEntryImp() override;

  std::string version;
  std::string release;
  std::string date;
  LocalizedText text;
};

}  // namespace Meta
}  // namespace Xib
