/*
 * Parses the XML that scripts print into plain records: errors and settings in one format, usage
 * counters in the other. Each public constructor parses the text, checks the outline of the tree
 * and builds one Imp body per element, copying out the strings it needs. The tree is freed when
 * the constructor ends, so no record may keep a node pointer. Bodies are then handed to public
 * handle classes, whose accessors only read. Texts in several languages are kept together and
 * chosen at the time of the call. Broken input is reported by exceptions, before the object under
 * construction holds a body.
 */
#include "meta/document/XmlReader.h"
#include "xib/Controller/ResourceUsageScriptOutput.h"
#include "xib/Controller/SettingsStructuredOutput.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <libxml/tree.h>

#include <map>
#include <vector>

XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::StructuredOutputChoice);
XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::StructuredOutputError);
XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::StructuredOutputSetting);
XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::ResourceUsageScriptCounter);
XIB_INSTANTIATE_SHARED_MAP(Xib::Controller::ResourceUsageScriptCounter);

namespace Xib {
namespace Controller {
namespace {

// Element and attribute names of the two formats; file-level, not exported.
const char* const kErrors = "errors";
const char* const kError = "error";
const char* const kSettings = "settings";
const char* const kSetting = "setting";
const char* const kValue = "value";
const char* const kChoice = "choice";
const char* const kName = "name";
const char* const kMessage = "message";
const char* const kSystem = "system";
const char* const kId = "id";
const char* const kSettingId = "setting-id";
const char* const kResource = "resource";
const char* const kPeriod = "period";
const xmlChar kLang[] = "lang";

const std::string kBadStructuredOutput = "Failed to parse structured output. ";
const std::string kNoOutputRoot = "XML structured output shall have root <output> tag.";
const std::string kSeveralErrors = "XML structured output shall have at most one <errors> tag.";
const std::string kSeveralSettings = "XML structured output shall have at most one <settings> tag.";
const std::string kBadUsageOutput = "Failed to parse resource script output.";
const std::string kNoUsageRoot = "Invalid structure of resource script output.";
const std::string kNoResources = "No resources specified in resource script output.";
const std::string kEmpty;

// Lets unique_ptr free the tree with libxml2's own function. All node and attribute pointers used
// below point into that tree and die with it, also when an exception ends the parse.
struct DocumentDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

std::string nameOf(xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Element children named `name` (any namespace), in document order.
std::vector<xmlNode*> children(xmlNode* parent, const char* name) {
  // Looks one level down only, so an element of the right name nested deeper is not found. The
  // pointers are borrowed from the tree and must not be freed.
  std::vector<xmlNode*> found;
  for (xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name)) {
      found.push_back(node);
    }
  }
  return found;
}

// The first text child's content, untrimmed; "" without one.
std::string textOf(xmlNode* element) {
  for (xmlNode* node = element->children; node != nullptr; node = node->next) {
    // Stops at the first text node, so text that follows a nested element is not added: a, then an
    // element, then b gives just a. White space around the text is kept, since it belongs to the
    // node.
    if (node->type == XML_TEXT_NODE) {
      return node->content ? reinterpret_cast<const char*>(node->content) : std::string();
    }
  }
  return std::string();
}

// The attribute of local name `name` in any namespace but the XML one.
xmlAttr* findAttribute(xmlNode* element, const char* name) {
  for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
    // Without this test xml:id would pass for id, because libxml2 stores the local name apart from
    // the namespace. An attribute with another prefix, such as x:id, does match.
    if (attribute->ns && xmlStrEqual(attribute->ns->href, XML_XML_NAMESPACE)) continue;
    if (xmlStrEqual(attribute->name, BAD_CAST name)) return attribute;
  }
  return nullptr;
}

std::string attributeValue(xmlAttr* attribute) {
  // The last argument asks for entity references to be replaced by their text. The result is a new
  // buffer that the caller owns, or null when there is no content, which becomes an empty string.
  // It has to be copied before it is freed.
  xmlChar* value = xmlNodeListGetString(attribute->doc, attribute->children, 1);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// A missing attribute and an empty one look the same to the caller. Use requiredAttribute where
// the difference matters.
std::string optionalAttribute(xmlNode* element, const char* name) {
  xmlAttr* attribute = findAttribute(element, name);
  return attribute ? attributeValue(attribute) : std::string();
}

// Demands only that the attribute is there; an empty value passes. The exception names both the
// attribute and its element, so a script author can find the place.
std::string requiredAttribute(xmlNode* element, const char* name) {
  xmlAttr* attribute = findAttribute(element, name);
  if (!attribute) {
    XIB_THROW("The required attribute \"" + std::string(name) + "\" of the element \"" +
              nameOf(element) + "\" is missing");
  }
  return attributeValue(attribute);
}

// Texts by language from the children `name` of `parent`; the first of one language wins.
class LocalizedTexts {
 public:
  LocalizedTexts(xmlNode* parent, const char* name) {
    for (xmlNode* child : children(parent, name)) {
      std::string language;
      // The lookup is by namespace, so a plain lang attribute without the xml prefix does not
      // count and the text is filed under no language. The returned string is a copy that must be
      // released with xmlFree.
      if (xmlChar* lang = xmlGetNsProp(child, kLang, XML_XML_NAMESPACE)) {
        language = reinterpret_cast<const char*>(lang);
        xmlFree(lang);
      }
      // An emplace leaves an existing entry alone, which is what makes the first text of a
      // language win.
      texts_.emplace(language, textOf(child));
    }
  }
  // Tries the exact language, then the text given without a language, then falls back to an empty
  // string. With Port under no language and Anschluss under de-DE, a request for fr-FR gives Port,
  // and so does one for de, as codes are not shortened. The reference stays valid as long as this
  // object; kEmpty is a file-level constant so that the last case has something lasting to refer
  // to.
  const std::string& get(const std::string& language) const {
    auto found = texts_.find(language);
    if (found == texts_.end()) found = texts_.find(std::string());
    return found == texts_.end() ? kEmpty : found->second;
  }

 private:
  std::map<std::string, std::string> texts_;
};

// The caller supplies the message, so the two formats can share this step and still report their
// own failure. On return the document is not null, but it may still lack a root, which both
// callers test.
Document parse(const std::string& text, const std::string& failure) {
  Document doc(readXmlDocument(text.data(), text.size()));
  if (!doc) XIB_THROW(failure);
  return doc;
}

}  // namespace

// A choice must have an id attribute; its names are optional, and the lookup gives an empty string
// if there are none.
class StructuredOutputChoice::StructuredOutputChoiceImp {
 public:
  explicit StructuredOutputChoiceImp(xmlNode* choice)
      : id(requiredAttribute(choice, kId)), name(choice, kName) {}
  std::string id;
  LocalizedTexts name;
};

// Only the id is required. A missing setting id or system message is stored as an empty string, so
// a reader cannot tell it from one that was given empty.
class StructuredOutputError::StructuredOutputErrorImp {
 public:
  explicit StructuredOutputErrorImp(xmlNode* error)
      : id(requiredAttribute(error, kId)),
        settingId(optionalAttribute(error, kSettingId)),
        message(error, kMessage) {
    const std::vector<xmlNode*> systems = children(error, kSystem);
    // Just the first system element is used; further ones are ignored. Unlike the message, it has
    // no variants by language.
    if (!systems.empty()) systemMessage = textOf(systems.front());
  }
  std::string id;
  std::string settingId;
  std::string systemMessage;
  LocalizedTexts message;
};

// The id is optional here, whereas an error or a choice without one makes the whole parse fail.
// Since choices are built inside this constructor, one bad choice also fails its setting.
class StructuredOutputSetting::StructuredOutputSettingImp {
 public:
  explicit StructuredOutputSettingImp(xmlNode* setting) : id(optionalAttribute(setting, kId)) {
    // A value element without text still adds an empty entry, so the number and order of values
    // match the script's output.
    for (xmlNode* value : children(setting, kValue)) values.push_back(textOf(value));
    for (xmlNode* choice : children(setting, kChoice)) {
      // The handle takes over the body created with new, so nothing here deletes it.
      choices.push_back(
          StructuredOutputChoice(*new StructuredOutputChoice::StructuredOutputChoiceImp(choice)));
    }
  }
  std::string id;
  Util::SharedModifiableList<std::string> values;
  Util::SharedModifiableList<StructuredOutputChoice> choices;
};

class SettingsStructuredOutput::SettingsStructuredOutputImp {
 public:
  Util::SharedModifiableList<StructuredOutputError> errors;
  Util::SharedModifiableList<StructuredOutputSetting> settings;
};

// Value and period stay text exactly as the script wrote them. No number is parsed, so whoever
// reads a counter has to deal with malformed ones. The id and value attributes must be present,
// the period may be missing.
class ResourceUsageScriptCounter::ResourceUsageScriptCounterImp {
 public:
  explicit ResourceUsageScriptCounterImp(xmlNode* resource)
      : id(requiredAttribute(resource, kId)),
        value(requiredAttribute(resource, kValue)),
        period(optionalAttribute(resource, kPeriod)) {}
  std::string id;
  std::string value;
  std::string period;
};

class ResourceUsageScriptOutput::ResourceUsageScriptOutputImp {
 public:
  Util::SharedModifiableMap<std::string, ResourceUsageScriptCounter> counters;
};

// Each record is built whole (its body owned by a unique_ptr) before a handle takes it, so a
// failure part-way leaks nothing.
template <typename Handle, typename Imp>
Handle adopt(std::unique_ptr<Imp> imp) {
  // Handle constructors store the address of the body and take ownership of it. The release has to
  // follow, as otherwise both the handle and the unique_ptr would delete the same body.
  Handle handle(*imp);
  imp.release();
  return handle;
}

// Everything is collected in a local body that becomes imp_ only in the last step. An exception on
// the way therefore frees both the tree and the records built so far.
SettingsStructuredOutput::SettingsStructuredOutput(const std::string& text) {
  const Document doc = parse(text, kBadStructuredOutput);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) XIB_THROW(kNoOutputRoot);
  std::unique_ptr<SettingsStructuredOutputImp> imp(new SettingsStructuredOutputImp);
  const std::vector<xmlNode*> errorLists = children(root, kErrors);
  if (errorLists.size() > 1) {
    // The output is the script's, not ours to print: it goes to the library's log, never to
    // standard output (a web response inside PHP).
    for (xmlNode* errors : errorLists) Util::logger().warning() << ">>> " << nameOf(errors);
    XIB_THROW(kSeveralErrors);
  }
  // A missing list is no error and leaves the record list empty, so output without any errors
  // element reads as a run that reported none.
  if (!errorLists.empty()) {
    for (xmlNode* error : children(errorLists.front(), kError)) {
      imp->errors.push_back(adopt<StructuredOutputError>(
          std::unique_ptr<StructuredOutputError::StructuredOutputErrorImp>(
              new StructuredOutputError::StructuredOutputErrorImp(error))));
    }
  }
  const std::vector<xmlNode*> settingLists = children(root, kSettings);
  // Tested after the errors have been read, so a malformed error element is reported in preference
  // to a repeated settings list.
  if (settingLists.size() > 1) XIB_THROW(kSeveralSettings);
  if (!settingLists.empty()) {
    for (xmlNode* setting : children(settingLists.front(), kSetting)) {
      imp->settings.push_back(adopt<StructuredOutputSetting>(
          std::unique_ptr<StructuredOutputSetting::StructuredOutputSettingImp>(
              new StructuredOutputSetting::StructuredOutputSettingImp(setting))));
    }
  }
  imp_.reset(imp.release());
}

