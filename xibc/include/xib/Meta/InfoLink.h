// A link that a service's presentation offers (a "link" element): its text, class and target.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT InfoLink {
 public:
  class InfoLinkImp;

  // Takes ownership of `imp`, which must come from new.
  explicit InfoLink(InfoLinkImp& imp);
  InfoLink(const InfoLink& other);
  InfoLink& operator=(const InfoLink& other);
  ~InfoLink();

  const std::string& text() const;
  const std::string& linkClass() const;
  const std::string& href() const;

 private:
  std::shared_ptr<InfoLinkImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::InfoLink);
