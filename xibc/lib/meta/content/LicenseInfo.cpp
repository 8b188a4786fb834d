/*
 * Turns the license and version elements of a descriptor into handles whose data sits in a
 * separate implementation object. The MetadataHelper creators at the end build that object and
 * wrap it. License class and acceptance are read at construction, but the texts wait until text()
 * first asks for them. They then go into a map that the helper keeps under the element's node
 * path, so further objects for the same element reuse it.
 */
#include "xib/Meta/LicenseInfo.h"

#include "meta/content/LicenseImp.h"
#include "meta/document/LocalizedText.h"
#include "meta/document/MetadataHelperImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Util/Exception.h"

#include <memory>
#include <mutex>

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::LicenseText);
XIB_INSTANTIATE_SHARED_MAP(Xib::Meta::LicenseText);
XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::ChangeLogEntry);

namespace Xib {
namespace Meta {

namespace {

const char* const kLicense = "license";
const char* const kMustAccept = "must-accept";
const char* const kFree = "free";
const char* const kCommercial = "commercial";
const char* const kText = "text";
const char* const kName = "name";
const char* const kFile = "file";
const char* const kUrl = "url";

const char* const kVersion = "version";
const char* const kRelease = "release";
const char* const kDate = "date";
const char* const kEntry = "entry";

// Collects the name, file and url children into a new text. A child that is absent leaves its
// string empty, and when a tag is repeated the last one counts. The unique_ptr frees the
// half-filled object if an unknown tag makes the loop throw.
LicenseText readText(xmlNode* element) {
  std::unique_ptr<LicenseText::LicenseTextImp> imp(new LicenseText::LicenseTextImp());
  for (xmlNode* child : Controller::getChildElements(element, std::string())) {
    const std::string name = Controller::MetadataHelper::getXmlNodeName(child);
    if (name == kName) {
      imp->name = Controller::MetadataHelper::nodetext(child);
    } else if (name == kFile) {
      imp->file = Controller::MetadataHelper::nodetext(child);
    } else if (name == kUrl) {
      imp->href = Controller::MetadataHelper::nodetext(child);
    } else {
      XIB_THROW("Unsupported license text tag: " + name);
    }
  }
  LicenseText text(*imp);
  // The handle now points to the object, so the unique_ptr has to let go or it would delete it on
  // return.
  imp.release();
  return text;
}

}  // namespace

// ---- LicenseText ----

LicenseText::LicenseText(LicenseTextImp& imp) : imp_(&imp) {}
LicenseText::LicenseText(const LicenseText& other) = default;
LicenseText& LicenseText::operator=(const LicenseText& other) = default;
LicenseText::~LicenseText() = default;

const std::string& LicenseText::name() const { return imp_->name; }
const std::string& LicenseText::file() const { return imp_->file; }
const std::string& LicenseText::href() const { return imp_->href; }

// Returned by LicenseInfo::text() when the service has no license element; its three strings are
// empty.
const LicenseText EMPTY_LICENSE_TEXT(*new LicenseText::LicenseTextImp());

// ---- LicenseInfo ----

LicenseInfo::LicenseInfoImp::LicenseInfoImp(const Controller::MetadataHelper& metadata,
                                            xmlNode* service)
    : metadata_(metadata) {
  Util::SharedList<xmlNode*> licenses = Controller::getChildElements(service, kLicense);
  // Leaves license_ null and noLicense true. text() tests noLicense before it asks for the map,
  // which keeps readTexts from running on a null element.
  if (licenses.empty()) return;
  license_ = *licenses.begin();
  // An element with both children counts as free, and one with neither keeps CLASS_UNKNOWN.
  if (!Controller::getChildElements(license_, kFree).empty()) {
    licenseClass = CLASS_FREE;
  } else if (!Controller::getChildElements(license_, kCommercial).empty()) {
    licenseClass = CLASS_COMMERCIAL;
  }
  mustAccept = Controller::MetadataHelper::nodeattr(license_, kMustAccept, true) ==
               Controller::MetadataHelper::TRUE_TEXT;
  noLicense = false;
}

const LicenseInfo::LicenseInfoImp::TextMap& LicenseInfo::LicenseInfoImp::texts() {
  return texts_.get([this] { return readTexts(); });
}

// Every licence object of one element shares the helper's map. It is filled from a complete
// local map under the helper's fill lock, so a reader either finds it empty and fills it, or
// finds it whole.
LicenseInfo::LicenseInfoImp::TextMap LicenseInfo::LicenseInfoImp::readTexts() {
  Controller::MetadataHelper::MetadataHelperImp& helper = metadata_.imp();
  // Held from the lookup to the last insert, so two objects for one element cannot both find the
  // map empty and fill it. The lookup takes licenseTextMapsMutex inside this lock; code that took
  // the two in the opposite order could deadlock.
  korvel::MutexLock fill(helper.licenseTextFillMutex);
  Util::SharedModifiableMap<std::string, LicenseText> shared =
      metadata_.getLocalizedLicenseTextMap(nodePath(license_));
  if (!shared.empty()) return shared;

  Util::SharedList<xmlNode*> elements = Controller::getChildElements(license_, kText);
  if (elements.empty()) XIB_THROW("No text elements specified for the license.");
  Util::SharedModifiableMap<std::string, LicenseText> local;
  bool hasDefault = false;
  xmlNode* firstWithLanguage = nullptr;
  for (xmlNode* element : elements) {
    xmlAttr* lang = languageAttribute(element);
    LicenseText text = readText(element);
    if (lang == nullptr) {
      local.insert(std::string(), text);
      hasDefault = true;
    } else {
      // Remembered even when the language value turns out empty. As the list has at least one
      // element, firstWithLanguage is therefore set whenever hasDefault stays false.
      if (firstWithLanguage == nullptr) firstWithLanguage = element;
      const std::string language = Controller::MetadataHelper::getXmlAttributeValue(lang);
      if (!language.empty()) local.insert(language, text);
    }
  }
  // Guarantees the empty key that text() falls back on. With an en text followed by a de text, the
  // map holds en, de and a second reading of the en element under the empty key.
  if (!hasDefault) local.insert(std::string(), readText(firstWithLanguage));

  try {
    for (const auto& entry : local) shared.insert(entry);
  } catch (...) {
    // A partly copied map would pass the empty() test above on the next call and be taken for
    // complete. Removing the keys lets a later call start over.
    for (const auto& entry : local) shared.erase(entry.first);
    throw;
  }
  return shared;
}

LicenseInfo::LicenseInfo(LicenseInfoImp& imp) : imp_(&imp) {}
LicenseInfo::LicenseInfo(const LicenseInfo& other) = default;
LicenseInfo& LicenseInfo::operator=(const LicenseInfo& other) = default;
LicenseInfo::~LicenseInfo() = default;

LicenseInfo::class_type LicenseInfo::licenseClass() const { return imp_->licenseClass; }
bool LicenseInfo::mustAccept() const { return imp_->mustAccept; }

LicenseText LicenseInfo::text(const std::string& language) const {
  if (imp_->noLicense) return EMPTY_LICENSE_TEXT;
  const LicenseInfoImp::TextMap& texts = imp_->texts();
  auto found = texts.find(language);
  if (found != texts.end()) return found->second;
  // Relies on readTexts having stored an entry under the empty key, whatever languages the element
  // offers.
  return texts[std::string()];
}

// ---- ChangeLogEntry ----

ChangeLogEntry::ChangeLogEntryImp::ChangeLogEntryImp(const Controller::MetadataHelper& metadata,
                                                     xmlNode* version)
    : CommonImpBase(metadata, version),
      version(Controller::MetadataHelper::nodeattr(version, kVersion, true)),
      release(Controller::MetadataHelper::nodeattr(version, kRelease, true)),
      date(Controller::MetadataHelper::nodeattr(version, kDate, false)),
      text(metadata, version, kEntry, true, true) {}

ChangeLogEntry::ChangeLogEntryImp::~ChangeLogEntryImp() = default;

ChangeLogEntry::ChangeLogEntry(ChangeLogEntryImp& imp) : imp_(&imp) {}
ChangeLogEntry::ChangeLogEntry(const ChangeLogEntry& other) = default;
ChangeLogEntry& ChangeLogEntry::operator=(const ChangeLogEntry& other) = default;
ChangeLogEntry::~ChangeLogEntry() = default;

const std::string& ChangeLogEntry::version() const { return imp_->version; }
const std::string& ChangeLogEntry::release() const { return imp_->release; }
const std::string& ChangeLogEntry::date() const { return imp_->date; }
const std::string& ChangeLogEntry::text(const std::string& language) const {
  return imp_->text.get(language);
}

}  // namespace Meta

namespace Controller {

// Finds the map for one element path, or creates an empty one on the first request. This mutex
// covers only the lookup and insertion in licenseTextMaps; filling the map is guarded by
// licenseTextFillMutex, which readTexts holds around this call.
Util::SharedModifiableMap<std::string, Meta::LicenseText>
MetadataHelper::getLocalizedLicenseTextMap(const std::string& key) const {
  korvel::MutexLock lock(imp_->licenseTextMapsMutex);
  auto found = imp_->licenseTextMaps.find(key);
  if (found == imp_->licenseTextMaps.end()) {
    found = imp_->licenseTextMaps
                .emplace(key, Util::SharedModifiableMap<std::string, Meta::LicenseText>())
                .first;
  }
  return found->second;
}

Meta::LicenseInfo MetadataHelper::createLicenseInfo(_xmlNode* service) const {
  std::unique_ptr<Meta::LicenseInfo::LicenseInfoImp> imp(
      new Meta::LicenseInfo::LicenseInfoImp(*this, service));
  Meta::LicenseInfo info(*imp);
  imp.release();
  return info;
}

Meta::ChangeLogEntry MetadataHelper::createChangeLogEntry(_xmlNode* version) const {
  std::unique_ptr<Meta::ChangeLogEntry::ChangeLogEntryImp> imp(
      new Meta::ChangeLogEntry::ChangeLogEntryImp(*this, version));
  Meta::ChangeLogEntry entry(*imp);
  imp.release();
  return entry;
}

}  // namespace Controller
}  // namespace Xib
