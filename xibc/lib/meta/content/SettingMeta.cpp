/*
 * Reads settings, their choices and the groups that hold them from a descriptor, and smooths out
 * differences between descriptor versions. A setting is read and normalised in its constructor:
 * attributes come first, then the rules for its version, then the type it may take over from a
 * referenced setting. Choices, and the contents of groups, are read on demand through lazily
 * filled members. A group passes its service id and global flag down to its settings and
 * subgroups, and its recursive map is put together from those of its subgroups.
 */
#include "xib/Controller/SettingMeta.h"

#include "meta/content/SettingMetaImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <libxml/xpath.h>

#include <memory>

XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::SettingChoice);
XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::SettingMeta);
XIB_INSTANTIATE_SHARED_MAP(Xib::Controller::SettingMeta);
XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::SettingGroup);

namespace Xib {
namespace {

const char* const kId = "id";
const char* const kName = "name";
const char* const kDescription = "description";
const char* const kErrorMessage = "error-message";
const char* const kTrackOldValue = "track-old-value";
const char* const kInstallationOnly = "installation-only";
const char* const kVisibility = "visibility";
const char* const kHidden = "hidden";
const char* const kProtected = "protected";
const char* const kType = "type";
const char* const kList = "list";
const char* const kDefaultValue = "default-value";
const char* const kElementType = "element-type";
const char* const kMaxItems = "max-items";
const char* const kMinItems = "min-items";
const char* const kListOrder = "list-order";
const char* const kMin = "min";
const char* const kMax = "max";
const char* const kMinLength = "min-length";
const char* const kMaxLength = "max-length";
const char* const kRegex = "regex";
const char* const kClass = "class";
const char* const kValueOfSetting = "value-of-setting";
const char* const kUniq = "uniq";
const char* const kUuid = "uuid";
const char* const kGenerate = "generate";
const char* const kOptional = "optional";
const char* const kGlobal = "global";
const char* const kChoice = "choice";
const char* const kGroup = "group";
const char* const kSetting = "setting";

const char* const kGeneratePassword = "password";
const char* const kGenerateRandom = "random";
const char* const kGenerateUuid = "uuid";
const char* const kGenerateSequence = "sequence";

const char* const kTypeStaticText = "static-text";
// Same spelling as kHidden, but compared with the type attribute, where 1.1 descriptors can also
// express a hidden setting.
const char* const kTypeHidden = "hidden";
const char* const kTypeEmail = "email";
const char* const kClassValue = "value";
const char* const kClassEmail = "email";
const char* const kClassPassword = "password";

// Must match the prefix written into the XPath expression in applyPasswordOfReferencedSetting; the
// namespace map binds this name to the standard's namespace.
const char* const kPrefix = "sa";

constexpr int kVersion10 = 10000;
constexpr int kVersion11 = 10100;

// Only the exact TRUE_TEXT value switches a flag on; any other text counts as false.
bool flag(xmlNode* node, const char* name) {
  return Controller::MetadataHelper::nodeattr(node, name, false) ==
         Controller::MetadataHelper::TRUE_TEXT;
}

std::string attr(xmlNode* node, const char* name) {
  return Controller::MetadataHelper::nodeattr(node, name, false);
}

// The class a 1.0 setting without one takes from its id.
std::string classOfId(const std::string& id) {
  // Ids match exactly and with case: admin_name gives login, while Admin_Name gives an empty
  // string, the same as an id that is not listed.
  static const struct {
    const char* id;
    const char* settingClass;
  } kClasses[] = {
      {"title", "organization-name"}, {"locale", "locale"},           {"admin_name", "login"},
      {"admin_email", "email"},       {"admin_password", "password"},
  };
  for (const auto& entry : kClasses) {
    if (id == entry.id) return entry.settingClass;
  }
  return std::string();
}

}  // namespace

namespace Controller {

// ---- SettingChoice ----

SettingChoice::SettingChoiceImp::SettingChoiceImp(const MetadataHelper& metadata, xmlNode* node)
    : CommonImpBase(metadata, node),
      id(MetadataHelper::nodeattr(node, kId, true)),
      name(metadata, node, kName, true, false) {}

SettingChoice::SettingChoiceImp::~SettingChoiceImp() = default;

SettingChoice::SettingChoice(SettingChoiceImp& imp) : imp_(&imp) {}
SettingChoice::SettingChoice(const SettingChoice& other) = default;
SettingChoice& SettingChoice::operator=(const SettingChoice& other) = default;
SettingChoice::~SettingChoice() = default;

const std::string& SettingChoice::id() const { return imp_->id; }
const std::string& SettingChoice::name(const std::string& language) const {
  return imp_->name.get(language);
}

// ---- SettingMeta ----

SettingMeta::SettingMetaImp::SettingMetaImp(const MetadataHelper& metadata, xmlNode* node,
                                            const std::string& serviceId, bool global)
    : CommonImpBase(metadata, node),
      id(MetadataHelper::nodeattr(node, kId, true)),
      name(metadata, node, kName, false, false),
      title(metadata, node, kDescription, false, false),
      error_message(metadata, node, kErrorMessage, false, false) {
  trackOldValue = flag(node, kTrackOldValue);
  isInstallationOnly = flag(node, kInstallationOnly);
  this->serviceId = serviceId;

  // Any value other than hidden, including a misspelled one, leaves the setting visible. A 1.1
  // type may still hide it further down.
  visibility = attr(node, kVisibility) == kHidden ? VISIBILITY_HIDDEN : VISIBILITY_VISIBLE;
  isProtected = flag(node, kProtected);
  isGlobal = global;

  const std::string rawType = MetadataHelper::nodeattr(node, kType, true);
  // For a list, `type` describes the elements and isMultiValue records the list itself.
  // type="list" with element-type="integer" gives isMultiValue true and type integer.
  isMultiValue = rawType == kList;
  if (isMultiValue) {
    // Only "default-value" children in the standard's namespace count.
    for (xmlNode* value : getChildElementsNS(node, kDefaultValue, Meta::standardNS)) {
      defaultValues.push_back(MetadataHelper::nodetext(value));
    }
    type = attr(node, kElementType);
    max_items = attr(node, kMaxItems);
    min_items = attr(node, kMinItems);
    list_order = attr(node, kListOrder);
  } else {
    // A single-valued setting gets exactly one entry, even if its text is empty. A list may end up
    // with no entries, so callers must not count on a first default there.
    defaultValues.push_back(attr(node, kDefaultValue));
    type = rawType;
  }

  // The limits stay as text, so an empty string means that no limit was given and any number
  // parsing is left to the reader of the value.
  min = attr(node, kMin);
  max = attr(node, kMax);
  min_length = attr(node, kMinLength);
  max_length = attr(node, kMaxLength);
  regex = attr(node, kRegex);
  setting_class = attr(node, kClass);
  valueOfSetting = attr(node, kValueOfSetting);
  unique = attr(node, kUniq);

  // The uuid attribute is read only for a setting that has a uniq value; otherwise uuid stays
  // empty.
  if (!unique.empty()) {
    uuid = attr(node, kUuid);
    // Derives an identifier from service, setting and application. Service web, setting port and
    // application UID app1 give web_port_app1, so renaming the service or the setting changes it.
    if (uuid.empty()) uuid = serviceId + "_" + id + "_" + metadata.getApplicationUID();
  }

  // A missing or empty attribute means no generation. An unknown word throws, which stops the
  // whole setting from being built.
  const std::string generateText = attr(node, kGenerate);
  if (generateText.empty()) {
    generate = GEN_NO;
  } else if (generateText == kGeneratePassword) {
    generate = GEN_PASSWORD;
  } else if (generateText == kGenerateRandom) {
    generate = GEN_RANDOM;
  } else if (generateText == kGenerateUuid) {
    generate = GEN_GUID;
  } else if (generateText == kGenerateSequence) {
    generate = GEN_SEQUENCE;
  } else {
    XIB_THROW("Unsupported generate attribute: \"" + generateText + "\"");
  }

  isOptional = flag(node, kOptional);

  const int version = metadata.getXibVersionAsInt();
  // These types are rewritten for exactly version 1.1. The raw words are replaced by the string
  // type, and what they implied moves to isProtected or visibility, so later code need not know
  // them. For a list the element type is what gets rewritten.
  if (version == kVersion11) {
    if (type == kTypeStaticText) {
      type = SETTING_VALUE_TYPE_STRING;
      isProtected = true;
    } else if (type == kTypeHidden) {
      type = SETTING_VALUE_TYPE_STRING;
      visibility = VISIBILITY_HIDDEN;
    }
  } else if (version == kVersion10) {
    applyVersion10ClassRules();
  }
  // Runs after the 1.1 rewrite, because that would otherwise work on a type that is about to be
  // replaced. A hidden setting that refers to a password setting ends up with the password type
  // and stays hidden.
  if (version >= kVersion11 && !valueOfSetting.empty()) applyPasswordOfReferencedSetting();
}

SettingMeta::SettingMetaImp::~SettingMetaImp() = default;

// Settles setting_class for a 1.0 descriptor. It needs id and setting_class to be read already, so
// the constructor calls it near its end. An explicit class other than value is left as it is.
void SettingMeta::SettingMetaImp::applyVersion10ClassRules() {
  if (setting_class == kClassValue) {
    xmlNode* parent = node->parent;
    // The parent is checked step by step because its name and attributes are read next, and only a
    // group element can supply the class.
    if (parent == nullptr) XIB_THROW("Invalid xml structure.");
    if (parent->type != XML_ELEMENT_NODE || MetadataHelper::getXmlNodeName(parent) != kGroup) {
      XIB_THROW("Xib 1.0 setting with <value> class shall be in a group.");
    }
    if (attr(parent, kClass) == kClassEmail) {
      setting_class = kClassEmail;
    } else {
      // The group's first name element supplies the class. A group without one leaves the class at
      // value, while an empty name leads on to the lookup by id below.
      Util::SharedList<xmlNode*> names = getChildElements(parent, kName);
      if (!names.empty()) setting_class = MetadataHelper::nodetext(*names.begin());
    }
  } else if (setting_class.empty()) {
    // Read again from the node because `type` holds the element type for a list. A list of emails
    // has the raw type list here and so gets no class from this step.
    const std::string rawType = attr(node, kType);
    if (rawType == kClassPassword) {
      setting_class = kClassPassword;
    } else if (rawType == kTypeEmail) {
      setting_class = kClassEmail;
    }
  }
  // Last resort, reached when neither the class, the group nor the type gave a result. For id
  // admin_email of type string it gives email; an id outside the table leaves the class empty.
  if (setting_class.empty()) setting_class = classOfId(id);
}

// The referenced id goes into the expression as a quoted literal: whatever the descriptor
// writes there cannot change what is selected.
void SettingMeta::SettingMetaImp::applyPasswordOfReferencedSetting() {
  // Climbs from the setting's parent to the enclosing service and searches its settings at any
  // depth, so the referenced setting may sit in another group. The result is the raw type
  // attribute, not the normalised type of a SettingMeta.
  const std::string expression =
      "../ancestor::sa:service/sa:settings//sa:setting[@id = " + xpathLiteral(valueOfSetting) +
      "]/@type";
  // The deleter frees the libxml2 result on each way out, including the early return and an
  // exception from nodetext.
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> result(
      executeXPathQuery(node, expression, NamespaceMap{{kPrefix, Meta::standardNS}}),
      &xmlXPathFreeObject);
  // The type and node set are tested before nodeTab is touched. A reference that matches nothing
  // is not an error and leaves the type as it was.
  if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
      result->nodesetval->nodeNr == 0) {
    return;
  }
  if (MetadataHelper::nodetext(result->nodesetval->nodeTab[0]) == SETTING_VALUE_TYPE_PASSWORD) {
    type = SETTING_VALUE_TYPE_PASSWORD;
  }
}

// Called by choices() through the lazy member, so a bad choice element shows up when the choices
// are first requested and not when the setting is created.
Util::SharedList<SettingChoice> SettingMeta::SettingMetaImp::readChoices() const {
  Util::SharedModifiableList<SettingChoice> list;
  for (xmlNode* choice : getChildElements(node, kChoice)) {
    list.push_back(metadata.createSettingChoice(choice));
  }
  return list;
}

SettingMeta::SettingMeta(SettingMetaImp& imp) : imp_(&imp) {}
SettingMeta::SettingMeta(const SettingMeta& other) = default;
SettingMeta& SettingMeta::operator=(const SettingMeta& other) = default;
SettingMeta::~SettingMeta() = default;

const std::string& SettingMeta::id() const { return imp_->id; }
const std::string& SettingMeta::name(const std::string& language) const {
  return imp_->name.get(language);
}
const std::string& SettingMeta::title(const std::string& language) const {
  return imp_->title.get(language);
}
const std::string& SettingMeta::type() const { return imp_->type; }
const std::string& SettingMeta::valueOfSetting() const { return imp_->valueOfSetting; }
const std::list<std::string>& SettingMeta::defaultValues() const { return imp_->defaultValues; }
bool SettingMeta::isOptional() const { return imp_->isOptional; }
const std::string& SettingMeta::setting_class() const { return imp_->setting_class; }
const std::string& SettingMeta::min() const { return imp_->min; }
const std::string& SettingMeta::max() const { return imp_->max; }
const std::string& SettingMeta::min_length() const { return imp_->min_length; }
const std::string& SettingMeta::max_length() const { return imp_->max_length; }
const std::string& SettingMeta::min_items() const { return imp_->min_items; }
const std::string& SettingMeta::max_items() const { return imp_->max_items; }
const std::string& SettingMeta::regex() const { return imp_->regex; }
const std::string& SettingMeta::uuid() const { return imp_->uuid; }
SettingMeta::generate_t SettingMeta::generate() const { return imp_->generate; }
const std::string& SettingMeta::list_order() const { return imp_->list_order; }
// The lambda borrows the implementation object by reference, which is enough because it is used
// only during this get() call.
Util::SharedList<SettingChoice> SettingMeta::choices() const {
  const SettingMetaImp& imp = *imp_;
  return imp_->choices.get([&imp] { return imp.readChoices(); });
}
bool SettingMeta::isMultiValue() const { return imp_->isMultiValue; }
bool SettingMeta::trackOldValue() const { return imp_->trackOldValue; }
bool SettingMeta::isInstallationOnly() const { return imp_->isInstallationOnly; }
const std::string& SettingMeta::error_message(const std::string& language) const {
  return imp_->error_message.get(language);
}
const std::string& SettingMeta::unique() const { return imp_->unique; }
const std::string& SettingMeta::serviceId() const { return imp_->serviceId; }
SettingMeta::visibility_t SettingMeta::visibility() const { return imp_->visibility; }
bool SettingMeta::isProtected() const { return imp_->isProtected; }
bool SettingMeta::isGlobal() const { return imp_->isGlobal; }

// ---- creators ----

Meta::SettingGroup MetadataHelper::createSettingGroup(_xmlNode* node, const std::string& serviceId,
                                                      bool global) const {
  std::unique_ptr<Meta::SettingGroup::SettingGroupImp> imp(
      new Meta::SettingGroup::SettingGroupImp(*this, node, serviceId, global));
  Meta::SettingGroup group(*imp);
  // The handle already points to the object, so ownership leaves the unique_ptr here to avoid
  // deleting it on return. The other two creators follow the same order.
  imp.release();
  return group;
}

SettingMeta MetadataHelper::createSettingMeta(_xmlNode* node, const std::string& serviceId,
                                              bool global) const {
  std::unique_ptr<SettingMeta::SettingMetaImp> imp(
      new SettingMeta::SettingMetaImp(*this, node, serviceId, global));
  SettingMeta meta(*imp);
  imp.release();
  return meta;
}

SettingChoice MetadataHelper::createSettingChoice(_xmlNode* node) const {
  std::unique_ptr<SettingChoice::SettingChoiceImp> imp(
      new SettingChoice::SettingChoiceImp(*this, node));
  SettingChoice choice(*imp);
  imp.release();
  return choice;
}

}  // namespace Controller

