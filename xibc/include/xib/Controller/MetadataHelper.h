// The descriptor access helper: one package descriptor (APP-META.xml text) parsed into a
// libxml2 document, with the queries the descriptor model and the controller ask of it.
//
// A shared handle: copies, and every descriptor object made from it, share the one document,
// which lives as long as the last of them; node pointers handed out stay valid that long.
// Nothing is locked: a helper and everything sharing it are used by one thread at a time
// (the version cache and the text caches are written on first use). Failures are
// Xib::Util::Exception.
#pragma once

#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/AspectInfo.h"
#include "xib/Meta/HandlerInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct _xmlAttr;
struct _xmlNode;

namespace Xib {
namespace Meta {
class ChangeLogEntry;
class ContentDeliveryInfo;
class LicenseInfo;
class LicenseText;
class ScreenshotInfo;
class ScriptInfo;
class SettingGroup;
class RequirementGroup;
class URLMappingInfo;
namespace Apache {
class RequirementInfo;
}
namespace AspNet {
class RequirementInfo;
}
namespace Database {
class RequirementFeature;
class RequirementInfo;
}  // namespace Database
namespace DNS {
class RequirementInfo;
}
namespace Environment {
class RequirementInfo;
}
namespace Hardware {
class Configuration;
class RequirementInfo;
}  // namespace Hardware
namespace IIS {
class RequirementInfo;
}
namespace License {
class RequirementInfo;
}
namespace Mail {
class RequirementInfo;
}
namespace Matching {
class RequirementInfo;
}
namespace Perl {
class Module;
class RequirementInfo;
}  // namespace Perl
namespace PHP {
class RequirementInfo;
}
namespace Service {
class RequirementInfo;
}
namespace Webspace {
class RequirementInfo;
}
class RequirementChoice;
}  // namespace Meta

namespace Controller {

class SettingChoice;
class SettingMeta;

class XIB_EXPORT MetadataHelper {
 public:
  class MetadataHelperImp;

  static const std::string ACCOUNT_PROP_LOCALE;
  static const std::string ACCOUNT_PROP_LOGIN;
  static const std::string ACCOUNT_PROP_PASSWORD;
  static const std::string ACCOUNT_PROP_SUBSCRIPTION_ID;
  static const std::string SETTING_LIST_ORDER_CUSTOM;
  static const std::string SETTING_LIST_ORDER_ID;
  static const std::string SETTING_LIST_ORDER_NAME;
  // The two texts of a boolean attribute.
  static const std::string TRUE_TEXT;
  static const std::string FALSE_TEXT;

  // Parses the descriptor text (not a path). Throws "Failed to parse metadata" for text that
  // is not well-formed XML, the empty text included.
  explicit MetadataHelper(const std::string& text);
  MetadataHelper(const MetadataHelper& other);
  MetadataHelper& operator=(const MetadataHelper& other);
  ~MetadataHelper();

  // The root's "version" attribute; without it "1.1" when the document has a service element
  // of the standard's namespace, else "1.0".
  std::string getXibVersion() const;
  // major*10000 + minor*100 + patch of the version text; throws
  // "Cannot parse Xib version: \"<text>\"" when that is below 10000 (or does not fit).
  int getXibVersionAsInt() const;
  // The root's "id" child, read at construction; "" when absent.
  const std::string& getApplicationUID() const;
  // The root's "name" child; "" when absent.
  std::string getApplicationName() const;
  // The document element, borrowed.
  _xmlNode* getRootNode() const;
  // One record per foreign namespace: those used outside requirement choices first (in order
  // of first use), then those used only inside them. Shares the helper's list.
  Util::SharedList<Meta::AspectInfo> aspects() const;

