// The mail view of a requirement: one "mailbox" element (id, access and sending protocols) or
// one "outgoing" element (sending protocols, no id). Both report
// Xib::Hosting::MAILBOX_RESOURCE_TYPE. A flag is true when its element is present and empty
// otherwise, never false. Copies share the implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

namespace Xib {
namespace Meta {
namespace Mail {

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  const boost::optional<bool>& imap() const;
  const boost::optional<bool>& imap_ssl() const;
  const boost::optional<bool>& imap_tls() const;
  const boost::optional<bool>& pop3() const;
  const boost::optional<bool>& pop3_apop() const;
  const boost::optional<bool>& pop3_tls() const;
  const boost::optional<bool>& smtp() const;
  const boost::optional<bool>& smtp_ssl() const;
  const boost::optional<bool>& smtp_tls() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Mail
}  // namespace Meta
}  // namespace Xib
