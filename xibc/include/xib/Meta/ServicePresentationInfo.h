// The presentation of one service: localized name and summary, icon, entry points and links.
#pragma once

#include "xib/Meta/EntryPoint.h"
#include "xib/Meta/InfoLink.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT ServicePresentationInfo {
 public:
  class ServicePresentationInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit ServicePresentationInfo(ServicePresentationInfoImp& imp);
  ServicePresentationInfo(const ServicePresentationInfo& other);
  ServicePresentationInfo& operator=(const ServicePresentationInfo& other);
  ~ServicePresentationInfo();

  const std::string& name(const std::string& language) const;
  const std::string& summary(const std::string& language) const;
  // The "path" of the service's "icon"; always "" for the service of a 1.0 package.
  const std::string& icon() const;
  Util::SharedList<EntryPoint> entryPoints() const;
  // The links of `language`, else the default links (after which `language` stays bound to
  // them). Throws "InfoLinks shall contain a record with the default locale (no xml:lang
  // attribute)." when links exist and all of them name a language. Always empty in 1.0.
  Util::SharedList<InfoLink> infoLinks(const std::string& language) const;

 private:
  std::shared_ptr<ServicePresentationInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib
