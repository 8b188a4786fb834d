/*
 * Defines the strings that identify resource types, as std::string constants at namespace scope.
 * They may be built only when the library's static objects are initialised, so a static object in
 * another source file must not count on finding them ready. A const at this scope is local to its
 * file unless an extern declaration comes first, so other files can link to these only through
 * one.
 */
#include "xib/Hosting/ResourceTypes.h"

namespace Xib {
namespace Hosting {

const std::string ENVIRONMENT_RESOURCE_TYPE = "xib.environment";
const std::string NUVRAK_CONTAINER_RESOURCE_TYPE = "xib.virtualization.nuvrak.container";
const std::string DATABASE_RESOURCE_TYPE = "xib.database";
const std::string DNS_RECORD_RESOURCE_TYPE = "xib.dns.record";
const std::string MAILBOX_RESOURCE_TYPE = "xib.mail.mailbox";
const std::string OUTGOING_MAIL_RESOURCE_TYPE = "xib.mail.outgoing";
const std::string LICENSE_RESOURCE_TYPE = "xib.license";
const std::string DOMAIN_RESOURCE_TYPE = "xib.dns.domain";
const std::string IPADDRESS_RESOURCE_TYPE = "xib.dns.ip";
const std::string USER_RESOURCE_TYPE = "xib.user";
const std::string SERVICE_RESOURCE_TYPE = "xib.service";
const std::string REQUIREMENTCHOICE_RESOURCE_TYPE = "xib.choice";
const std::string APACHE_RESOURCE_TYPE = "xib.apache";
const std::string ASP_RESOURCE_TYPE = "xib.asp";
const std::string HARDWARE_RESOURCE_TYPE = "xib.hardware";
const std::string IIS_RESOURCE_TYPE = "xib.hardware";
const std::string PERL_RESOURCE_TYPE = "xib.perl";
const std::string PHP_RESOURCE_TYPE = "xib.php";
const std::string WEBSPACE_RESOURCE_TYPE = "xib.webspace";

}  // namespace Hosting
}  // namespace Xib