// Takes ownership of a body made with new; the caller must not delete it or pass a local object.
// The same holds for the other constructors below that take an Imp.
SettingsStructuredOutput::SettingsStructuredOutput(SettingsStructuredOutputImp& imp) : imp_(&imp) {}
SettingsStructuredOutput::SettingsStructuredOutput(const SettingsStructuredOutput& other) = default;
SettingsStructuredOutput& SettingsStructuredOutput::operator=(
    const SettingsStructuredOutput& other) = default;
SettingsStructuredOutput::~SettingsStructuredOutput() = default;
Util::SharedList<StructuredOutputError> SettingsStructuredOutput::errors() const {
  return imp_->errors;
}
Util::SharedList<StructuredOutputSetting> SettingsStructuredOutput::settings() const {
  return imp_->settings;
}

StructuredOutputError::StructuredOutputError(StructuredOutputErrorImp& imp) : imp_(&imp) {}
StructuredOutputError::StructuredOutputError(const StructuredOutputError& other) = default;
StructuredOutputError& StructuredOutputError::operator=(const StructuredOutputError& other) =
    default;
StructuredOutputError::~StructuredOutputError() = default;
const std::string& StructuredOutputError::id() const { return imp_->id; }
const std::string& StructuredOutputError::settingId() const { return imp_->settingId; }
const std::string& StructuredOutputError::systemErrorMessage() const { return imp_->systemMessage; }
// The reference points into this record's body or to the shared empty string, so copy the text if
// it has to outlast the record.
const std::string& StructuredOutputError::message(const std::string& language) const {
  return imp_->message.get(language);
}

