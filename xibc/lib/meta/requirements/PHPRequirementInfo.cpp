/*
 * Reads the PHP requirements of an element: version bounds, on/off settings, numeric limits, and
 * lists of extensions and functions. The imp constructor parses the single values up front and
 * stores them as optionals, where none means that nothing was asked for. The two lists are filled
 * from the XML node by callbacks handed to the imp's list members. MetadataHelper creates the imp
 * and wraps it in the view through which callers read.
 */
#include "xib/Meta/PHPRequirementInfo.h"

#include "meta/requirements/LeadingInteger.h"
#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace PHP {

namespace {

const char* const kVersion = "version";
const char* const kMaxNotIncluding = "max-not-including";
const char* const kMin = "min";
const char* const kExtension = "extension";
const char* const kFunction = "function";
const char* const kAllowUrlFopen = "allow-url-fopen";
const char* const kFileUploads = "file-uploads";
const char* const kMagicQuotesGpc = "magic-quotes-gpc";
const char* const kRegisterGlobals = "register-globals";
const char* const kSafeMode = "safe-mode";
const char* const kShortOpenTag = "short-open-tag";
const char* const kMemoryLimit = "memory-limit";
const char* const kMaxExecutionTime = "max-execution-time";
const char* const kPostMaxSize = "post-max-size";

// An attribute that is present but empty counts as absent, so callers never receive an empty
// version bound.
boost::optional<std::string> nonEmptyAttribute(xmlNode* element, const char* name) {
  boost::optional<std::string> value;
  Controller::appendAttributeValue(element, name, value);
  if (value && value->empty()) return boost::none;
  return value;
}

// Has three outcomes: none without the element, true when its text equals TRUE_TEXT, and false for
// other text, including a misspelt one. Callers must not treat none as false, since false is a
// stated requirement.
boost::optional<bool> flag(xmlNode* requirements, const char* name) {
  xmlNode* element = firstChildNS(requirements, name, phpNS);
  if (element == nullptr) return boost::none;
  return Controller::MetadataHelper::nodetext(element) == Controller::MetadataHelper::TRUE_TEXT;
}

// Only the leading integer is kept: "128M" gives 128, and the suffix is lost without an error. The
// result is signed, so "-1" stays -1, unlike the unsigned hardware numbers. Text without leading
// digits gives 0, not none.
boost::optional<int32_t> number(xmlNode* requirements, const char* name) {
  xmlNode* element = firstChildNS(requirements, name, phpNS);
  if (element == nullptr) return boost::none;
  return leadingInt32(Controller::MetadataHelper::nodetext(element));
}

// Appends one entry per element and does not filter, so duplicates and empty texts are kept.
void readTexts(xmlNode* requirements, const char* name,
               Util::SharedModifiableList<std::string>& texts) {
  for (xmlNode* element : Controller::getChildElementsNS(requirements, name, phpNS)) {
    texts.push_back(Controller::MetadataHelper::nodetext(element));
  }
}

}  // namespace

// The PHP aspect is found by namespace among the metadata's aspects; if it is missing the lookup
// throws before any setting is read.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* requirements)
    : Meta::RequirementInfo::RequirementInfoImp(
          metadata, requirements, findOrThrow(metadata.aspects(), &AspectInfo::ns, phpNS),
          Hosting::PHP_RESOURCE_TYPE) {
  xmlNode* version = firstChildNS(requirements, kVersion, phpNS);
  // The bounds are stored as text, with no check of their format or that the minimum lies below
  // the maximum. maxVersion takes the max-not-including attribute, so that version itself is
  // outside the range.
  maxVersion = nonEmptyAttribute(version, kMaxNotIncluding);
  minVersion = nonEmptyAttribute(version, kMin);
  allowURLfopen = flag(requirements, kAllowUrlFopen);
  fileUpload = flag(requirements, kFileUploads);
  magicQuotesGPC = flag(requirements, kMagicQuotesGpc);
  registerGlobals = flag(requirements, kRegisterGlobals);
  safeMode = flag(requirements, kSafeMode);
  shortOpenTag = flag(requirements, kShortOpenTag);
  memoryLimit = number(requirements, kMemoryLimit);
  maxExecutionTime = number(requirements, kMaxExecutionTime);
  postMaxSize = number(requirements, kPostMaxSize);
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, phpNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// Gives the accessors the PHP imp, using the same namespace as the converting constructor.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, phpNS);
}

const boost::optional<std::string>& RequirementInfo::maxVersion() const { return imp().maxVersion; }
const boost::optional<std::string>& RequirementInfo::minVersion() const { return imp().minVersion; }

Util::SharedList<std::string> RequirementInfo::extentions() const {
  RequirementInfoImp& php = imp();
  // The filler refers to the imp, not to this view, and appends to the list that get passes in.
  // functions() works the same way with its own tag and list.
  return php.extensions.get([&php](Util::SharedModifiableList<std::string>& texts) {
    readTexts(php.node, kExtension, texts);
  });
}

Util::SharedList<std::string> RequirementInfo::functions() const {
  RequirementInfoImp& php = imp();
  return php.functions.get([&php](Util::SharedModifiableList<std::string>& texts) {
    readTexts(php.node, kFunction, texts);
  });
}

const boost::optional<bool>& RequirementInfo::allowURLfopen() const { return imp().allowURLfopen; }
const boost::optional<bool>& RequirementInfo::fileUpload() const { return imp().fileUpload; }
const boost::optional<bool>& RequirementInfo::magicQuotesGPC() const {
  return imp().magicQuotesGPC;
}
const boost::optional<bool>& RequirementInfo::registerGlobals() const {
  return imp().registerGlobals;
}
const boost::optional<bool>& RequirementInfo::safeMode() const { return imp().safeMode; }
const boost::optional<bool>& RequirementInfo::shortOpenTag() const { return imp().shortOpenTag; }
const boost::optional<int32_t>& RequirementInfo::memoryLimit() const { return imp().memoryLimit; }
const boost::optional<int32_t>& RequirementInfo::maxExecutionTime() const {
  return imp().maxExecutionTime;
}
const boost::optional<int32_t>& RequirementInfo::postMaxSize() const { return imp().postMaxSize; }

}  // namespace PHP
}  // namespace Meta

namespace Controller {

// If the imp constructor throws, the new expression frees the storage and no view is created.
Meta::PHP::RequirementInfo MetadataHelper::createPHPRequirementInfo(_xmlNode* requirements) const {
  return Meta::PHP::RequirementInfo(
      *new Meta::PHP::RequirementInfo::RequirementInfoImp(*this, requirements));
}

}  // namespace Controller
}  // namespace Xib
