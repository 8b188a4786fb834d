// A screenshot of the package's presentation: its path and its localized description.
//
// A shared handle over a record made by MetadataHelper::createScreenshotInfo; it keeps the
// descriptor's document alive for the description, which is looked up on demand.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT ScreenshotInfo {
 public:
  class ScreenshotInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit ScreenshotInfo(ScreenshotInfoImp& imp);
  ScreenshotInfo(const ScreenshotInfo& other);
  ScreenshotInfo& operator=(const ScreenshotInfo& other);
  ~ScreenshotInfo();

  const std::string& path() const;
  // The "description" for `language`, else the one without a language; throws the
  // required-text error when there is neither.
  const std::string& description(const std::string& language) const;

 private:
  std::shared_ptr<ScreenshotInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::ScreenshotInfo);
