// The presentation of a package: localized summary and description, icon, screenshots,
// change log, categories and languages. A shared handle over a read-only implementation; lists read
// on first use are published whole, so handles may be read on any thread.
#pragma once

#include "xib/Meta/ChangeLogEntry.h"
#include "xib/Meta/ScreenshotInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT PresentationInfo {
 public:
  class PresentationInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit PresentationInfo(PresentationInfoImp& imp);
  PresentationInfo(const PresentationInfo& other);
  PresentationInfo& operator=(const PresentationInfo& other);
  ~PresentationInfo();

  const std::string& summary(const std::string& language) const;
  const std::string& description(const std::string& language) const;
  const std::string& icon() const;
  Util::SharedList<std::string> categories() const;
  Util::SharedList<std::string> languages() const;
  Util::SharedList<ScreenshotInfo> screenshot() const;
  // The "version" entries of the one "changelog" element; empty with none or several.
  Util::SharedList<ChangeLogEntry> changeLog() const;

 private:
  std::shared_ptr<PresentationInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib
