// Bodies of the requirements, choices, groups and aspect views, and the reader of a
// requirements element.
//
// Everything but the lazily read lists is set while a body is constructed and never changes,
// so bodies are read on any thread; the lists are LazyLists.
#pragma once

#include "meta/document/CommonImpBase.h"
#include "meta/document/LazyFill.h"
#include "meta/document/LocalizedText.h"
#include "xib/Meta/ApacheRequirementInfo.h"
#include "xib/Meta/AspNetRequirementInfo.h"
#include "xib/Meta/DNSRequirementInfo.h"
#include "xib/Meta/DatabaseRequirementInfo.h"
#include "xib/Meta/EnvironmentRequirementInfo.h"
#include "xib/Meta/HardwareRequirementInfo.h"
#include "xib/Meta/IISRequirementInfo.h"
#include "xib/Meta/LicenseRequirementInfo.h"
#include "xib/Meta/MailRequirementInfo.h"
#include "xib/Meta/MatchingRequirementInfo.h"
#include "xib/Meta/PHPRequirementInfo.h"
#include "xib/Meta/PerlRequirementInfo.h"
#include "xib/Meta/RequirementChoice.h"
#include "xib/Meta/RequirementGroup.h"
#include "xib/Meta/RequirementInfo.h"
#include "xib/Meta/ServiceRequirementInfo.h"
#include "xib/Meta/WebspaceRequirementInfo.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SharedList.h"

#include <boost/optional.hpp>
#include <libxml/tree.h>

#include <cstdint>
#include <string>

namespace Xib {
namespace Meta {

// Appends the requirements of the aspect elements that stand directly in `requirements`, in
// the fixed order of the aspects (PHP, databases, ASP.NET, Apache, hardware, environment, Perl,
// DNS records, IIS, mailboxes, outgoing mail, licences, services, matching resources), document
// order only within one aspect. "choice" children are not read. Throws the aspects' errors;
// what was appended before a throw stays in `list`.
void readRequirements(const Controller::MetadataHelper& metadata, xmlNode* requirements,
                      Util::SharedModifiableList<RequirementInfo>& list);

// The first element child of `parent` named `name` in namespace `ns` ("" name: any), or null.
xmlNode* firstChildNS(xmlNode* parent, const std::string& name, const std::string& ns);

// When `parent` has a child `name` in `ns`: the first one's attribute "match", "" when it has
// none; empty without such a child.
boost::optional<std::string> readMatchText(xmlNode* parent, const std::string& name,
                                           const std::string& ns);

class RequirementInfo::RequirementInfoImp : public CommonImpBase {
 public:
  // The aspect is the descriptor's record for the element's namespace (`known` when the caller
  // has already looked it up); throws "[findOrThrow]: ..." when there is none.
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node,
                     const std::string& resourceType, const AspectInfo* known = nullptr);
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node,
                     const AspectInfo& aspect, const std::string& resourceType);
  ~RequirementInfoImp() override;

  std::string id;
  AspectInfo aspect;
  std::string resourceType;
};

// The body of a view, or the conversion error when `imp` is of another kind (a handle whose
// base part was assigned another requirement).
template <typename Imp>
Imp& viewImp(RequirementInfo::RequirementInfoImp& imp, const std::string& expectedNS) {
  if (Imp* typed = dynamic_cast<Imp*>(&imp)) return *typed;
  checkAspectConversion(imp.aspect, expectedNS);
  XIB_THROW("Incorrect conversion from HandlerInfo aspect " + imp.aspect.ns() + " to aspect " +
            expectedNS);
}

class RequirementChoice::RequirementChoiceImp : public RequirementInfo::RequirementInfoImp {
 public:
  RequirementChoiceImp(const Controller::MetadataHelper& metadata, xmlNode* choice);
  LazyList<RequirementGroup> groups;
};

class RequirementGroup::RequirementGroupImp : public CommonImpBase {
 public:
  // Throws "element with unspecified 'id'".
  RequirementGroupImp(const Controller::MetadataHelper& metadata, xmlNode* requirements);
  ~RequirementGroupImp() override;

  const std::string id;
  LazyList<RequirementInfo> requirements;
};

namespace Apache {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* requirements);
  boost::optional<bool> htaccess;
  LazyList<std::string> modules;
};
}  // namespace Apache

namespace AspNet {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* requirements);
  std::string version;
};
}  // namespace AspNet

namespace IIS {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* requirements);
  boost::optional<std::string> versionMatch;
  boost::optional<pool_type> pool;
};
}  // namespace IIS

