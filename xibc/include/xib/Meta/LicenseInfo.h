// The licence of a service: its class, whether it must be accepted, and its text per language.
//
// A shared handle over a record made by MetadataHelper::createLicenseInfo from a service
// element (the first "license" child counts; none is allowed). The texts are read on the first
// call of `text` into a map that every LicenseInfo of the same licence element and helper
// shares (MetadataHelper::getLocalizedLicenseTextMap); the map is filled whole before anyone
// sees it, so `text` may be called from several threads, and a failed read leaves the map
// empty for the next call to read again. Failures are Xib::Util::Exception.
#pragma once

#include "xib/Meta/LicenseText.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT LicenseInfo {
 public:
  class LicenseInfoImp;

  enum class_type { CLASS_FREE = 0, CLASS_COMMERCIAL = 1, CLASS_UNKNOWN = 2 };

  // Takes ownership of `imp`, which must come from new.
  explicit LicenseInfo(LicenseInfoImp& imp);
  LicenseInfo(const LicenseInfo& other);
  LicenseInfo& operator=(const LicenseInfo& other);
  ~LicenseInfo();

  // FREE with a "free" child, else COMMERCIAL with a "commercial" child, else UNKNOWN (also
  // for a service without a licence).
  class_type licenseClass() const;
  // "must-accept" is exactly "true".
  bool mustAccept() const;
  // The text for `language`, else the default one (the text without xml:lang, or the first
  // text that has one). EMPTY_LICENSE_TEXT for a service without a licence. Throws
  // "No text elements specified for the license." and
  // "Unsupported license text tag: <name>".
  LicenseText text(const std::string& language) const;

 private:
  std::shared_ptr<LicenseInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib
