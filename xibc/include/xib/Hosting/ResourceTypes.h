// The resource types of the packaging standard: what requirements report and what
// provisioning and the registry store. Exist from library load to unload.
#pragma once

#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Hosting {

XIB_EXPORT extern const std::string ENVIRONMENT_RESOURCE_TYPE;
XIB_EXPORT extern const std::string NUVRAK_CONTAINER_RESOURCE_TYPE;
XIB_EXPORT extern const std::string DATABASE_RESOURCE_TYPE;
XIB_EXPORT extern const std::string DNS_RECORD_RESOURCE_TYPE;
XIB_EXPORT extern const std::string MAILBOX_RESOURCE_TYPE;
XIB_EXPORT extern const std::string OUTGOING_MAIL_RESOURCE_TYPE;
XIB_EXPORT extern const std::string LICENSE_RESOURCE_TYPE;
XIB_EXPORT extern const std::string DOMAIN_RESOURCE_TYPE;
XIB_EXPORT extern const std::string IPADDRESS_RESOURCE_TYPE;
XIB_EXPORT extern const std::string USER_RESOURCE_TYPE;
XIB_EXPORT extern const std::string SERVICE_RESOURCE_TYPE;
XIB_EXPORT extern const std::string REQUIREMENTCHOICE_RESOURCE_TYPE;
XIB_EXPORT extern const std::string APACHE_RESOURCE_TYPE;
XIB_EXPORT extern const std::string ASP_RESOURCE_TYPE;
XIB_EXPORT extern const std::string HARDWARE_RESOURCE_TYPE;
// Same text as HARDWARE_RESOURCE_TYPE: an IIS requirement reports "xib.hardware".
XIB_EXPORT extern const std::string IIS_RESOURCE_TYPE;
XIB_EXPORT extern const std::string PERL_RESOURCE_TYPE;
XIB_EXPORT extern const std::string PHP_RESOURCE_TYPE;
XIB_EXPORT extern const std::string WEBSPACE_RESOURCE_TYPE;

}  // namespace Hosting
}  // namespace Xib
