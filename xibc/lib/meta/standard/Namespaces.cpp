/*
 * Defines the namespace strings by which aspects are recognised, most of them the standard URI
 * plus a segment, so Perl's ends in "/perl". Comparisons are exact, so a changed segment stops
 * matching existing documents.
 */
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {

namespace {
// Built from the constant array, never from standardNS: the order of construction across
// files is unspecified.
std::string uri(const char* segment) { return std::string(kStandardNamespaceURI) + segment; }
}  // namespace

const std::string standardNS = kStandardNamespaceURI;
// Not a URI: it only labels the dummy aspect of choices.
const std::string choiceNS = "Dummy Namespace for choices";
// Static objects in other files must not read these while being constructed.
const std::string Apache::apacheNS = uri("/apache");
const std::string AspNet::aspnetNS = uri("/aspnet");
const std::string CGI::CGINS = uri("/cgi");
const std::string Database::databaseNS = uri("/db");
const std::string DNS::dnsNS = uri("/dns");
const std::string Environment::environmentNS = uri("/environment");
const std::string Hardware::hardwareNS = uri("/hardware");
const std::string IIS::iisNS = uri("/iis");
const std::string License::licenseNS = uri("/licensing");
const std::string Mail::mailNS = uri("/mail");
const std::string Matching::matchingNS = uri("/matching");
const std::string Perl::perlNS = uri("/perl");
const std::string PHP::phpNS = uri("/php");
const std::string Nuvrak::nuvrakNS = uri("/nuvrak");
const std::string Service::serviceNS = uri("/service");
const std::string Webspace::webspaceNS = uri("/webspace");

}  // namespace Meta
}  // namespace Xib