namespace PHP {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* requirements);
  boost::optional<std::string> maxVersion;
  boost::optional<std::string> minVersion;
  LazyList<std::string> extensions;
  LazyList<std::string> functions;
  boost::optional<bool> allowURLfopen;
  boost::optional<bool> fileUpload;
  boost::optional<bool> magicQuotesGPC;
  boost::optional<bool> registerGlobals;
  boost::optional<bool> safeMode;
  boost::optional<bool> shortOpenTag;
  boost::optional<int32_t> memoryLimit;
  boost::optional<int32_t> maxExecutionTime;
  boost::optional<int32_t> postMaxSize;
};
}  // namespace PHP

namespace Perl {
class Module::ModuleImp {
 public:
  ModuleImp(const std::string& name, const boost::optional<std::string>& match)
      : name(name), match(match) {}
  const std::string name;
  const boost::optional<std::string> match;
};

class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* requirements);
  boost::optional<std::string> versionMatch;
  LazyList<Module> modules;
  boost::optional<std::string> mod_perl;
  boost::optional<std::string> active_perl;
};
}  // namespace Perl

namespace Webspace {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* service,
                     const Util::SharedList<URLMappingInfo>& mappings);
  const Util::SharedList<URLMappingInfo> URLMapping;
};
}  // namespace Webspace

namespace Database {
class RequirementFeature::RequirementFeatureImp {
 public:
  RequirementFeatureImp(const std::string& id, const std::string& value, bool disabled)
      : id(id), value(value), disabled(disabled) {}
  const std::string id;
  const std::string value;
  const bool disabled;
};

class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* db,
                     const AspectInfo* aspect = nullptr);
  boost::optional<std::string> defaultName;
  bool canUseTablesPrefix = false;
  ServerType serverType = DBTYPE_MYSQL;
  std::string serverMinVersion;
  LazyList<RequirementFeature> features;
};
}  // namespace Database

namespace Environment {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* environment,
                     const AspectInfo* aspect = nullptr);
  boost::optional<std::string> arch;
  boost::optional<std::string> os;
  boost::optional<std::string> platform;
};
}  // namespace Environment

namespace Hardware {
class Configuration::ConfigurationImp {
 public:
  boost::optional<uint32_t> cpu;
  boost::optional<uint32_t> ram;
};

class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* hardware,
                     const AspectInfo* aspect = nullptr);
  boost::optional<Configuration> minimal;
  boost::optional<Configuration> recommended;
};
}  // namespace Hardware

namespace License {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* license,
                     const AspectInfo* aspect = nullptr);
  std::string type;
  bool needQuery = false;
  bool optional = false;
};
}  // namespace License

namespace Mail {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* element,
                     const AspectInfo* aspect = nullptr);
  boost::optional<bool> imap;
  boost::optional<bool> imap_ssl;
  boost::optional<bool> imap_tls;
  boost::optional<bool> pop3;
  boost::optional<bool> pop3_apop;
  boost::optional<bool> pop3_tls;
  boost::optional<bool> smtp;
  boost::optional<bool> smtp_ssl;
  boost::optional<bool> smtp_tls;
};
}  // namespace Mail

namespace Matching {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* resource,
                     const AspectInfo* aspect = nullptr);
};
}  // namespace Matching

namespace Service {
class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* service,
                     const AspectInfo* aspect = nullptr);
  LocalizedText name;
  std::string requiredClass;
  std::string uniquenessNamespace;
  std::string uniquenessScope;
  bool optional = false;
  bool unique = false;
  bool confirmationToRemoval = true;
};
}  // namespace Service

namespace DNS {
class SettingOrString::SettingOrStringImp {
 public:
  boost::optional<std::string> settingName;
  boost::optional<std::string> value;
};

class SettingOrUnsigned::SettingOrUnsignedImp {
 public:
  boost::optional<std::string> settingName;
  boost::optional<uint32_t> value;
};

class Address::AddressImp {
 public:
  SettingOrString external;
  SettingOrString prefix;
  bool current = false;
  bool wildcard = false;
};

class RequirementInfo::RequirementInfoImp : public Meta::RequirementInfo::RequirementInfoImp {
 public:
  RequirementInfoImp(const Controller::MetadataHelper& metadata, xmlNode* record,
                     const AspectInfo* aspect = nullptr);
  record_type type = RECORDTYPE_A;
  boost::optional<Address> src;
  boost::optional<Address> dst;
  SettingOrUnsigned priority;
  SettingOrUnsigned weight;
  SettingOrUnsigned port;
  SettingOrString text;
  SettingOrString ip;
  boost::optional<std::string> service;
  boost::optional<std::string> protocol;
  bool subst = false;
};
}  // namespace DNS

}  // namespace Meta
}  // namespace Xib