StructuredOutputSetting::StructuredOutputSetting(StructuredOutputSettingImp& imp) : imp_(&imp) {}
StructuredOutputSetting::StructuredOutputSetting(const StructuredOutputSetting& other) = default;
StructuredOutputSetting& StructuredOutputSetting::operator=(const StructuredOutputSetting& other) =
    default;
StructuredOutputSetting::~StructuredOutputSetting() = default;
const std::string& StructuredOutputSetting::id() const { return imp_->id; }
Util::SharedList<std::string> StructuredOutputSetting::values() const { return imp_->values; }
Util::SharedList<StructuredOutputChoice> StructuredOutputSetting::choices() const {
  return imp_->choices;
}

StructuredOutputChoice::StructuredOutputChoice(StructuredOutputChoiceImp& imp) : imp_(&imp) {}
StructuredOutputChoice::StructuredOutputChoice(const StructuredOutputChoice& other) = default;
StructuredOutputChoice& StructuredOutputChoice::operator=(const StructuredOutputChoice& other) =
    default;
StructuredOutputChoice::~StructuredOutputChoice() = default;
const std::string& StructuredOutputChoice::id() const { return imp_->id; }
// Follows the same order as an error's message: the exact language, then the text without a
// language, then an empty string.
const std::string& StructuredOutputChoice::name(const std::string& language) const {
  return imp_->name.get(language);
}

