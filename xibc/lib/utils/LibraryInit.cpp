// The library's process-wide objects, built at load in this file's order and destroyed at
// unload in the reverse order.
//
// Everything process-wide lives here, in one translation unit: the order of dynamic
// initialisation within a unit is the order of definition, and destruction runs backwards,
// while the order across units is unspecified. Other units hold no static object that needs
// a constructor; they reach these objects through functions or the constants' names.
//
// Adding a step: define the object at its place below (a constant, an object whose
// constructor and destructor do the work, or a LoadStep that calls a function at load and
// optionally another at unload).

#include "BackendBridge.h"
#include "meta/LicenseImp.h"
#include "SymmetricEncryptionInit.h"
#include "UnitNames.h"
#include "platform/Logger.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/SettingMetaConstants.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Provision/EntryPointConstants.h"
#include "xib/Registry/BackupArchiveOptions.h"
#include "xib/Registry/DBAccess/ResourceConfigurationView.h"
#include "xib/Util/Log.h"

#include <map>
#include <string>

namespace Xib {
namespace {

// Runs `load` when built and `unload` (when given) when destroyed.
class LoadStep {
 public:
  explicit LoadStep(void (*load)(), void (*unload)() = nullptr) : unload_(unload) {
    if (load) load();
  }
  ~LoadStep() {
    if (unload_) unload_();
  }
  LoadStep(const LoadStep&) = delete;
  LoadStep& operator=(const LoadStep&) = delete;