  // The language -> text map kept under `key`, created empty on first use and shared by
  // every later caller with the same key.
  Util::SharedModifiableMap<std::string, std::string> getLocalisedMap(const std::string& key) const;
  // The language -> licence text map kept under `key` (a licence element's node path),
  // created empty on first use and shared by every later caller with the same key. The
  // lookup is locked; filling the map is the licence reader's business (LicenseInfo.h).
  Util::SharedModifiableMap<std::string, Meta::LicenseText> getLocalizedLicenseTextMap(
      const std::string& key) const;

  // Creators of the descriptor model.
  Meta::AspectInfo createAspectInfo(_xmlNode* node, bool alternative) const;
  // Handlers of a "mapping" element. Throw "[findOrThrow]: ..." when the descriptor has no
  // aspect of the handler's namespace, and the permission and handler-type errors.
  Meta::HandlerInfo createAspNetHandlerInfo(_xmlNode* mapping) const;
  Meta::HandlerInfo createCGIHandlerInfo(_xmlNode* mapping) const;
  Meta::HandlerInfo createPHPHandlerInfo(_xmlNode* mapping) const;
  Meta::HandlerInfo createPerlHandlerInfo(_xmlNode* mapping) const;
  // Settings ("group", "setting" and "choice" elements); SettingMeta.h and SettingGroup.h
  // say what is read and how it fails.
  Meta::SettingGroup createSettingGroup(_xmlNode* node, const std::string& serviceId,
                                        bool global) const;
  SettingMeta createSettingMeta(_xmlNode* node, const std::string& serviceId, bool global) const;
  SettingChoice createSettingChoice(_xmlNode* node) const;
  // Scripts of a service and screenshots of the presentation (ScriptInfo.h, ScreenshotInfo.h).
  Meta::ScriptInfo createConfigurationScriptInfo(_xmlNode* node) const;
  Meta::ScriptInfo createBackupScriptInfo(_xmlNode* node) const;
  Meta::ScriptInfo createVerifyScriptInfo(_xmlNode* node) const;
  Meta::ScriptInfo createResourceScriptInfo(_xmlNode* node) const;
  Meta::ScriptInfo createLicenseScriptInfo(_xmlNode* node) const;
  Meta::ScreenshotInfo createScreenshotInfo(_xmlNode* node) const;
  // The package's "content" element (ContentDeliveryInfo.h).
  Meta::ContentDeliveryInfo createContentDeliveryInfo(_xmlNode* content) const;
  // A change-log "version" element, and the licence of a service element (LicenseInfo.h).
  Meta::ChangeLogEntry createChangeLogEntry(_xmlNode* version) const;
  Meta::LicenseInfo createLicenseInfo(_xmlNode* service) const;

  // Requirements (the descriptor model's internals). Each reads its element as its view's
  // header says and throws that view's errors; a requirement of an aspect the descriptor has
  // no record of throws "[findOrThrow]: ...". Apache, AspNet, IIS, PHP and Perl take the
  // requirements element, the others their own element.
  Meta::RequirementChoice createRequirementChoice(_xmlNode* choice) const;
  Meta::RequirementGroup createRequirementGroup(_xmlNode* requirements) const;
  Meta::Apache::RequirementInfo createApacheRequirementInfo(_xmlNode* requirements) const;
  Meta::AspNet::RequirementInfo createAspNetRequirementInfo(_xmlNode* requirements) const;
  Meta::IIS::RequirementInfo createIISRequirementInfo(_xmlNode* requirements) const;
  Meta::PHP::RequirementInfo createPHPRequirementInfo(_xmlNode* requirements) const;
  Meta::Perl::RequirementInfo createPerlRequirementInfo(_xmlNode* requirements) const;
  Meta::Perl::Module createPerlModule(_xmlNode* module) const;
  // Reads nothing of `service`; shares `mappings`.
  Meta::Webspace::RequirementInfo createWebspaceRequirementInfo(
      _xmlNode* service, const Util::SharedList<Meta::URLMappingInfo>& mappings) const;
  Meta::Database::RequirementInfo createDatabaseRequirementInfo(_xmlNode* db) const;
  Meta::Database::RequirementFeature createRequirementFeature(_xmlNode* privilege) const;
  Meta::Environment::RequirementInfo createEnvironmentRequirementInfo(_xmlNode* environment) const;
  Meta::Hardware::RequirementInfo createHardwareRequirementInfo(_xmlNode* hardware) const;
  Meta::Hardware::Configuration createConfiguration(_xmlNode* configuration) const;
  Meta::License::RequirementInfo createLicenseRequirementInfo(_xmlNode* license) const;
  Meta::Mail::RequirementInfo createMailRequirementInfo(_xmlNode* element) const;
  Meta::Matching::RequirementInfo createMatchingRequirementInfo(_xmlNode* resource) const;
  Meta::Service::RequirementInfo createServiceRequirementInfo(_xmlNode* service) const;
  Meta::DNS::RequirementInfo createDNSRequirementInfo(_xmlNode* record) const;