ResourceUsageScriptOutput::ResourceUsageScriptOutput(const std::string& text) {
  const Document doc = parse(text, kBadUsageOutput);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) XIB_THROW(kNoUsageRoot);
  const std::vector<xmlNode*> resources = children(root, kResource);
  // Stricter than the settings format, where absent lists are accepted: usage output without a
  // single resource element is refused.
  if (resources.empty()) XIB_THROW(kNoResources);
  std::unique_ptr<ResourceUsageScriptOutputImp> imp(new ResourceUsageScriptOutputImp);
  for (xmlNode* resource : resources) {
    // One resource without its id or value attribute throws here and rejects the whole output,
    // including counters already read.
    ResourceUsageScriptCounter counter = adopt<ResourceUsageScriptCounter>(
        std::unique_ptr<ResourceUsageScriptCounter::ResourceUsageScriptCounterImp>(
            new ResourceUsageScriptCounter::ResourceUsageScriptCounterImp(resource)));
    // Filed under the counter's own id, so a reader can look a resource up by name without
    // scanning the list.
    imp->counters.insert(counter.id(), counter);
  }
  imp_.reset(imp.release());
}

ResourceUsageScriptOutput::ResourceUsageScriptOutput(ResourceUsageScriptOutputImp& imp)
    : imp_(&imp) {}
ResourceUsageScriptOutput::ResourceUsageScriptOutput(const ResourceUsageScriptOutput& other) =
    default;
ResourceUsageScriptOutput& ResourceUsageScriptOutput::operator=(
    const ResourceUsageScriptOutput& other) = default;
ResourceUsageScriptOutput::~ResourceUsageScriptOutput() = default;
Util::SharedMap<std::string, ResourceUsageScriptCounter> ResourceUsageScriptOutput::counters()
    const {
  return imp_->counters;
}

ResourceUsageScriptCounter::ResourceUsageScriptCounter(ResourceUsageScriptCounterImp& imp)
    : imp_(&imp) {}
ResourceUsageScriptCounter::ResourceUsageScriptCounter(const ResourceUsageScriptCounter& other) =
    default;
ResourceUsageScriptCounter& ResourceUsageScriptCounter::operator=(
    const ResourceUsageScriptCounter& other) = default;
ResourceUsageScriptCounter::~ResourceUsageScriptCounter() = default;
std::string ResourceUsageScriptCounter::id() const { return imp_->id; }
std::string ResourceUsageScriptCounter::value() const { return imp_->value; }
std::string ResourceUsageScriptCounter::period() const { return imp_->period; }

}  // namespace Controller
}  // namespace Xib
