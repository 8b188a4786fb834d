// Fixed texts of the library's units: the element and attribute names each descriptor unit
// reads, and the labels and markers of the settings and registry units, one namespace per
// unit. Defined, in load order, by the library's initializer; read-only in between.
#pragma once

#include <string>

namespace Xib {
namespace Names {

namespace ChangeLogEntry {
// The extern is needed: a const at namespace scope otherwise has internal linkage, and every
// source that includes the header would define its own empty string. The defining source must
// include this header or repeat extern, or the linker will not find the symbol.
extern const std::string kVersion;
extern const std::string kRelease;
extern const std::string kDate;
extern const std::string kEntry;
}  // namespace ChangeLogEntry

namespace ContentDeliveryInfo {
// These are std::string objects and not compile-time constants, so they cannot serve as case
// labels or template arguments; code that selects by name has to compare strings.
extern const std::string kAlgorithm;
extern const std::string kPath;
extern const std::string kUrl;
extern const std::string kFilename;
extern const std::string kChecksum;
extern const std::string kClass;
extern const std::string kArchiveRoot;
// Differs from the next name by one letter. Both have the same type, so the compiler accepts
// either one in place of the other.
extern const std::string kTemplate;
extern const std::string kTemplates;
}  // namespace ContentDeliveryInfo

namespace EntryPointParam {
extern const std::string kName;
extern const std::string kClass;
// RequirementInfo declares the same identifier. The two are separate objects, so a change to one
// definition does not reach the other.
extern const std::string kValueOfSetting;
}  // namespace EntryPointParam

namespace HandlerInfo {
// Declaring a name here is only half of adding one: without a matching definition, code that uses
// it compiles and then fails at link time.
extern const std::string kDisabled;
extern const std::string kExtension;
extern const std::string kWritable;
extern const std::string kReadable;
extern const std::string kHandler;
extern const std::string kPermissions;
extern const std::string kHandlerType;
extern const std::string kAllFiles;
}  // namespace HandlerInfo

namespace InfoLink {
// kClass is declared in several of these namespaces. Using-directives for two of them make the
// plain name ambiguous, so qualify it with its unit.
extern const std::string kClass;
extern const std::string kHref;
}  // namespace InfoLink

namespace LicenseInfo {
extern const std::string kFile;
extern const std::string kUrl;
extern const std::string kName;
extern const std::string kMustAccept;
extern const std::string kFree;
extern const std::string kCommercial;
extern const std::string kLicense;
extern const std::string kText;
// Declared together with kLang here, in ServicePresentationInfo and in SettingsStructuredOutput;
// each unit has its own pair of objects.
extern const std::string kXmlNamespace;
extern const std::string kLang;
}  // namespace LicenseInfo

namespace MappingInfo {
extern const std::string kMapping;
// Compare with such a name by value, never by address: kUrl in another namespace is a different
// object even if its text is equal.
extern const std::string kUrl;
extern const std::string kPath;
extern const std::string kShared;
extern const std::string kVirtual;
extern const std::string kHref;
}  // namespace MappingInfo

namespace PackageInfo {
// This namespace has the same name as the class Xib::Meta::PackageInfo. Code that brings in both
// Xib::Meta and Xib::Names with using-directives makes PackageInfo ambiguous, so write
// Names::PackageInfo there.
extern const std::string kId;
extern const std::string kGlobalSettings;
extern const std::string kSettings;
extern const std::string kGroup;
extern const std::string kName;
// Five units declare a kVersion: this one, ChangeLogEntry, PresentationInfo, RequirementInfo and
// UpdateInfo. A new spelling has to be considered for each separately.
extern const std::string kVersion;
extern const std::string kRelease;
extern const std::string kSetting;
extern const std::string kHomepage;
extern const std::string kPresentation;
extern const std::string kContent;
// kVendor, kPackager, kPackaged and kPackage, further down, are four distinct names; the last
// three differ only in their endings, so check which one a lookup uses.
extern const std::string kVendor;
extern const std::string kPackager;
extern const std::string kPackaged;
extern const std::string kService;
extern const std::string kGlobal;
extern const std::string kMasterPackage;
extern const std::string kPackage;
extern const std::string kMatch;
extern const std::string kPatch;
extern const std::string kUpgrade;
extern const std::string kPatchableFrom;
extern const std::string kUpgradableFrom;
extern const std::string kUpgrades;
extern const std::string kPatches;
}  // namespace PackageInfo

namespace PresentationInfo {
// The plural and singular forms, here and for the languages below, are separate strings; neither
// is derived from the other in this header.
extern const std::string kCategories;
extern const std::string kCategory;
extern const std::string kLanguages;
extern const std::string kLanguage;
extern const std::string kPath;
extern const std::string kSummary;
extern const std::string kDescription;
extern const std::string kIcon;
extern const std::string kChangelog;
extern const std::string kVersion;
extern const std::string kScreenshot;
}  // namespace PresentationInfo

namespace RequirementInfo {
// These strings are constructed at run time, so a static object in another source may run before
// them and read an unconstructed string. The same holds inside the definitions: kMysqlNS is built
// from databaseNS, which therefore has to be constructed first.
extern const std::string kId;
extern const std::string kVersion;
extern const std::string kMatch;
extern const std::string kMaxNotIncluding;
extern const std::string kMin;
extern const std::string kExtension;
extern const std::string kFunction;
extern const std::string kAllowUrlFopen;
extern const std::string kFileUploads;
extern const std::string kMagicQuotesGpc;
extern const std::string kRegisterGlobals;
extern const std::string kRequirements;
extern const std::string kSafeMode;
extern const std::string kShortOpenTag;
extern const std::string kMemoryLimit;
extern const std::string kMaxExecutionTime;
extern const std::string kPostMaxSize;
extern const std::string kFeatures;
extern const std::string kRecord;
extern const std::string kDisabled;
extern const std::string kDefaultName;
extern const std::string kCanUseTablesPrefix;
extern const std::string kServerType;
extern const std::string kServerMinVersion;
extern const std::string kDb;
extern const std::string kPrivilege;
extern const std::string kHtaccess;
extern const std::string kRequiredModule;
extern const std::string kCpu;
extern const std::string kRam;
extern const std::string kHardware;
extern const std::string kMinimal;
extern const std::string kRecommended;
extern const std::string kEnvironment;
extern const std::string kX86;
extern const std::string kX86_64;
extern const std::string kWindows;
extern const std::string kLinux;
extern const std::string kFreebsd;
extern const std::string kMacos;
extern const std::string kResource;
extern const std::string kType;
extern const std::string kImap;
extern const std::string kImapSsl;
extern const std::string kImapTls;
extern const std::string kPop3;
extern const std::string kPop3Apop;
extern const std::string kPop3Tls;
extern const std::string kSmtp;
extern const std::string kSmtpSsl;
extern const std::string kSmtpTls;
extern const std::string kAccess;
extern const std::string kOutgoing;
extern const std::string kMailbox;
// Inside RequirementInfo the plain kName means this one; elsewhere the namespace decides which of
// the kName objects is read.
extern const std::string kName;
extern const std::string kModule;
extern const std::string kActivePerl;
extern const std::string kModPerl;
extern const std::string kExternal;
extern const std::string kPrefix;
extern const std::string kCurrent;
extern const std::string kWildcard;
extern const std::string kValueOfSetting;
extern const std::string kSrc;
extern const std::string kDst;
extern const std::string kPriority;
extern const std::string kText;
extern const std::string kWeight;
extern const std::string kPort;
extern const std::string kIp;
extern const std::string kService;
extern const std::string kProtocol;
extern const std::string kSubstitute;
extern const std::string kPool;
extern const std::string kMode;
extern const std::string kNeedQuery;
extern const std::string kOptional;
extern const std::string kLicense;
extern const std::string kClass;
extern const std::string kRemove;
extern const std::string kUnique;
extern const std::string kUnconditional;
extern const std::string kUuid;
extern const std::string kScope;
// The MySQL-specific elements of a database requirement: databaseNS + "/mysql".
extern const std::string kMysqlNS;
}  // namespace RequirementInfo

namespace ScreenshotInfo {
extern const std::string kPath;
extern const std::string kDescription;
}  // namespace ScreenshotInfo

namespace ScriptInfo {
extern const std::string kName;
// Not interchangeable with kConfigurationScriptLanguage below, although both are plain strings and
// a swap would compile.
extern const std::string kScriptLanguage;
extern const std::string kConfigurationScriptLanguage;
extern const std::string kBinaryExecutable;
extern const std::string kPrivileged;
extern const std::string kStructuredOutput;
extern const std::string kStatusControl;
extern const std::string kSufficient;
extern const std::string kPollInterval;
}  // namespace ScriptInfo

namespace ServiceInfo {
// SettingMeta and SettingsStructuredOutput declare a kChoice too, so reading and writing code each
// depend on the constant of their own unit.
extern const std::string kChoice;
extern const std::string kRequirements;
extern const std::string kResources;
extern const std::string kResource;
extern const std::string kGlobal;
extern const std::string kId;
extern const std::string kClass;
extern const std::string kSingular;
extern const std::string kSetting;
extern const std::string kSettings;
extern const std::string kService;
extern const std::string kGroup;
extern const std::string kPresentation;
// A name of its own beside kRequirements, not a suffix added to it at run time.
extern const std::string kRequirementsId;
extern const std::string kConfigurationScript;
extern const std::string kBackupScript;
extern const std::string kVerifyScript;
extern const std::string kResourceScript;
extern const std::string kLicenseScript;
extern const std::string kProvision;
extern const std::string kWhenChosen;
extern const std::string kUrlMapping;
}  // namespace ServiceInfo

namespace ServicePresentationInfo {
extern const std::string kPath;
extern const std::string kName;
extern const std::string kSummary;
extern const std::string kIcon;
extern const std::string kEntryPoints;
extern const std::string kEntry;
extern const std::string kInfolinks;
extern const std::string kLink;
extern const std::string kXmlNamespace;
extern const std::string kLang;
}  // namespace ServicePresentationInfo

namespace SettingGroup {
// Being const, these can be bound by reference without copying, but such a reference must not be
// used after the strings are destroyed at exit.
extern const std::string kGlobal;
extern const std::string kName;
extern const std::string kClass;
extern const std::string kGroup;
extern const std::string kSetting;
}  // namespace SettingGroup

namespace SettingMeta {
extern const std::string kName;
extern const std::string kDescription;
extern const std::string kId;
extern const std::string kErrorMessage;
extern const std::string kInstallationOnly;
extern const std::string kTrackOldValue;
extern const std::string kVisibility;
extern const std::string kProtected;
extern const std::string kChoice;
extern const std::string kHidden;
}  // namespace SettingMeta

namespace URLMappingInfo {
extern const std::string kDefaultPrefix;
extern const std::string kInstalledSize;
extern const std::string kSiteRoot;
extern const std::string kMapping;
}  // namespace URLMappingInfo

namespace UpdateInfo {
// Apart from kMode and kRecommended, each name in this namespace is also declared in PackageInfo.
// The sets are independent, so an edit to a shared term needs both definitions checked.
extern const std::string kMode;
extern const std::string kMatch;
extern const std::string kRecommended;
extern const std::string kPatchableFrom;
extern const std::string kUpgradableFrom;
extern const std::string kUpgrades;
extern const std::string kPatches;
extern const std::string kVersion;
extern const std::string kRelease;
}  // namespace UpdateInfo

namespace VendorInfo {
// kPackagerUri, kPackager and kUri are three separate constants; the first is not put together
// from the other two here.
extern const std::string kPackagerUri;
extern const std::string kPackageHomepage;
extern const std::string kPackager;
extern const std::string kName;
extern const std::string kHomepage;
extern const std::string kIcon;
extern const std::string kUri;
}  // namespace VendorInfo

namespace EntryPoint {
// Separate from EntryPointParam above: both declare kClass, but kName exists only there, so a
// using-directive for the wrong one may still compile for kClass.
extern const std::string kPath;
extern const std::string kDst;
extern const std::string kLabel;
extern const std::string kDescription;
extern const std::string kClass;
extern const std::string kMethod;
extern const std::string kIcon;
extern const std::string kVariable;
}  // namespace EntryPoint

namespace Counter {
extern const std::string kId;
extern const std::string kClass;
extern const std::string kLimitingSetting;
extern const std::string kName;
extern const std::string kDescription;
}  // namespace Counter

namespace SettingsMassEncrypter {
extern const std::string ENCRYPTED_VALUE_PREFIX;
}  // namespace SettingsMassEncrypter

namespace SettingsProcessor {
// The names come in pairs, a scope and its validation, for application, global, service and owner.
// Keep both halves when adding or removing a scope. The namespace shares its name with the class
// Xib::Controller::SettingsProcessor, so code inside Xib::Controller must write
// Names::SettingsProcessor to reach these strings.
extern const std::string UNIQUE_SCOPE_APPLICATION;
extern const std::string APPLICATION_UNIQUE_VALIDATION;
extern const std::string UNIQUE_SCOPE_GLOBAL;
extern const std::string GLOBAL_UNIQUE_VALIDATION;
extern const std::string UNIQUE_SCOPE_SERVICE;
extern const std::string SERVICE_UNIQUE_VALIDATION;
extern const std::string UNIQUE_SCOPE_OWNER;
extern const std::string OWNER_UNIQUE_VALIDATION;
}  // namespace SettingsProcessor

namespace SettingsStructuredOutput {
extern const std::string kErrors;
extern const std::string kError;
extern const std::string kSettings;
extern const std::string kSetting;
extern const std::string kSystem;
extern const std::string kMessage;
extern const std::string kValue;
extern const std::string kChoice;
extern const std::string kName;
extern const std::string kId;
// Distinct from kId just above; the two must not be swapped when output is read or written.
extern const std::string kSettingId;
extern const std::string kXmlNamespace;
extern const std::string kLang;
}  // namespace SettingsStructuredOutput

}  // namespace Names
}  // namespace Xib