  // Node helpers, usable without a helper object.
  //
  // The value of the first attribute whose local name is `name` (any namespace, so
  // "xml:lang" never matches); "" when absent, or throws "element with unspecified '<name>'"
  // when required. A present but empty attribute gives "" either way.
  static std::string nodeattr(_xmlNode* element, const std::string& name, bool required);
  // Element: its first text child, untrimmed ("" when none); attribute: its value; else "".
  static std::string nodetext(_xmlNode* node);
  // nodetext of the first node `expression` selects from `context` ("" when none). Throws
  // "failed to evaluate xpath expression" and
  // "unsupported type of xpath evaluation result, must be nodeset".
  static std::string nodetext(_xmlNode* context, const std::string& expression);
  // The element's first text child; empty for a node that is not an element or has none.
  static boost::optional<std::string> nodetextOptional(_xmlNode* element);
  static std::string getXmlNodeName(_xmlNode* node);
  static std::string getXmlNodeNamespaceURI(_xmlNode* node);
  static std::string getXmlAttributeName(_xmlAttr* attribute);
  static std::string getXmlAttributeValue(_xmlAttr* attribute);
  // The first child of any kind named exactly `name` (the first child at all when empty).
  static _xmlNode* getXmlNodeChild(_xmlNode* parent, const std::string& name);

  // Records of the application, service and script queries.
  struct LicenseInfo {
    std::string serviceId;
    std::string id;
    std::string type;
    bool needQuery = false;
    bool mandatory = false;
  };
  struct Resource {
    std::string id;
    std::string resourceClass;
    std::string limitingSetting;
    std::string serviceId;
  };
  struct UpgradePossibility {
    std::string match;
    std::string version;
    // 1 patchable-from, 2 patch(es), 3 upgradable-from, 4 upgrade(s), 0 anything else.
    int kind = 0;
  };
  enum ApplicationCapability {
    CAPABILITY_BACKUP = 0,
    CAPABILITY_BRANDING = 1,
    CAPABILITY_MAIL = 2
  };
  struct Service {
    std::string id;
    // "" for a top-level service.
    std::string parentId;
    int provisioningKind = 0;
    bool accountService = false;
    // Left empty by the queries.
    std::string extra;
  };
  struct ReferencingValueSetting {
    std::string settingId;
    std::string referencedSettingId;
    // "" when the setting refers to the master package.
    std::string referencedServiceId;
  };
  // 0 without container templates; with them 1 when the service maps URLs, else 2.
  enum ProvisioningType {
    PROVISIONING_NO_TEMPLATES = 0,
    PROVISIONING_URL_MAPPED = 1,
    PROVISIONING_NOT_URL_MAPPED = 2
  };
  struct Script {
    std::string name;
    std::string language;
    bool binaryExecutable = false;
    bool privileged = false;
    bool structuredOutput = false;
  };
  struct BackupScript : Script {
    bool sufficient = false;
  };
  struct ConfigurationScript : Script {
    bool statusControl = false;
  };
  struct ProvisioningScenario {
    std::set<std::string> requirementIds;
    std::string xml;
  };

