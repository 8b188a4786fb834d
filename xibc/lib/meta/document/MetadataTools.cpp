// The application, service and script queries of a parsed descriptor. Every text that comes
// from a caller or from the descriptor goes into an expression as an XPath literal, so it is
// compared, never evaluated.
#include "meta/document/MetadataHelperImp.h"
#include "meta/document/XmlErrorScope.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/Vercmp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <map>
#include <memory>

namespace Xib {
namespace Controller {

namespace {

const char* const kVersion10 = "1.0";
const char* const kVersion11 = "1.1";

std::string S(const std::string& name) { return makeElementStep(name); }

// Binds the prefix sa that the expressions written out by hand use. The map is built once, on
// first call, and C++ makes that initialisation safe between threads.
const NamespaceMap& saMap() {
  static const NamespaceMap map{{"sa", Meta::standardNS}};
  return map;
}

// A fixed set instead of isspace, so the locale plays no part and characters with negative values
// need no cast.
bool isClassicSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trim(const std::string& text) {
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && isClassicSpace(text[begin])) ++begin;
  while (end > begin && isClassicSpace(text[end - 1])) --end;
  // For text made only of blanks begin has reached end, so the result is empty.
  return text.substr(begin, end - begin);
}

// An XML boolean attribute: "true" or "1" (blanks around allowed).
bool booleanAttribute(xmlNode* element, const std::string& name) {
  const std::string value = trim(MetadataHelper::nodeattr(element, name, false));
  // Case matters, and a missing attribute arrives as an empty string: " 1 " is true, "TRUE" and a
  // missing attribute are false.
  return value == MetadataHelper::TRUE_TEXT || value == "1";
}

// The class list is comma-separated with blanks around the commas (empty entries ignored).
bool hasAccountClass(const std::string& classes) {
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = classes.find(',', start);
    // Whole entries are compared after trimming. "shop, webmail" gives "shop" and then "webmail",
    // which matches; "mywebmail" does not.
    const std::string piece =
        trim(classes.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (piece == "webmail" || piece == "account") return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

std::string localName(xmlNode* node) { return MetadataHelper::getXmlNodeName(node); }

using DocPtr = std::unique_ptr<xmlDoc, void (*)(xmlDoc*)>;

// Parses a scenario document with this parse's own silent error handling.
DocPtr parseScenario(const std::string& text) {
  // The pointer carries xmlFreeDoc, so the document is released on every way out of the caller,
  // exceptions included.
  DocPtr doc(nullptr, &xmlFreeDoc);
  XmlErrorScope quiet;
  xmlParserCtxt* context = xmlNewParserCtxt();
  // libxml2 takes the length as an int, so a longer text is refused before the cast could cut it.
  if (context != nullptr && !text.empty() && text.size() <= static_cast<size_t>(INT_MAX)) {
    // The handlers are set on this one context, so messages about a bad scenario do not reach
    // handlers installed elsewhere.
    context->sax->serror = &XmlErrorScope::silentStructured;
    context->sax->error = &XmlErrorScope::silentGeneric;
    context->sax->warning = &XmlErrorScope::silentGeneric;
    // XML_PARSE_NONET keeps the parser from fetching anything over the network.
    doc.reset(xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr,
                                nullptr, XML_PARSE_NONET));
    if (doc && (context->wellFormed == 0 || xmlDocGetRootElement(doc.get()) == nullptr)) {
      doc.reset();
    }
  }
  // The document does not belong to the context, so it outlives this call.
  if (context != nullptr) xmlFreeParserCtxt(context);
  // An empty text ends here too. getServiceProvisioningXMLScenario returns one when a service
  // offers only when-chosen branches and none of them applies, so the script getters throw in that
  // case.
  if (!doc) XIB_THROW("failed to parse provisioning scenario xml");
  return doc;
}

}  // namespace

// ---- Application queries ----

std::string MetadataHelper::getApplicationVersion() const {
  const std::string application = "/" + S("application");
  // Version "1.2" and release "3" give "1.2-3". The hyphen is there even when one part is missing,
  // so the result is not empty.
  return nodetext(getRootNode(), application + "/" + S("version")) + "-" +
         nodetext(getRootNode(), application + "/" + S("release"));
}

std::string MetadataHelper::getApplicationIconPath() const {
  const std::string application = "/" + S("application");
  // The icon may stand inside presentation or directly under application; the union covers both,
  // and nodetext takes the first node of the result.
  return nodetext(getRootNode(), application + "/" + S("presentation") + "/" + S("icon") +
                                     "/@path | " + application + "/" + S("icon") + "/@path");
}

std::string MetadataHelper::getCategories() const {
  std::vector<xmlNode*> categories;
  imp().selectNodes("//" + S("category"), categories);
  std::string result;
  for (xmlNode* category : categories) {
    const std::string text = nodetext(category);
    // Categories "a" and "b" become "a, b".
    result = result.empty() ? text : result + ", " + text;
  }
  return result;
}

std::vector<std::string> MetadataHelper::getImagesPathsInPackage() const {
  std::vector<xmlNode*> paths;
  // Takes icons at any depth, so those of services are included. A path used twice appears twice.
  imp().selectNodes("//" + S("icon") + "/@path", paths);
  std::vector<std::string> result;
  for (xmlNode* path : paths) result.push_back(nodetext(path));
  return result;
}

std::map<std::string, std::string> MetadataHelper::getLocalizedSummary() const {
  const std::string application = "/" + S("application");
  std::vector<xmlNode*> summaries;
  imp().selectNodes(application + "/" + S("presentation") + "/" + S("summary") + " | " +
                        application + "/" + S("summary"),
                    summaries);
  std::map<std::string, std::string> result;
  for (xmlNode* summary : summaries) {
    std::string language;
    // xmlGetNsProp returns an allocated copy, or null for a summary without a language, which is
    // then filed under the empty key.
    if (xmlChar* lang = xmlGetNsProp(summary, BAD_CAST "lang", XML_XML_NAMESPACE)) {
      language = reinterpret_cast<const char*>(lang);
      xmlFree(lang);
    }
    // If two summaries have the same language, the later one replaces the earlier.
    result[language] = nodetext(summary);
  }
  return result;
}

std::string MetadataHelper::getMasterApplicationUID() const {
  return nodetext(getRootNode(),
                  "/" + S("application") + "/" + S("master-package") + "/" + S("package") + "/@id");
}

std::string MetadataHelper::getMasterPackageCondition() const {
  return nodetext(getRootNode(), "/" + S("application") + "/" + S("master-package") + "/" +
                                     S("package") + "/@match");
}

std::vector<MetadataHelper::Resource> MetadataHelper::getResources() const {
  std::vector<xmlNode*> resources;
  imp().selectNodes("//" + S("resource"), resources);
  std::vector<Resource> result;
  for (xmlNode* resource : resources) {
    Resource record;
    record.id = nodeattr(resource, "id", false);
    record.resourceClass = nodeattr(resource, "class", false);
    record.limitingSetting = nodeattr(resource, "limiting-setting", false);
    // The id is taken two levels up: for a service that holds a requirements element with the
    // resource in it, that is the service. Any other nesting yields the id of whatever element
    // stands there, or an empty string.
    record.serviceId = nodetext(resource, "../../@id");
    result.push_back(record);
  }
  return result;
}

std::vector<MetadataHelper::LicenseInfo> MetadataHelper::getLicenses() const {
  const NamespaceMap map{{"sa", Meta::standardNS}, {"l", Meta::standardNS + "/licensing"}};
  std::vector<xmlNode*> services;
  // Only services with an id are selected, so the required read of that id below does not fail.
  imp().selectNodes(getRootNode(), "//sa:service[@id]", map, services);
  std::vector<LicenseInfo> result;
  for (xmlNode* service : services) {
    std::vector<xmlNode*> licenses;
    // The search starts at the service and looks only in its own requirements, so licences of
    // nested services are listed under those services.
    imp().selectNodes(
        service, "./" + S("requirements") + "/" + makeNamespacedStep("licensing", "license", ""),
        licenses);
    for (xmlNode* license : licenses) {
      LicenseInfo info;
      info.serviceId = nodeattr(service, "id", true);
      info.id = trim(nodeattr(license, "id", false));
      // The type is the one attribute a licence must have; without it the whole call throws.
      info.type = trim(nodeattr(license, "type", true));
      info.needQuery = getXmlNodeChild(license, "need-query") != nullptr;
      // These two flags depend on whether a child element exists, not on its content. A licence is
      // mandatory unless it has an optional child.
      info.mandatory = getXmlNodeChild(license, "optional") == nullptr;
      result.push_back(info);
    }
  }
  return result;
}

std::set<MetadataHelper::ApplicationCapability> MetadataHelper::getApplicationCapabilities() const {
  std::set<ApplicationCapability> result;
  const std::vector<Service> services = getServices(true);
  BackupScript backup;
  // Only the first top-level service is asked for a backup script, and with no requirements
  // chosen. An exception from building or parsing its scenario passes through to the caller.
  if (!services.empty() &&
      getServiceBackupScript(services.front().id, std::set<std::string>(), backup)) {
    result.insert(CAPABILITY_BACKUP);
  }
  // Branding settings: settings of branding groups, or branding settings directly under the
  // global settings.
  std::vector<xmlNode*> branding;
  // The union finds a setting inside a group of class branding as well as a setting that has that
  // class itself.
  imp().selectNodes("//" + S("global-settings") + "/" +
                        makeNamespacedStep("", "group", "@class='branding'") + "/" + S("setting") +
                        "/@id | //" + S("global-settings") + "/" +
                        makeNamespacedStep("", "setting", "@class='branding'") + "/@id",
                    branding);
  if (!branding.empty()) result.insert(CAPABILITY_BRANDING);
  if (!isXPathResultEmpty(getRootNode(), "//" + makeNamespacedStep("mail", "*", ""))) {
    result.insert(CAPABILITY_MAIL);
  }
  return result;
}

std::vector<MetadataHelper::UpgradePossibility> MetadataHelper::getUpgradePossibilities() const {
  // Has the same version-release form as the versions built below, so vercmp compares like with
  // like.
  const std::string current = getApplicationVersion();
  std::vector<UpgradePossibility> result;
  std::vector<xmlNode*> elements;
  imp().selectNodes("//" + S("patch") + " | //" + S("upgrade"), elements);
  for (xmlNode* element : elements) {
    const std::string name = localName(element);
    UpgradePossibility possibility;
    // The numbers match the table further down: 2 is patch and 4 is upgrade in both syntaxes.
    possibility.kind = name == "patch" ? 2 : 4;
    possibility.match = nodeattr(element, "match", false);
    // nodeattr gives an empty string for a missing match as well, so both cases are refused.
    if (possibility.match.empty()) {
      XIB_THROW("no valid 'match' attribute of '" + name + "' element");
    }
    result.push_back(possibility);
  }
  // Elements with a match expression take precedence, and the others are read only when there are
  // none. Each element above either added an entry or threw, so elements is still empty here and
  // can be reused although selectNodes appends.
  if (!result.empty()) return result;
  imp().selectNodes("//" + S("patchable-from") + " | //" + S("patches") + " | //" +
                        S("upgradable-from") + " | //" + S("upgrades"),
                    elements);
  static const std::map<std::string, int> kinds{
      {"patchable-from", 1}, {"patches", 2}, {"upgradable-from", 3}, {"upgrades", 4}};
  for (xmlNode* element : elements) {
    const auto kind = kinds.find(localName(element));
    UpgradePossibility possibility;
    possibility.kind = kind != kinds.end() ? kind->second : 0;
    possibility.version =
        nodeattr(element, "version", false) + "-" + nodeattr(element, "release", false);
    // Only versions that vercmp places below the current one are kept; the current version itself,
    // which compares as 0, is dropped.
    if (vercmp(possibility.version, current) < 0) result.push_back(possibility);
  }
  return result;
}

// ---- Service and setting queries ----

std::vector<MetadataHelper::Service> MetadataHelper::getServices(bool topLevelOnly) const {
  std::vector<xmlNode*> services;
  imp().selectNodes(
      topLevelOnly ? "/" + S("application") + "/" + S("service") : "//" + S("service"), services);
  // Looks for template declarations anywhere in the document. Without them, provisioningKind stays
  // 0 for all services.
  const bool templates =
      !isXPathResultEmpty(getRootNode(), "//" + makeNamespacedStep("nuvrak", "templates", "") +
                                             "|//" + S("holvtemplates"));
  std::map<std::string, int> kind;
  std::map<std::string, std::string> parent;
  for (xmlNode* service : services) {
    const std::string id = nodeattr(service, "id", true);
    // nodeattr has already refused a missing id; this refuses an empty one. The second pass relies
    // on it, because there an empty parentId means that a service has no parent.
    if (id.empty()) XIB_THROW("element 'service' with unspecified attribute 'id'");
    // A kind already recorded came from the parent and is kept. This works because services arrive
    // in document order, a parent before its children.
    if (kind.count(id) == 0 && templates) {
      // 1 stands for a service with a url-mapping in its provision element, 2 for one without.
      kind[id] =
          isXPathResultEmpty(service, "./" + S("provision") + "/" + S("url-mapping")) ? 2 : 1;
    }
    std::vector<xmlNode*> children;
    imp().selectNodes(service, "./" + S("service") + "/@id", children);
    const auto own = kind.find(id);
    const int ownKind = own != kind.end() ? own->second : 0;
    for (xmlNode* child : children) {
      const std::string childId = nodetext(child);
      parent[childId] = id;
      // Children take the kind of their parent, and pass it on when their own turn comes. If a has
      // kind 1, its child b gets 1, and so does the child of b.
      kind[childId] = ownKind;
    }
  }
  // The account flag is inherited in the second pass by the same order: a service below an account
  // service is one too, whatever its own class says.
  std::map<std::string, bool> account;
  std::vector<Service> result;
  for (xmlNode* service : services) {
    Service record;
    record.id = nodeattr(service, "id", true);
    const auto up = parent.find(record.id);
    record.parentId = up != parent.end() ? up->second : std::string();
    const auto own = kind.find(record.id);
    record.provisioningKind = own != kind.end() ? own->second : 0;
    // For a top-level service parentId is empty, and no service is filed under an empty id, so
    // nothing is found and its own class decides.
    const auto parentAccount = account.find(record.parentId);
    if (parentAccount != account.end() && parentAccount->second) {
      record.accountService = true;
    } else {
      record.accountService = hasAccountClass(nodeattr(service, "class", false));
    }
    account[record.id] = record.accountService;
    result.push_back(record);
  }
  return result;
}

MetadataHelper::ProvisioningType MetadataHelper::getProvisioningType() const {
  for (const Service& service : getServices(false)) {
    // The first service without a parent decides for the whole application. The cast ties the
    // numbers 0, 1 and 2 of getServices to the values of the enum, so both must change together.
    if (service.parentId.empty()) return static_cast<ProvisioningType>(service.provisioningKind);
  }
  return PROVISIONING_URL_MAPPED;
}

bool MetadataHelper::hasServicesForAccount() const {
  return !isXPathResultEmpty(
      getRootNode(), "//" + makeNamespacedStep("", "service", "@class = 'account'") + "|//" +
                         makeNamespacedStep("", "service", "@class = 'webmail'"));
}

bool MetadataHelper::isServiceMainEntryPointURLDefined(const std::string& serviceId) const {
  // Version 1.0 gets a fixed answer and no query is run.
  if (getXibVersion() == kVersion10) return false;
  return !isXPathResultEmpty(
      getRootNode(), "//" + makeNamespacedStep("", "service", "@id = " + xpathLiteral(serviceId)) +
                         "/" + S("presentation") + "/" + S("entry-points") + "/" + S("entry") +
                         "/@dst");
}

namespace {

// Returning a set sorts the texts and merges repeated ones, so the document order is lost.
std::set<std::string> textsOf(const MetadataHelper& helper, const std::string& expression) {
  std::vector<xmlNode*> nodes;
  helper.imp().selectNodes(expression, nodes);
  std::set<std::string> result;
  for (xmlNode* node : nodes) result.insert(MetadataHelper::nodetext(node));
  return result;
}

std::string serviceStep(const std::string& serviceId) {
  return makeNamespacedStep("", "service", "@id = " + xpathLiteral(serviceId));
}

}  // namespace

std::set<std::string> MetadataHelper::getServiceSettingsOfClass(
    const std::string& serviceId, const std::string& settingClass) const {
  // The double slash after settings also reaches settings nested in groups.
  return textsOf(*this,
                 "//" + serviceStep(serviceId) + "/" + S("settings") + "//" +
                     makeNamespacedStep("", "setting", "@class=" + xpathLiteral(settingClass)) +
                     "/@id");
}

std::set<std::string> MetadataHelper::getServiceSettingsPreconfigurableForSystem(
    const std::string& serviceId) const {
  if (getXibVersion() == kVersion10) return std::set<std::string>();
  // A setting qualifies when it is hidden or a static value, and does not take its value from
  // another setting.
  return textsOf(*this, "//" + serviceStep(serviceId) + "//" +
                            makeNamespacedStep("", "setting",
                                               "(@visibility='hidden' or @type='hidden' or "
                                               "@type='static-value') and not(@value-of-setting)") +
                            "/@id");
}

std::set<std::string> MetadataHelper::getServiceTrackableSettings(
    const std::string& serviceId) const {
  if (getXibVersion() == kVersion10) return std::set<std::string>();
  // The predicate asks whether the attribute is present; its value is not looked at.
  return textsOf(*this, "//" + serviceStep(serviceId) + "/" + S("settings") + "//" +
                            makeNamespacedStep("", "setting", "@track-old-value") + "/@id");
}

std::set<std::string> MetadataHelper::getServiceInstallationOnlySettings(
    const std::string& serviceId) const {
  const std::string setting = makeNamespacedStep("", "setting", "@installation-only") + "/@id";
  // For version 1.0 the service id is ignored and the settings of the whole document are returned.
  if (getXibVersion() == kVersion10) return textsOf(*this, "//" + setting);
  return textsOf(*this, "//" + serviceStep(serviceId) + "/" + S("settings") + "//" + setting);
}

std::vector<MetadataHelper::ReferencingValueSetting>
MetadataHelper::getServiceReferencingValueSettings(const std::string& serviceId) const {
  std::vector<ReferencingValueSetting> result;
  if (getXibVersion() == kVersion10) return result;
  std::vector<xmlNode*> settings;
  imp().selectNodes(getRootNode(),
                    "//sa:service[@id=" + xpathLiteral(serviceId) +
                        "]/sa:settings//sa:setting[@value-of-setting]",
                    saMap(), settings);
  for (xmlNode* setting : settings) {
    ReferencingValueSetting record;
    record.settingId = nodeattr(setting, "id", true);
    record.referencedSettingId = nodeattr(setting, "value-of-setting", false);
    // An empty value-of-setting refers to nothing and is left out of the result.
    if (record.referencedSettingId.empty()) continue;
    std::vector<xmlNode*> referenced;
    // Searches only the services around this setting. Its own service is among those ancestors and
    // is excluded by the id test, so a setting cannot refer to a neighbour in the same service.
    imp().selectNodes(
        setting,
        "ancestor::sa:service[@id!=" + xpathLiteral(serviceId) +
            "]/sa:settings//sa:setting[@id=" + xpathLiteral(record.referencedSettingId) + "]",
        saMap(), referenced);
    if (referenced.empty()) {
      // When the descriptor names a master package, an unresolved reference is accepted and
      // reported with an empty referencedServiceId. Without one there is nowhere else to look, so
      // it is an error.
      if (getMasterApplicationUID().empty()) {
        XIB_THROW("Setting '" + record.referencedSettingId + "' referenced by setting '" +
                  record.settingId + "' of service '" + serviceId + "' can not be found");
      }
      result.push_back(record);
      continue;
    }
    std::vector<xmlNode*> owner;
    // On the ancestor axis position 1 is the nearest, so this is the service that directly owns
    // the referenced setting and not one further out.
    imp().selectNodes(referenced.front(), "ancestor::sa:service[1]/@id", saMap(), owner);
    if (owner.empty()) XIB_THROW("Element 'service' has no element 'id'");
    record.referencedServiceId = nodetext(owner.front());
    // References go one step only: if b takes its value from c, a setting a that refers to b is
    // refused.
    if (xmlHasProp(referenced.front(), BAD_CAST "value-of-setting") != nullptr) {
      XIB_THROW("Referenced setting '" + record.referencedSettingId + "' of service '" +
                record.referencedServiceId + "' not allowed to reference itself");
    }
    result.push_back(record);
  }
  return result;
}

void MetadataHelper::getServicesBySettingUUID(const std::string& uuid,
                                              std::vector<std::string>& out) const {
  if (getXibVersion() == kVersion10) {
    // Version 1.0 yields one empty service id, whatever the uuid is. In both branches results are
    // appended, so out keeps what it held.
    out.push_back(std::string());
    return;
  }
  std::vector<xmlNode*> services;
  imp().selectNodes(getRootNode(),
                    "//sa:service[sa:settings//sa:setting/@uuid=" + xpathLiteral(uuid) + "]",
                    saMap(), services);
  for (xmlNode* service : services) out.push_back(nodeattr(service, "id", true));
}

// ---- Scripts and provisioning scenarios ----

namespace {

std::string serviceXPath(const MetadataHelper& helper, const std::string& serviceId) {
  // In version 1.0 the application element itself plays the part of the service, and serviceId is
  // ignored.
  if (helper.getXibVersion() == kVersion10) return "/" + S("application");
  // The predicate 0 is never true, so an empty id gives a valid expression that selects nothing.
  // Callers can go on appending steps to it.
  if (serviceId.empty()) return "//" + makeNamespacedStep("", "service", "0");
  return "//" + serviceStep(serviceId);
}

std::string joinMarkup(const std::vector<xmlNode*>& nodes) {
  std::string markup;
  for (xmlNode* node : nodes) markup += serializeElement(node);
  return markup;
}

void readScriptElement(const MetadataHelper& helper, xmlNode* element,
                       MetadataHelper::Script& script) {
  script.name = MetadataHelper::nodeattr(element, "name", false);
  // The element that names the language is called differently in version 1.1.
  script.language = MetadataHelper::nodetext(
      element, "./" + S(helper.getXibVersion() == kVersion11 ? "configuration-script-language"
                                                             : "script-language"));
  // Decided by the text of the element, so an empty element counts as absent.
  script.binaryExecutable =
      !MetadataHelper::nodetext(element, "./" + S("binary-executable")).empty();
  script.privileged = booleanAttribute(element, "privileged");
  script.structuredOutput =
      !MetadataHelper::nodetext(element, "./" + S("structured-output")).empty();
}

// Fills `script` from the first element `expression` selects in the scenario.
bool readScript(const MetadataHelper& helper, const std::string& expression,
                MetadataHelper::Script& script, xmlDoc* scenario) {
  std::vector<xmlNode*> found;
  // The context node belongs to the scenario, so an expression starting with a double slash
  // searches the scenario and not the descriptor of the helper.
  helper.imp().selectNodes(xmlDocGetRootElement(scenario), expression, saMap(), found);
  // The script is not touched when nothing is found.
  if (found.empty()) return false;
  readScriptElement(helper, found.front(), script);
  return true;
}

bool selectsSomething(const MetadataHelper& helper, xmlDoc* scenario,
                      const std::string& expression) {
  std::vector<xmlNode*> found;
  helper.imp().selectNodes(xmlDocGetRootElement(scenario), expression, saMap(), found);
  return !found.empty();
}

}  // namespace

// Assembles a small document of its own from two parts: the requirements that hold for the chosen
// ids, and the provision elements that go with them. The script getters parse this text again, so
// they see only the branches that apply. An empty result means there is no scenario for this
// choice.
std::string MetadataHelper::getServiceProvisioningXMLScenario(
    const std::string& serviceId, const std::set<std::string>& chosen) const {
  const std::string service = serviceXPath(*this, serviceId);
  std::string requirements;
  for (const std::string& id : chosen) {
    // Each chosen id adds a branch that ends in the union sign. The unconditional requirements
    // appended after the loop complete the expression; without them it would end in an operator.
    requirements += service + "/" + S("requirements") + "/" + S("choice") + "/" +
                    makeNamespacedStep("", "requirements", "@id=" + xpathLiteral(id)) + "/* | ";
  }
  requirements += service + "/" + S("requirements") + "/*[local-name() != 'choice']";

  std::vector<xmlNode*> provision;
  if (getXibVersion() == kVersion10) {
    imp().selectNodes(
        service + "/" + S("mapping") + "|" + service + "/" + S("configuration-script-language"),
        provision);
  } else {
    std::string alternatives;
    for (const std::string& id : chosen) {
      // Here the sign goes between the branches, since nothing is appended afterwards.
      if (!alternatives.empty()) alternatives += "|";
      alternatives +=
          service + "/" + S("provision") + "/" +
          makeNamespacedStep("", "when-chosen", "@requirements-id=" + xpathLiteral(id)) + "/*";
    }
    if (!alternatives.empty()) imp().selectNodes(alternatives, provision);
    // The when-chosen branches of the chosen ids win. Only if they supply no element are the
    // unconditional children of provision used.
    if (provision.empty()) {
      imp().selectNodes(service + "/" + S("provision") + "/" +
                            makeNamespacedStep("*", "*", "local-name() != 'when-chosen'"),
                        provision);
      // Nothing was selected although when-chosen branches exist, so the chosen ids match none of
      // them. A service without such branches goes on and gets an empty provision element.
      if (provision.empty() && !isXPathResultEmpty(getRootNode(), service + "/" + S("provision") +
                                                                      "/" + S("when-chosen"))) {
        return std::string();
      }
    }
  }
  std::vector<xmlNode*> required;
  imp().selectNodes(requirements, required);
  return "<provisioning xmlns=\"" + Meta::standardNS + "\"><requirements>" + joinMarkup(required) +
         "</requirements><provision>" + joinMarkup(provision) + "</provision></provisioning>";
}

std::vector<MetadataHelper::ProvisioningScenario> MetadataHelper::getServiceProvisioningScenarios(
    const std::string& serviceId, const std::set<std::string>& chosen) const {
  std::vector<xmlNode*> choices;
  imp().selectNodes(serviceXPath(*this, serviceId) + "/" + S("requirements") + "/" + S("choice"),
                    choices);
  // One entry for each choice that is still undecided, holding the ids it offers.
  std::vector<std::vector<std::string>> open;
  for (xmlNode* choice : choices) {
    std::vector<xmlNode*> ids;
    imp().selectNodes(choice, "./" + S("requirements") + "/@id", ids);
    std::vector<std::string> alternatives;
    bool decided = false;
    for (xmlNode* id : ids) {
      alternatives.push_back(nodetext(id));
      // One chosen id settles the whole choice.
      if (chosen.count(alternatives.back()) != 0) decided = true;
    }
    // A choice without ids is dropped; otherwise the indexing below would read past the end of an
    // empty list.
    if (!decided && !alternatives.empty()) open.push_back(alternatives);
  }
  std::vector<ProvisioningScenario> result;
  if (open.empty()) {
    result.push_back(
        ProvisioningScenario{chosen, getServiceProvisioningXMLScenario(serviceId, {})});
    return result;
  }
  // Counts through all combinations like an odometer, the last choice turning fastest. With
  // choices {a, b} and {c, d, e} the order is ac, ad, ae, bc, bd, be, six scenarios in all. The
  // number is the product of the sizes, so it grows quickly with more choices.
  std::vector<size_t> index(open.size(), 0);
  for (;;) {
    ProvisioningScenario scenario{chosen, std::string()};
    for (size_t i = 0; i < open.size(); ++i) scenario.requirementIds.insert(open[i][index[i]]);
    scenario.xml = getServiceProvisioningXMLScenario(serviceId, scenario.requirementIds);
    result.push_back(scenario);
    size_t position = open.size();
    while (position > 0) {
      --position;
      // Stops as soon as a position advances without wrapping; only a wrapped one is set to 0 and
      // carries to its left.
      if (++index[position] < open[position].size()) break;
      index[position] = 0;
      // The first position has wrapped, so every combination has been listed.
      if (position == 0) return result;
    }
  }
}

bool MetadataHelper::getServiceConfigurationScript(const std::string& serviceId,
                                                   const std::set<std::string>& chosen,
                                                   ConfigurationScript& script) const {
  if (getXibVersion() == kVersion10) {
    // Version 1.0 has no script element to read. The name is fixed and only the language comes
    // from the descriptor; the other fields of script keep the values the caller gave them.
    std::vector<xmlNode*> languages;
    imp().selectNodes("/" + S("application") + "/" + S("configuration-script-language"), languages);
    if (languages.empty()) return false;
    script.name = "configure";
    script.language = nodetext(languages.front());
    return true;
  }
  DocPtr scenario = parseScenario(getServiceProvisioningXMLScenario(serviceId, chosen));
  const std::string expression = "//" + S("provision") + "/" + S("configuration-script");
  // Collected in a local object, so the caller's script changes only when the whole read has
  // succeeded.
  ConfigurationScript found;
  if (!readScript(*this, expression, found, scenario.get())) return false;
  // True when at least one configuration script in the scenario has a status-control child.
  found.statusControl =
      selectsSomething(*this, scenario.get(), expression + "/" + S("status-control"));
  script = found;
  return true;
}

bool MetadataHelper::getServiceBackupScript(const std::string& serviceId,
                                            const std::set<std::string>& chosen,
                                            BackupScript& script) const {
  if (getXibVersion() == kVersion10) return false;
  // An empty scenario makes parseScenario throw, so false means that a scenario exists but has no
  // backup script.
  DocPtr scenario = parseScenario(getServiceProvisioningXMLScenario(serviceId, chosen));
  const std::string expression = "//" + S("provision") + "/" + S("backup-script");
  BackupScript found;
  if (!readScript(*this, expression, found, scenario.get())) return false;
  found.sufficient = selectsSomething(*this, scenario.get(), expression + "/" + S("sufficient"));
  script = found;
  return true;
}

namespace {

// Common path of the getters that need only the basic fields. The step names the script element to
// look for directly under provision.
bool plainScript(const MetadataHelper& helper, const std::string& serviceId,
                 const std::set<std::string>& chosen, const std::string& step,
                 MetadataHelper::Script& script) {
  if (helper.getXibVersion() == kVersion10) return false;
  DocPtr scenario = parseScenario(helper.getServiceProvisioningXMLScenario(serviceId, chosen));
  MetadataHelper::Script found;
  if (!readScript(helper, "//" + S("provision") + "/" + step, found, scenario.get())) return false;
  script = found;
  return true;
}

}  // namespace

bool MetadataHelper::getServiceLicensingScript(const std::string& serviceId,
                                               const std::set<std::string>& chosen,
                                               Script& script) const {
  return plainScript(*this, serviceId, chosen,
                     makeNamespacedStep("licensing", "license-script", ""), script);
}

bool MetadataHelper::getServiceResourceScript(const std::string& serviceId,
                                              const std::set<std::string>& chosen,
                                              Script& script) const {
  return plainScript(*this, serviceId, chosen, S("resource-script"), script);
}

bool MetadataHelper::getServiceVerificationScript(const std::string& serviceId,
                                                  const std::set<std::string>& chosen,
                                                  Script& script) const {
  return plainScript(*this, serviceId, chosen, S("verify-script"), script);
}

bool MetadataHelper::getServiceScriptByFileName(const std::string& serviceId,
                                                const std::set<std::string>& chosen,
                                                const std::string& fileName, Script& script) const {
  // This name is routed to the configuration script, which also works for version 1.0, where no
  // script element carries a name.
  if (fileName == "configure") {
    ConfigurationScript configuration;
    if (!getServiceConfigurationScript(serviceId, chosen, configuration)) return false;
    // Copies only the Script part; statusControl is not passed on.
    script = configuration;
    return true;
  }
  DocPtr scenario = parseScenario(getServiceProvisioningXMLScenario(serviceId, chosen));
  // The search goes for the children that state a language or an executable and tests the name on
  // their parent. That way it finds a script whatever its own element is called.
  const std::string named = "../@name = " + xpathLiteral(fileName);
  std::vector<xmlNode*> found;
  imp().selectNodes(xmlDocGetRootElement(scenario.get()),
                    "//" + makeNamespacedStep("", "script-language", named) + "|//" +
                        makeNamespacedStep("", "configuration-script-language", named) + "|//" +
                        makeNamespacedStep("", "binary-executable", named),
                    found);
  if (found.empty()) return false;
  // The script element is the parent of what was found; it is read where it stands.
  xmlNode* parent = found.front()->parent;
  if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return false;
  Script result;
  // Must happen while scenario is alive, since parent points into it. The result holds its own
  // strings and stays valid after the document is freed.
  readScriptElement(*this, parent, result);
  script = result;
  return true;
}

}  // namespace Controller
}  // namespace Xib
