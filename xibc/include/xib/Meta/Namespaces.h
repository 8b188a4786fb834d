// XML namespaces of the packaging standard. Every namespace URI of the system is built from
// kStandardNamespaceURI; the aspect namespaces append one path segment to it.
// The std::string constants exist from library load to unload.
#pragma once

#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Meta {

// The namespace of package descriptors.
inline constexpr char kStandardNamespaceURI[] = "http://xibpkg.org/ns/1";

XIB_EXPORT extern const std::string standardNS;

// Reported by requirement choices; no descriptor element is in it.
XIB_EXPORT extern const std::string choiceNS;

namespace Apache {
XIB_EXPORT extern const std::string apacheNS;
}
namespace AspNet {
XIB_EXPORT extern const std::string aspnetNS;
}
namespace CGI {
XIB_EXPORT extern const std::string CGINS;
}
namespace Database {
XIB_EXPORT extern const std::string databaseNS;
}
namespace DNS {
XIB_EXPORT extern const std::string dnsNS;
}
namespace Environment {
XIB_EXPORT extern const std::string environmentNS;
}
namespace Hardware {
XIB_EXPORT extern const std::string hardwareNS;
}
namespace IIS {
XIB_EXPORT extern const std::string iisNS;
}
namespace License {
// Ends in "/licensing".
XIB_EXPORT extern const std::string licenseNS;
}  // namespace License
namespace Mail {
XIB_EXPORT extern const std::string mailNS;
}
namespace Matching {
XIB_EXPORT extern const std::string matchingNS;
}
namespace Perl {
XIB_EXPORT extern const std::string perlNS;
}
namespace PHP {
XIB_EXPORT extern const std::string phpNS;
}
namespace Nuvrak {
XIB_EXPORT extern const std::string nuvrakNS;
}
namespace Service {
XIB_EXPORT extern const std::string serviceNS;
}
namespace Webspace {
XIB_EXPORT extern const std::string webspaceNS;
}

}  // namespace Meta
}  // namespace Xib