  // Application queries. "version-release" of the application ("-" without either).
  std::string getApplicationVersion() const;
  // The path of the first icon element (presentation or root), "" when none.
  std::string getApplicationIconPath() const;
  // Category texts joined by ", ".
  std::string getCategories() const;
  std::vector<std::string> getImagesPathsInPackage() const;
  // Summary text by xml:lang ("" for the one without a language); a later one replaces.
  std::map<std::string, std::string> getLocalizedSummary() const;
  std::string getMasterApplicationUID() const;
  std::string getMasterPackageCondition() const;
  std::vector<Resource> getResources() const;
  // Licence requirements of every service with an id. Throws nodeattr's message for a licence
  // without type.
  std::vector<LicenseInfo> getLicenses() const;
  std::set<ApplicationCapability> getApplicationCapabilities() const;
  // Patches and upgrades by "match"; without any, the older versions the package patches or
  // upgrades from. Throws "no valid 'match' attribute of '<name>' element".
  std::vector<UpgradePossibility> getUpgradePossibilities() const;

  // Service and setting queries. Ids and classes given by the caller are matched as texts:
  // they never change the expression that selects.
  //
  // Every service (or the top-level ones) in document order, parents first. Throws for a
  // service without id, and "element 'service' with unspecified attribute 'id'" for an empty id.
  std::vector<Service> getServices(bool topLevelOnly) const;
  ProvisioningType getProvisioningType() const;
  bool hasServicesForAccount() const;
  bool isServiceMainEntryPointURLDefined(const std::string& serviceId) const;
  std::set<std::string> getServiceSettingsOfClass(const std::string& serviceId,
                                                  const std::string& settingClass) const;
  std::set<std::string> getServiceSettingsPreconfigurableForSystem(
      const std::string& serviceId) const;
  std::set<std::string> getServiceTrackableSettings(const std::string& serviceId) const;
  std::set<std::string> getServiceInstallationOnlySettings(const std::string& serviceId) const;
  std::vector<ReferencingValueSetting> getServiceReferencingValueSettings(
      const std::string& serviceId) const;
  // Appends the ids of the services declaring a setting with that uuid.
  void getServicesBySettingUUID(const std::string& uuid, std::vector<std::string>& out) const;

  // Scripts and provisioning scenarios of a service for a set of chosen requirement ids.
  //
  // The scenario document: the service's plain requirements and the chosen alternatives, and
  // the provision elements that apply; "" when the provision has only alternative sections and
  // none applies.
  std::string getServiceProvisioningXMLScenario(const std::string& serviceId,
                                                const std::set<std::string>& chosen) const;
  // One scenario per combination of the alternatives not yet chosen, the last choice varying
  // fastest.
  std::vector<ProvisioningScenario> getServiceProvisioningScenarios(
      const std::string& serviceId, const std::set<std::string>& chosen) const;
  // Each fills `script` and returns true when the scenario has the script; throws "failed to
  // parse provisioning scenario xml" when there is no scenario.
  bool getServiceConfigurationScript(const std::string& serviceId,
                                     const std::set<std::string>& chosen,
                                     ConfigurationScript& script) const;
  bool getServiceBackupScript(const std::string& serviceId, const std::set<std::string>& chosen,
                              BackupScript& script) const;
  bool getServiceLicensingScript(const std::string& serviceId, const std::set<std::string>& chosen,
                                 Script& script) const;
  bool getServiceResourceScript(const std::string& serviceId, const std::set<std::string>& chosen,
                                Script& script) const;
  bool getServiceVerificationScript(const std::string& serviceId,
                                    const std::set<std::string>& chosen, Script& script) const;
  bool getServiceScriptByFileName(const std::string& serviceId, const std::set<std::string>& chosen,
                                  const std::string& fileName, Script& script) const;

  // For the library's own units.
  MetadataHelperImp& imp() const { return *imp_; }

 private:
  std::shared_ptr<MetadataHelperImp> imp_;
};

}  // namespace Controller
}  // namespace Xib