// ---- SettingGroup ----

namespace Meta {

// Reads only the name and the class; child elements wait for the accessors. The service id and the
// global flag are kept because they are needed when settings and subgroups are created later.
SettingGroup::SettingGroupImp::SettingGroupImp(const Controller::MetadataHelper& metadata,
                                               xmlNode* node, const std::string& serviceId,
                                               bool global)
    : CommonImpBase(metadata, node),
      name(metadata, node, kName, false, false),
      groupClass(attr(node, kClass)),
      serviceId(serviceId),
      global(global) {}

SettingGroup::SettingGroupImp::~SettingGroupImp() = default;

// One fill produces both maps, so asking for the direct settings also reads the whole tree of
// subgroups below.
const SettingGroup::SettingGroupImp::Settings& SettingGroup::SettingGroupImp::settings() {
  return settings_.get([this] { return readSettings(); });
}

// Has a lazy member of its own because readSettings calls it while settings_ is being filled.
// readSubgroups must not ask for settings() of this same group, or the two would call each other
// in a circle.
Util::SharedList<SettingGroup> SettingGroup::SettingGroupImp::subgroups() {
  return subgroups_.get([this] { return readSubgroups(); });
}

// Builds the direct and the recursive map in one pass. A group with setting a and a subgroup with
// setting b gives {a} as direct and {a, b} as all.
SettingGroup::SettingGroupImp::Settings SettingGroup::SettingGroupImp::readSettings() {
  const bool version10 = metadata.getXibVersionAsInt() == kVersion10;
  Util::SharedModifiableMap<std::string, Controller::SettingMeta> direct;
  Util::SharedModifiableMap<std::string, Controller::SettingMeta> all;
  for (xmlNode* element : Controller::getChildElements(node, kSetting)) {
    // A 1.0 group holds global and service settings side by side.
    if (version10 && flag(element, kGlobal) != global) continue;
    // Outside 1.0 the element's own global attribute is not consulted; the flag given to the group
    // applies to each setting in it.
    Controller::SettingMeta meta = metadata.createSettingMeta(element, serviceId, global);
    direct.insert(meta.id(), meta);
    all.insert(meta.id(), meta);
  }
  // One level is enough here, since the recursive map of a subgroup already contains the settings
  // of the groups nested in it.
  for (const SettingGroup& group : subgroups()) {
    for (const auto& entry : group.settingSetMetaRecursive()) all.insert(entry);
  }
  return Settings{direct, all};
}

Util::SharedList<SettingGroup> SettingGroup::SettingGroupImp::readSubgroups() {
  Util::SharedModifiableList<SettingGroup> list;
  for (xmlNode* element : Controller::getChildElements(node, kGroup)) {
    SettingGroup group = metadata.createSettingGroup(element, serviceId, global);
    // Drops subgroups with no setting at any depth. In a 1.0 descriptor that includes a subgroup
    // whose settings all belong to the other side of the global flag. The test makes each subgroup
    // read its own tree, so the recursion goes down to the innermost groups.
    if (!group.settingSetMetaRecursive().empty()) list.push_back(group);
  }
  return list;
}

SettingGroup::SettingGroup(SettingGroupImp& imp) : imp_(&imp) {}
SettingGroup::SettingGroup(const SettingGroup& other) = default;
SettingGroup& SettingGroup::operator=(const SettingGroup& other) = default;
SettingGroup::~SettingGroup() = default;

const std::string& SettingGroup::groupClass() const { return imp_->groupClass; }
const std::string& SettingGroup::name(const std::string& language) const {
  return imp_->name.get(language);
}
// Lists the direct subgroups that hold at least one setting, so its size can be smaller than the
// number of group elements in the descriptor.
Util::SharedList<SettingGroup> SettingGroup::settingGroups() const { return imp_->subgroups(); }
Util::SharedMap<std::string, Controller::SettingMeta> SettingGroup::settingSetMeta() const {
  return imp_->settings().direct;
}
Util::SharedMap<std::string, Controller::SettingMeta> SettingGroup::settingSetMetaRecursive()
    const {
  return imp_->settings().all;
}

}  // namespace Meta
}  // namespace Xib
