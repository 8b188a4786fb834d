// The text of a service's licence in one language: a name, a file and a URL, each "" when the
// descriptor gives none. A shared handle over an immutable record; copies may be read on any
// thread.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT LicenseText {
 public:
  class LicenseTextImp;

  // Takes ownership of `imp`, which must come from new.
  explicit LicenseText(LicenseTextImp& imp);
  LicenseText(const LicenseText& other);
  LicenseText& operator=(const LicenseText& other);
  ~LicenseText();

  const std::string& name() const;
  const std::string& file() const;
  const std::string& href() const;

 private:
  std::shared_ptr<LicenseTextImp> imp_;
};

// The text of a service without a licence: three empty texts. Exists from library load to
// unload.
XIB_EXPORT extern const LicenseText EMPTY_LICENSE_TEXT;

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::LicenseText);
XIB_EXTERN_SHARED_MAP(Xib::Meta::LicenseText);