 private:
  void (*unload_)();
};

std::string uri(const char* segment) { return std::string(Meta::kStandardNamespaceURI) + segment; }

}  // namespace

// Step 1: the sockets library needs no start-up on this platform.

// The standard's own namespace, from which every aspect namespace is built.
const std::string Meta::standardNS = Meta::kStandardNamespaceURI;

// Step 2: the view and its columns.
namespace Registry {
namespace DBAccess {
const std::string ResourceConfigurationView::VIEW_NAME = "xib_v_resource_configuration";
const std::string ResourceConfigurationView::REGISTRY_OBJECT_ID = "registry_object_id";
const std::string ResourceConfigurationView::NAME = "name";
const std::string ResourceConfigurationView::TYPE = "type";
const std::string ResourceConfigurationView::INT_VALUE = "int_value";
const std::string ResourceConfigurationView::FLOAT_VALUE = "float_value";
const std::string ResourceConfigurationView::STRING_VALUE = "string_value";
const std::string ResourceConfigurationView::BOOL_VALUE = "bool_value";
const std::string ResourceConfigurationView::DATE_VALUE = "date_value";
const std::string ResourceConfigurationView::VERSION_MAJOR_VALUE = "version_major_value";
const std::string ResourceConfigurationView::VERSION_MINOR_VALUE = "version_minor_value";
const std::string ResourceConfigurationView::VERSION_MICRO_VALUE = "version_micro_value";
const std::string ResourceConfigurationView::VERSION_NANO_VALUE = "version_nano_value";
}  // namespace DBAccess
}  // namespace Registry

// Step 3: the library logger.
namespace {
Platform::Logger libraryLogger("XIBC");
}  // namespace

Platform::Logger& Util::logger() { return libraryLogger; }

// Step 4: the log bridges on "RDBMS" and "XIBC" (rdbms::logger goes to level 50).
namespace {
Util::LogBridges logBridges(libraryLogger);
}  // namespace

// Step 5: descriptor names of the first units.
const std::string Names::ChangeLogEntry::kVersion = "version";
const std::string Names::ChangeLogEntry::kRelease = "release";
const std::string Names::ChangeLogEntry::kDate = "date";
const std::string Names::ChangeLogEntry::kEntry = "entry";

const std::string Names::ContentDeliveryInfo::kAlgorithm = "algorithm";
const std::string Names::ContentDeliveryInfo::kPath = "path";
const std::string Names::ContentDeliveryInfo::kUrl = "url";
const std::string Names::ContentDeliveryInfo::kFilename = "filename";
const std::string Names::ContentDeliveryInfo::kChecksum = "checksum";
const std::string Names::ContentDeliveryInfo::kClass = "class";
const std::string Names::ContentDeliveryInfo::kArchiveRoot = "archive-root";
const std::string Names::ContentDeliveryInfo::kTemplate = "template";
const std::string Names::ContentDeliveryInfo::kTemplates = "templates";
const std::string Meta::Nuvrak::nuvrakNS = uri("/nuvrak");

const std::string Names::EntryPointParam::kName = "name";
const std::string Names::EntryPointParam::kClass = "class";
const std::string Names::EntryPointParam::kValueOfSetting = "value-of-setting";

const std::string Names::HandlerInfo::kDisabled = "disabled";
const std::string Names::HandlerInfo::kExtension = "extension";
const std::string Names::HandlerInfo::kWritable = "writable";
const std::string Names::HandlerInfo::kReadable = "readable";
const std::string Names::HandlerInfo::kHandler = "handler";
const std::string Names::HandlerInfo::kPermissions = "permissions";
const std::string Names::HandlerInfo::kHandlerType = "handler-type";
const std::string Names::HandlerInfo::kAllFiles = "all-files";
const std::string Meta::CGI::CGINS = uri("/cgi");

const std::string Names::InfoLink::kClass = "class";
const std::string Names::InfoLink::kHref = "href";

const std::string Names::LicenseInfo::kFile = "file";
const std::string Names::LicenseInfo::kUrl = "url";
const std::string Names::LicenseInfo::kName = "name";
const std::string Names::LicenseInfo::kMustAccept = "must-accept";
const std::string Names::LicenseInfo::kFree = "free";
const std::string Names::LicenseInfo::kCommercial = "commercial";
const std::string Names::LicenseInfo::kLicense = "license";
const std::string Names::LicenseInfo::kText = "text";
const std::string Names::LicenseInfo::kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
const std::string Names::LicenseInfo::kLang = "lang";

// Step 6: the text of a service without a licence.
const Meta::LicenseText Meta::EMPTY_LICENSE_TEXT(*new Meta::LicenseText::LicenseTextImp());

// Step 7.
const std::string Names::MappingInfo::kMapping = "mapping";
const std::string Names::MappingInfo::kUrl = "url";
const std::string Names::MappingInfo::kPath = "path";
const std::string Names::MappingInfo::kShared = "shared";
const std::string Names::MappingInfo::kVirtual = "virtual";
const std::string Names::MappingInfo::kHref = "href";

const std::string Names::PackageInfo::kId = "id";
const std::string Names::PackageInfo::kGlobalSettings = "global-settings";
const std::string Names::PackageInfo::kSettings = "settings";
const std::string Names::PackageInfo::kGroup = "group";
const std::string Names::PackageInfo::kName = "name";
const std::string Names::PackageInfo::kVersion = "version";
const std::string Names::PackageInfo::kRelease = "release";
const std::string Names::PackageInfo::kSetting = "setting";
const std::string Names::PackageInfo::kHomepage = "homepage";
const std::string Names::PackageInfo::kPresentation = "presentation";
const std::string Names::PackageInfo::kContent = "content";
const std::string Names::PackageInfo::kVendor = "vendor";
const std::string Names::PackageInfo::kPackager = "packager";
const std::string Names::PackageInfo::kPackaged = "packaged";
const std::string Names::PackageInfo::kService = "service";
const std::string Names::PackageInfo::kGlobal = "global";
const std::string Names::PackageInfo::kMasterPackage = "master-package";
const std::string Names::PackageInfo::kPackage = "package";
const std::string Names::PackageInfo::kMatch = "match";
const std::string Names::PackageInfo::kPatch = "patch";
const std::string Names::PackageInfo::kUpgrade = "upgrade";
const std::string Names::PackageInfo::kPatchableFrom = "patchable-from";
const std::string Names::PackageInfo::kUpgradableFrom = "upgradable-from";
const std::string Names::PackageInfo::kUpgrades = "upgrades";
const std::string Names::PackageInfo::kPatches = "patches";

// Step 8: the descriptor cache, its mutex first (added with package loading).

// Step 9.
const std::string Names::PresentationInfo::kCategories = "categories";
const std::string Names::PresentationInfo::kCategory = "category";
const std::string Names::PresentationInfo::kLanguages = "languages";
const std::string Names::PresentationInfo::kLanguage = "language";
const std::string Names::PresentationInfo::kPath = "path";
const std::string Names::PresentationInfo::kSummary = "summary";
const std::string Names::PresentationInfo::kDescription = "description";
const std::string Names::PresentationInfo::kIcon = "icon";
const std::string Names::PresentationInfo::kChangelog = "changelog";
const std::string Names::PresentationInfo::kVersion = "version";
const std::string Names::PresentationInfo::kScreenshot = "screenshot";

const std::string Names::RequirementInfo::kId = "id";
const std::string Names::RequirementInfo::kVersion = "version";
const std::string Names::RequirementInfo::kMatch = "match";
const std::string Names::RequirementInfo::kMaxNotIncluding = "max-not-including";
const std::string Names::RequirementInfo::kMin = "min";
const std::string Names::RequirementInfo::kExtension = "extension";
const std::string Names::RequirementInfo::kFunction = "function";
const std::string Names::RequirementInfo::kAllowUrlFopen = "allow-url-fopen";
const std::string Names::RequirementInfo::kFileUploads = "file-uploads";
const std::string Names::RequirementInfo::kMagicQuotesGpc = "magic-quotes-gpc";
const std::string Names::RequirementInfo::kRegisterGlobals = "register-globals";
const std::string Names::RequirementInfo::kRequirements = "requirements";
const std::string Names::RequirementInfo::kSafeMode = "safe-mode";
const std::string Names::RequirementInfo::kShortOpenTag = "short-open-tag";
const std::string Names::RequirementInfo::kMemoryLimit = "memory-limit";
const std::string Names::RequirementInfo::kMaxExecutionTime = "max-execution-time";
const std::string Names::RequirementInfo::kPostMaxSize = "post-max-size";
const std::string Names::RequirementInfo::kFeatures = "features";
const std::string Names::RequirementInfo::kRecord = "record";
const std::string Names::RequirementInfo::kDisabled = "disabled";
const std::string Names::RequirementInfo::kDefaultName = "default-name";
const std::string Names::RequirementInfo::kCanUseTablesPrefix = "can-use-tables-prefix";
const std::string Names::RequirementInfo::kServerType = "server-type";
const std::string Names::RequirementInfo::kServerMinVersion = "server-min-version";
const std::string Names::RequirementInfo::kDb = "db";
const std::string Names::RequirementInfo::kPrivilege = "privilege";
const std::string Names::RequirementInfo::kHtaccess = "htaccess";
const std::string Names::RequirementInfo::kRequiredModule = "required-module";
const std::string Names::RequirementInfo::kCpu = "cpu";
const std::string Names::RequirementInfo::kRam = "ram";
const std::string Names::RequirementInfo::kHardware = "hardware";
const std::string Names::RequirementInfo::kMinimal = "minimal";
const std::string Names::RequirementInfo::kRecommended = "recommended";
const std::string Names::RequirementInfo::kEnvironment = "environment";
const std::string Names::RequirementInfo::kX86 = "x86";
const std::string Names::RequirementInfo::kX86_64 = "x86_64";
const std::string Names::RequirementInfo::kWindows = "windows";
const std::string Names::RequirementInfo::kLinux = "linux";
const std::string Names::RequirementInfo::kFreebsd = "freebsd";
const std::string Names::RequirementInfo::kMacos = "macos";
const std::string Names::RequirementInfo::kResource = "resource";
const std::string Names::RequirementInfo::kType = "type";
const std::string Names::RequirementInfo::kImap = "imap";
const std::string Names::RequirementInfo::kImapSsl = "imap-ssl";
const std::string Names::RequirementInfo::kImapTls = "imap-tls";
const std::string Names::RequirementInfo::kPop3 = "pop3";
const std::string Names::RequirementInfo::kPop3Apop = "pop3-apop";
const std::string Names::RequirementInfo::kPop3Tls = "pop3-tls";
const std::string Names::RequirementInfo::kSmtp = "smtp";
const std::string Names::RequirementInfo::kSmtpSsl = "smtp-ssl";
const std::string Names::RequirementInfo::kSmtpTls = "smtp-tls";
const std::string Names::RequirementInfo::kAccess = "access";
const std::string Names::RequirementInfo::kOutgoing = "outgoing";
const std::string Names::RequirementInfo::kMailbox = "mailbox";
const std::string Names::RequirementInfo::kName = "name";
const std::string Names::RequirementInfo::kModule = "module";
const std::string Names::RequirementInfo::kActivePerl = "active_perl";
const std::string Names::RequirementInfo::kModPerl = "mod_perl";
const std::string Names::RequirementInfo::kExternal = "external";
const std::string Names::RequirementInfo::kPrefix = "prefix";
const std::string Names::RequirementInfo::kCurrent = "current";
const std::string Names::RequirementInfo::kWildcard = "wildcard";
const std::string Names::RequirementInfo::kValueOfSetting = "value-of-setting";
const std::string Names::RequirementInfo::kSrc = "src";
const std::string Names::RequirementInfo::kDst = "dst";
const std::string Names::RequirementInfo::kPriority = "priority";
const std::string Names::RequirementInfo::kText = "text";
const std::string Names::RequirementInfo::kWeight = "weight";
const std::string Names::RequirementInfo::kPort = "port";
const std::string Names::RequirementInfo::kIp = "ip";
const std::string Names::RequirementInfo::kService = "service";
const std::string Names::RequirementInfo::kProtocol = "protocol";
const std::string Names::RequirementInfo::kSubstitute = "substitute";
const std::string Names::RequirementInfo::kPool = "pool";
const std::string Names::RequirementInfo::kMode = "mode";
const std::string Names::RequirementInfo::kNeedQuery = "need-query";
const std::string Names::RequirementInfo::kOptional = "optional";
const std::string Names::RequirementInfo::kLicense = "license";
const std::string Names::RequirementInfo::kClass = "class";
const std::string Names::RequirementInfo::kRemove = "remove";
const std::string Names::RequirementInfo::kUnique = "unique";
const std::string Names::RequirementInfo::kUnconditional = "unconditional";
const std::string Names::RequirementInfo::kUuid = "uuid";
const std::string Names::RequirementInfo::kScope = "scope";
const std::string Names::RequirementInfo::kMysqlNS = uri("/db/mysql");
const std::string Meta::choiceNS = "Dummy Namespace for choices";
const std::string Meta::PHP::phpNS = uri("/php");
const std::string Meta::Database::databaseNS = uri("/db");
const std::string Meta::AspNet::aspnetNS = uri("/aspnet");
const std::string Meta::Apache::apacheNS = uri("/apache");
const std::string Meta::Hardware::hardwareNS = uri("/hardware");
const std::string Meta::Environment::environmentNS = uri("/environment");
const std::string Meta::Matching::matchingNS = uri("/matching");
const std::string Meta::Mail::mailNS = uri("/mail");
const std::string Meta::Perl::perlNS = uri("/perl");
const std::string Meta::DNS::dnsNS = uri("/dns");
const std::string Meta::IIS::iisNS = uri("/iis");
const std::string Meta::License::licenseNS = uri("/licensing");
const std::string Meta::Service::serviceNS = uri("/service");
const std::string Meta::Webspace::webspaceNS = uri("/webspace");

const std::string Names::ScreenshotInfo::kPath = "path";
const std::string Names::ScreenshotInfo::kDescription = "description";

const std::string Names::ScriptInfo::kName = "name";
const std::string Names::ScriptInfo::kScriptLanguage = "script-language";
const std::string Names::ScriptInfo::kConfigurationScriptLanguage = "configuration-script-language";
const std::string Names::ScriptInfo::kBinaryExecutable = "binary-executable";
const std::string Names::ScriptInfo::kPrivileged = "privileged";
const std::string Names::ScriptInfo::kStructuredOutput = "structured-output";
const std::string Names::ScriptInfo::kStatusControl = "status-control";
const std::string Names::ScriptInfo::kSufficient = "sufficient";
const std::string Names::ScriptInfo::kPollInterval = "poll-interval";

const std::string Names::ServiceInfo::kChoice = "choice";
const std::string Names::ServiceInfo::kRequirements = "requirements";
const std::string Names::ServiceInfo::kResources = "resources";
const std::string Names::ServiceInfo::kResource = "resource";
const std::string Names::ServiceInfo::kGlobal = "global";
const std::string Names::ServiceInfo::kId = "id";
const std::string Names::ServiceInfo::kClass = "class";
const std::string Names::ServiceInfo::kSingular = "singular";
const std::string Names::ServiceInfo::kSetting = "setting";
const std::string Names::ServiceInfo::kSettings = "settings";
const std::string Names::ServiceInfo::kService = "service";
const std::string Names::ServiceInfo::kGroup = "group";
const std::string Names::ServiceInfo::kPresentation = "presentation";
const std::string Names::ServiceInfo::kRequirementsId = "requirements-id";
const std::string Names::ServiceInfo::kConfigurationScript = "configuration-script";
const std::string Names::ServiceInfo::kBackupScript = "backup-script";
const std::string Names::ServiceInfo::kVerifyScript = "verify-script";
const std::string Names::ServiceInfo::kResourceScript = "resource-script";
const std::string Names::ServiceInfo::kLicenseScript = "license-script";
const std::string Names::ServiceInfo::kProvision = "provision";
const std::string Names::ServiceInfo::kWhenChosen = "when-chosen";
const std::string Names::ServiceInfo::kUrlMapping = "url-mapping";

const std::string Names::ServicePresentationInfo::kPath = "path";
const std::string Names::ServicePresentationInfo::kName = "name";
const std::string Names::ServicePresentationInfo::kSummary = "summary";
const std::string Names::ServicePresentationInfo::kIcon = "icon";
const std::string Names::ServicePresentationInfo::kEntryPoints = "entry-points";
const std::string Names::ServicePresentationInfo::kEntry = "entry";
const std::string Names::ServicePresentationInfo::kInfolinks = "infolinks";
const std::string Names::ServicePresentationInfo::kLink = "link";
const std::string Names::ServicePresentationInfo::kXmlNamespace =
    "http://www.w3.org/XML/1998/namespace";
const std::string Names::ServicePresentationInfo::kLang = "lang";

const std::string Names::SettingGroup::kGlobal = "global";
const std::string Names::SettingGroup::kName = "name";
const std::string Names::SettingGroup::kClass = "class";
const std::string Names::SettingGroup::kGroup = "group";
const std::string Names::SettingGroup::kSetting = "setting";

const std::string Names::SettingMeta::kName = "name";
const std::string Names::SettingMeta::kDescription = "description";
const std::string Names::SettingMeta::kId = "id";
const std::string Names::SettingMeta::kErrorMessage = "error-message";
const std::string Names::SettingMeta::kInstallationOnly = "installation-only";
const std::string Names::SettingMeta::kTrackOldValue = "track-old-value";
const std::string Names::SettingMeta::kVisibility = "visibility";
const std::string Names::SettingMeta::kProtected = "protected";
const std::string Names::SettingMeta::kChoice = "choice";
const std::string Names::SettingMeta::kHidden = "hidden";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_BOOL = "boolean";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_INT = "integer";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_FLOAT = "float";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_STRING = "string";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_PASSWORD = "password";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_EMAIL = "email";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_DOMAIN_NAME = "domain-name";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_HOSTNAME = "host-name";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_ENUM = "enum";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_DATE = "date";
const std::string Controller::SettingMetaConstants::SETTING_VALUE_TYPE_TIME = "time";

// Step 10: built from the value types of step 9 and the columns of step 2.
namespace {
std::map<std::string, std::string> valueTypeColumns() {
  using Controller::SettingMetaConstants;
  namespace View = Registry::DBAccess::ResourceConfigurationView;
  return {
      {SettingMetaConstants::SETTING_VALUE_TYPE_INT, View::INT_VALUE},
      {SettingMetaConstants::SETTING_VALUE_TYPE_FLOAT, View::FLOAT_VALUE},
      {SettingMetaConstants::SETTING_VALUE_TYPE_STRING, View::STRING_VALUE},
      {SettingMetaConstants::SETTING_VALUE_TYPE_BOOL, View::BOOL_VALUE},
      {SettingMetaConstants::SETTING_VALUE_TYPE_DATE, View::DATE_VALUE},
  };
}
}  // namespace
const std::map<std::string, std::string>
    Registry::DBAccess::ResourceConfigurationView::VALUE_TYPE_COLUMNS = valueTypeColumns();

// Step 11.
const std::string Names::URLMappingInfo::kDefaultPrefix = "default-prefix";
const std::string Names::URLMappingInfo::kInstalledSize = "installed-size";
const std::string Names::URLMappingInfo::kSiteRoot = "site-root";
const std::string Names::URLMappingInfo::kMapping = "mapping";

const std::string Names::UpdateInfo::kMode = "mode";
const std::string Names::UpdateInfo::kMatch = "match";
const std::string Names::UpdateInfo::kRecommended = "recommended";
const std::string Names::UpdateInfo::kPatchableFrom = "patchable-from";
const std::string Names::UpdateInfo::kUpgradableFrom = "upgradable-from";
const std::string Names::UpdateInfo::kUpgrades = "upgrades";
const std::string Names::UpdateInfo::kPatches = "patches";
const std::string Names::UpdateInfo::kVersion = "version";
const std::string Names::UpdateInfo::kRelease = "release";

const std::string Names::VendorInfo::kPackagerUri = "packager-uri";
const std::string Names::VendorInfo::kPackageHomepage = "package-homepage";
const std::string Names::VendorInfo::kPackager = "packager";
const std::string Names::VendorInfo::kName = "name";
const std::string Names::VendorInfo::kHomepage = "homepage";
const std::string Names::VendorInfo::kIcon = "icon";
const std::string Names::VendorInfo::kUri = "uri";

const std::string Controller::MetadataHelper::ACCOUNT_PROP_LOCALE = "locale";
const std::string Controller::MetadataHelper::ACCOUNT_PROP_LOGIN = "login";
const std::string Controller::MetadataHelper::ACCOUNT_PROP_PASSWORD = "password";
const std::string Controller::MetadataHelper::ACCOUNT_PROP_SUBSCRIPTION_ID = "subscription_id";
const std::string Controller::MetadataHelper::SETTING_LIST_ORDER_CUSTOM = "custom";
const std::string Controller::MetadataHelper::SETTING_LIST_ORDER_ID = "id";
const std::string Controller::MetadataHelper::SETTING_LIST_ORDER_NAME = "name";
const std::string Controller::MetadataHelper::TRUE_TEXT = "true";
const std::string Controller::MetadataHelper::FALSE_TEXT = "false";

// Step 12: the XML parser's ParserInitializer.
namespace {
Controller::XPathHelper::ParserInitializer parserInitializer;
}  // namespace

// Step 13: the resource types.
const std::string Hosting::ENVIRONMENT_RESOURCE_TYPE = "xib.environment";
const std::string Hosting::NUVRAK_CONTAINER_RESOURCE_TYPE = "xib.virtualization.nuvrak.container";
const std::string Hosting::DATABASE_RESOURCE_TYPE = "xib.database";
const std::string Hosting::DNS_RECORD_RESOURCE_TYPE = "xib.dns.record";
const std::string Hosting::MAILBOX_RESOURCE_TYPE = "xib.mail.mailbox";
const std::string Hosting::OUTGOING_MAIL_RESOURCE_TYPE = "xib.mail.outgoing";
const std::string Hosting::LICENSE_RESOURCE_TYPE = "xib.license";
const std::string Hosting::DOMAIN_RESOURCE_TYPE = "xib.dns.domain";
const std::string Hosting::IPADDRESS_RESOURCE_TYPE = "xib.dns.ip";
const std::string Hosting::USER_RESOURCE_TYPE = "xib.user";
const std::string Hosting::SERVICE_RESOURCE_TYPE = "xib.service";
const std::string Hosting::REQUIREMENTCHOICE_RESOURCE_TYPE = "xib.choice";
const std::string Hosting::APACHE_RESOURCE_TYPE = "xib.apache";
const std::string Hosting::ASP_RESOURCE_TYPE = "xib.asp";
const std::string Hosting::HARDWARE_RESOURCE_TYPE = "xib.hardware";
const std::string Hosting::IIS_RESOURCE_TYPE = "xib.hardware";
const std::string Hosting::PERL_RESOURCE_TYPE = "xib.perl";
const std::string Hosting::PHP_RESOURCE_TYPE = "xib.php";
const std::string Hosting::WEBSPACE_RESOURCE_TYPE = "xib.webspace";

// Step 14: the backup archive's type registrations (added with the backup archive).
// Its options are constant-initialised and exist before any step.
int Registry::BackupArchiveOptions::opt_none = 0;
int Registry::BackupArchiveOptions::opt_with_package_config = 1;

// Step 15: the transaction context holder (added with the registry transaction).

// Step 16.
const std::string Names::SettingsMassEncrypter::ENCRYPTED_VALUE_PREFIX = "$AES-128-CBC$";

const std::string Names::SettingsProcessor::UNIQUE_SCOPE_APPLICATION = "application";
const std::string Names::SettingsProcessor::APPLICATION_UNIQUE_VALIDATION =
    "Application unique validation";
const std::string Names::SettingsProcessor::UNIQUE_SCOPE_GLOBAL = "global";
const std::string Names::SettingsProcessor::GLOBAL_UNIQUE_VALIDATION = "Global unique validation";
const std::string Names::SettingsProcessor::UNIQUE_SCOPE_SERVICE = "service";
const std::string Names::SettingsProcessor::SERVICE_UNIQUE_VALIDATION = "Service unique validation";
const std::string Names::SettingsProcessor::UNIQUE_SCOPE_OWNER = "owner";
const std::string Names::SettingsProcessor::OWNER_UNIQUE_VALIDATION = "Owner unique validation";

const std::string Names::SettingsStructuredOutput::kErrors = "errors";
const std::string Names::SettingsStructuredOutput::kError = "error";
const std::string Names::SettingsStructuredOutput::kSettings = "settings";
const std::string Names::SettingsStructuredOutput::kSetting = "setting";
const std::string Names::SettingsStructuredOutput::kSystem = "system";
const std::string Names::SettingsStructuredOutput::kMessage = "message";
const std::string Names::SettingsStructuredOutput::kValue = "value";
const std::string Names::SettingsStructuredOutput::kChoice = "choice";
const std::string Names::SettingsStructuredOutput::kName = "name";
const std::string Names::SettingsStructuredOutput::kId = "id";
const std::string Names::SettingsStructuredOutput::kSettingId = "setting-id";
const std::string Names::SettingsStructuredOutput::kXmlNamespace =
    "http://www.w3.org/XML/1998/namespace";
const std::string Names::SettingsStructuredOutput::kLang = "lang";

const std::string Names::EntryPoint::kPath = "path";
const std::string Names::EntryPoint::kDst = "dst";
const std::string Names::EntryPoint::kLabel = "label";
const std::string Names::EntryPoint::kDescription = "description";
const std::string Names::EntryPoint::kClass = "class";
const std::string Names::EntryPoint::kMethod = "method";
const std::string Names::EntryPoint::kIcon = "icon";
const std::string Names::EntryPoint::kVariable = "variable";

const std::string Names::Counter::kId = "id";
const std::string Names::Counter::kClass = "class";
const std::string Names::Counter::kLimitingSetting = "limiting-setting";
const std::string Names::Counter::kName = "name";
const std::string Names::Counter::kDescription = "description";

const std::string Provision::EntryPointVariableConstants::VARIABLE_CLASS_LOGIN = "login";
const std::string Provision::EntryPointVariableConstants::VARIABLE_CLASS_PASSWORD = "password";
const std::string Provision::EntryPointVariableConstants::VARIABLE_CLASS_LOCALE = "locale";
const std::string Provision::EntryPointConstants::ENTRY_POINT_METHOD_HTTP_POST = "POST";
const std::string Provision::EntryPointConstants::ENTRY_POINT_METHOD_HTTP_GET = "GET";
const std::string Provision::EntryPointConstants::ENTRY_POINT_CLASS_CHECK = "check";
const std::string Provision::EntryPointConstants::ENTRY_POINT_CLASS_FRONTPAGE = "frontpage";
const std::string Provision::EntryPointConstants::ENTRY_POINT_CLASS_LOGIN = "login";
const std::string Provision::EntryPointConstants::ENTRY_POINT_CLASS_MULTISTEP_LOGIN =
    "multi-step-login";
const std::string Provision::EntryPointConstants::ENTRY_POINT_CLASS_CONTROL_PANEL = "control-panel";
const std::string Provision::EntryPointConstants::ENTRY_POINT_CLASS_ACTION = "action";

// Step 17: the default encryption key; never destroyed.
namespace {
LoadStep defaultKey(&Velmora::SymmetricEncryption::detail::createDefaultKey);
}  // namespace

}  // namespace Xib
