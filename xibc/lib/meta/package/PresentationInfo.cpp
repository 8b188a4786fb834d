/*
 * Answers questions about a presentation by passing each call from a handle to a polymorphic body.
 * One kind of body reads an XML element; the other has no element and gives empty strings and
 * lists. The real body takes its texts and icon at construction but walks the element for a list
 * when that list is first wanted, so the element must stay readable for as long as the body is in
 * use.
 */
#include "meta/package/PackageInfoImp.h"
#include "xib/Controller/XPathHelper.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kSummary = "summary";
const std::string kDescription = "description";
const std::string kIcon = "icon";
const std::string kPath = "path";
const std::string kCategories = "categories";
const std::string kCategory = "category";
const std::string kLanguages = "languages";
const std::string kLanguage = "language";
const std::string kScreenshot = "screenshot";
const std::string kChangelog = "changelog";
const std::string kVersion = "version";

// The empty body's string getters return references, so they need an object that outlives the
// call.
const std::string kEmptyText;

// The texts of each `item` child of each `group` child of `node`, in document order.
void readTexts(xmlNode* node, const std::string& group, const std::string& item,
               Util::SharedModifiableList<std::string>& list) {
  // Repeated groups are merged: two "categories" elements holding two and one "category" children
  // give three entries. Duplicates and empty texts are kept.
  for (xmlNode* parent : Controller::getChildElements(node, group)) {
    for (xmlNode* element : Controller::getChildElements(parent, item)) {
      list.push_back(Controller::MetadataHelper::nodetext(element));
    }
  }
}
}  // namespace

std::string readIconPath(xmlNode* node) {
  // The body returns on its first pass, so the first icon decides and later ones are ignored.
  for (xmlNode* icon : Controller::getChildElements(node, kIcon)) {
    return Controller::MetadataHelper::nodeattr(icon, kPath, false);
  }
  return std::string();
}

// Has to be virtual: a handle holds its body as this base type, and for the real body this is the
// second base, so destroying it from here must still reach the derived members.
PresentationInfo::PresentationInfoImp::~PresentationInfoImp() {}

const std::string& EmptyPresentationInfoImp::summary(const std::string&) { return kEmptyText; }
const std::string& EmptyPresentationInfoImp::description(const std::string&) { return kEmptyText; }
const std::string& EmptyPresentationInfoImp::icon() { return kEmptyText; }
Util::SharedList<std::string> EmptyPresentationInfoImp::categories() {
  return Util::SharedList<std::string>();
}
Util::SharedList<std::string> EmptyPresentationInfoImp::languages() {
  return Util::SharedList<std::string>();
}
Util::SharedList<ScreenshotInfo> EmptyPresentationInfoImp::screenshot() {
  return Util::SharedList<ScreenshotInfo>();
}
Util::SharedList<ChangeLogEntry> EmptyPresentationInfoImp::changeLog() {
  return Util::SharedList<ChangeLogEntry>();
}

// The lists are left unread here. The icon is copied now and does not change afterwards, which
// lets icon() return a plain reference.
RealPresentationInfoImp::RealPresentationInfoImp(const Controller::MetadataHelper& metadata,
                                                 xmlNode* node)
    : CommonImpBase(metadata, node),
      summary_(metadata, node, kSummary, false, false),
      description_(metadata, node, kDescription, false, false),
      icon_(readIconPath(node)) {}

const std::string& RealPresentationInfoImp::summary(const std::string& language) {
  return summary_.get(language);
}
const std::string& RealPresentationInfoImp::description(const std::string& language) {
  return description_.get(language);
}
const std::string& RealPresentationInfoImp::icon() { return icon_; }
// The filler runs on demand and works from the node stored by the base class.
Util::SharedList<std::string> RealPresentationInfoImp::categories() {
  return categories_.get([this](Util::SharedModifiableList<std::string>& list) {
    readTexts(node, kCategories, kCategory, list);
  });
}
Util::SharedList<std::string> RealPresentationInfoImp::languages() {
  return languages_.get([this](Util::SharedModifiableList<std::string>& list) {
    readTexts(node, kLanguages, kLanguage, list);
  });
}

// Screenshots are direct children of the element, with no grouping element around them as
// categories and languages have.
Util::SharedList<ScreenshotInfo> RealPresentationInfoImp::screenshot() {
  return screenshots_.get([this](Util::SharedModifiableList<ScreenshotInfo>& list) {
    for (xmlNode* shot : Controller::getChildElements(node, kScreenshot)) {
      list.push_back(metadata.createScreenshotInfo(shot));
    }
  });
}
Util::SharedList<ChangeLogEntry> RealPresentationInfoImp::changeLog() {
  return changeLog_.get([this](Util::SharedModifiableList<ChangeLogEntry>& list) {
    const Util::SharedList<xmlNode*> logs = Controller::getChildElements(node, kChangelog);
    // Exactly one changelog is accepted. With none there is nothing to dereference below, and with
    // two the list stays empty instead of merging them as readTexts does with its groups.
    if (logs.size() != 1) return;
    for (xmlNode* version : Controller::getChildElements(*logs.begin(), kVersion)) {
      list.push_back(metadata.createChangeLogEntry(version));
    }
  });
}

// No other pointer to the new body is kept, so the handle becomes its owner.
PresentationInfo createPresentationInfo(const Controller::MetadataHelper& metadata, xmlNode* node) {
  return PresentationInfo(*new RealPresentationInfoImp(metadata, node));
}

PresentationInfo createEmptyPresentationInfo() {
  return PresentationInfo(*new EmptyPresentationInfoImp);
}

// Keeps the address of the body, so pass one made with new, and pass it once; further handles come
// from copying.
PresentationInfo::PresentationInfo(PresentationInfoImp& imp) : imp_(&imp) {}
// Copies the pointer member, not the texts: both handles answer from one body and share the lists
// it has already read.
PresentationInfo::PresentationInfo(const PresentationInfo& other) = default;
PresentationInfo& PresentationInfo::operator=(const PresentationInfo& other) = default;
PresentationInfo::~PresentationInfo() {}

const std::string& PresentationInfo::summary(const std::string& language) const {
  return imp_->summary(language);
}
const std::string& PresentationInfo::description(const std::string& language) const {
  return imp_->description(language);
}
const std::string& PresentationInfo::icon() const { return imp_->icon(); }
Util::SharedList<std::string> PresentationInfo::categories() const { return imp_->categories(); }
Util::SharedList<std::string> PresentationInfo::languages() const { return imp_->languages(); }
Util::SharedList<ScreenshotInfo> PresentationInfo::screenshot() const { return imp_->screenshot(); }
Util::SharedList<ChangeLogEntry> PresentationInfo::changeLog() const { return imp_->changeLog(); }

}  // namespace Meta
}  // namespace Xib
