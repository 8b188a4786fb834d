/*
 * Builds script and screenshot descriptions from descriptor nodes and exposes them through handles
 * with read-only getters. For scripts, a creator has readScript collect the common part, adds the
 * fields special to its kind and passes the object to wrap, which returns the handle. The
 * descriptor version decides which tag names the language, and a 1.0 configuration script bypasses
 * readScript altogether. Script data is read in full before the handle exists, so the getters do
 * not go back to the XML.
 */
#include "xib/Meta/ScriptInfo.h"

#include "meta/document/LocalizedText.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/ScreenshotInfo.h"
#include "xib/Util/Exception.h"

#include <libxml/tree.h>

#include <memory>

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::ScriptInfo);
XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::ScreenshotInfo);

namespace Xib {
namespace Meta {

namespace {

const char* const kName = "name";
const char* const kPrivileged = "privileged";
const char* const kBinaryExecutable = "binary-executable";
const char* const kScriptLanguage = "script-language";
const char* const kConfigurationScriptLanguage = "configuration-script-language";
const char* const kStatusControl = "status-control";
const char* const kStructuredOutput = "structured-output";
const char* const kSufficient = "sufficient";
const char* const kPollInterval = "poll-interval";
const char* const kPath = "path";
const char* const kDescription = "description";
const char* const kConfigure = "configure";

// Versions compare as integers, with 1.0 below 1.1, so code can test for one exact version or,
// with >, for anything later.
constexpr int kVersion10 = 10000;
constexpr int kVersion11 = 10100;

// Presence alone counts: an empty element gives true, and its text and attributes are not looked
// at.
bool hasChild(xmlNode* node, const char* name) {
  return !Controller::getChildElements(node, name).empty();
}

}  // namespace

// Fields that a creator does not set keep these defaults. pollInterval, for example, stays an
// empty string for everything but a resource script.
class ScriptInfo::ScriptInfoImp {
 public:
  Type type = TYPE_CONFIGURATION;
  std::string name;
  std::string language;
  bool isBinary = false;
  bool isPrivileged = false;
  bool isStructuredOutput = false;
  bool isStatusControl = false;
  bool isSufficient = false;
  std::string pollInterval;
};

class ScreenshotInfo::ScreenshotInfoImp {
 public:
  ScreenshotInfoImp(const Controller::MetadataHelper& metadata, xmlNode* node)
      : path(Controller::MetadataHelper::nodeattr(node, kPath, true)),
        description(metadata, node, kDescription, true, false) {}

  std::string path;
  LocalizedText description;
};

namespace {

// What every script element gives: name, privilege and either a binary or a language.
std::unique_ptr<ScriptInfo::ScriptInfoImp> readScript(xmlNode* node, ScriptInfo::Type type,
                                                      int version) {
  std::unique_ptr<ScriptInfo::ScriptInfoImp> imp(new ScriptInfo::ScriptInfoImp());
  imp->type = type;
  imp->name = Controller::MetadataHelper::nodeattr(node, kName, true);
  imp->isPrivileged = Controller::MetadataHelper::nodeattr(node, kPrivileged, false) ==
                      Controller::MetadataHelper::TRUE_TEXT;
  // The binary tag takes precedence: `language` then stays empty, and a language element beside
  // the tag is not read.
  if (hasChild(node, kBinaryExecutable)) {
    imp->isBinary = true;
  } else {
    // The longer tag applies to version 10100 exactly. A later version such as 10200 looks for
    // script-language again, as do the versions before 1.1.
    const char* element = version == kVersion11 ? kConfigurationScriptLanguage : kScriptLanguage;
    Util::SharedList<xmlNode*> languages = Controller::getChildElements(node, element);
    if (languages.empty()) {
      XIB_THROW("A script shall contain either <script-language> or <binary-executable> tag.");
    }
    // If the language tag is repeated, the first one counts.
    imp->language = Controller::MetadataHelper::nodetext(*languages.begin());
  }
  return imp;
}

// Takes the object by value, so a creator can finish setting fields and then move it in. release()
// has to follow the construction of the handle: the handle keeps the object's address, and the
// unique_ptr would otherwise delete it on return.
ScriptInfo wrap(std::unique_ptr<ScriptInfo::ScriptInfoImp> imp) {
  ScriptInfo script(*imp);
  imp.release();
  return script;
}

}  // namespace

ScriptInfo::ScriptInfo(ScriptInfoImp& imp) : imp_(&imp) {}
ScriptInfo::ScriptInfo(const ScriptInfo& other) = default;
ScriptInfo& ScriptInfo::operator=(const ScriptInfo& other) = default;
ScriptInfo::~ScriptInfo() = default;

ScriptInfo::Type ScriptInfo::type() const { return imp_->type; }
const std::string& ScriptInfo::name() const { return imp_->name; }
const std::string& ScriptInfo::language() const { return imp_->language; }
const std::string& ScriptInfo::pollInterval() const { return imp_->pollInterval; }
bool ScriptInfo::isBinary() const { return imp_->isBinary; }
bool ScriptInfo::isPrivileged() const { return imp_->isPrivileged; }
bool ScriptInfo::isStructuredOutput() const { return imp_->isStructuredOutput; }
bool ScriptInfo::isStatusControl() const { return imp_->isStatusControl; }
bool ScriptInfo::isSufficient() const { return imp_->isSufficient; }

ScreenshotInfo::ScreenshotInfo(ScreenshotInfoImp& imp) : imp_(&imp) {}
ScreenshotInfo::ScreenshotInfo(const ScreenshotInfo& other) = default;
ScreenshotInfo& ScreenshotInfo::operator=(const ScreenshotInfo& other) = default;
ScreenshotInfo::~ScreenshotInfo() = default;

const std::string& ScreenshotInfo::path() const { return imp_->path; }
const std::string& ScreenshotInfo::description(const std::string& language) const {
  return imp_->description.get(language);
}

}  // namespace Meta

namespace Controller {

Meta::ScriptInfo MetadataHelper::createConfigurationScriptInfo(_xmlNode* node) const {
  const int version = getXibVersionAsInt();
  if (version == Meta::kVersion10) {
    // A 1.0 descriptor names only the language, on a root element of its own.
    std::unique_ptr<Meta::ScriptInfo::ScriptInfoImp> imp(new Meta::ScriptInfo::ScriptInfoImp());
    imp->type = Meta::ScriptInfo::TYPE_CONFIGURATION;
    // The node supplies nothing but the language, so the name is fixed and the privilege, binary
    // and output flags keep their false defaults.
    imp->name = Meta::kConfigure;
    imp->language = nodetext(node);
    return Meta::wrap(std::move(imp));
  }
  auto imp = Meta::readScript(node, Meta::ScriptInfo::TYPE_CONFIGURATION, version);
  // For a version below 10000 readScript has still run, but both flags stay false.
  if (version > Meta::kVersion10) {
    imp->isStatusControl = Meta::hasChild(node, Meta::kStatusControl);
    imp->isStructuredOutput = Meta::hasChild(node, Meta::kStructuredOutput);
  }
  return Meta::wrap(std::move(imp));
}

Meta::ScriptInfo MetadataHelper::createBackupScriptInfo(_xmlNode* node) const {
  auto imp = Meta::readScript(node, Meta::ScriptInfo::TYPE_BACKUP, getXibVersionAsInt());
  imp->isSufficient = Meta::hasChild(node, Meta::kSufficient);
  return Meta::wrap(std::move(imp));
}

// Unlike the configuration creator, this one looks for the structured-output tag whatever the
// descriptor version.
Meta::ScriptInfo MetadataHelper::createVerifyScriptInfo(_xmlNode* node) const {
  auto imp = Meta::readScript(node, Meta::ScriptInfo::TYPE_VERIFY, getXibVersionAsInt());
  imp->isStructuredOutput = Meta::hasChild(node, Meta::kStructuredOutput);
  return Meta::wrap(std::move(imp));
}

Meta::ScriptInfo MetadataHelper::createResourceScriptInfo(_xmlNode* node) const {
  auto imp = Meta::readScript(node, Meta::ScriptInfo::TYPE_RESOURCE, getXibVersionAsInt());
  // Kept as the attribute's text; it is neither parsed nor range-checked here.
  imp->pollInterval = nodeattr(node, Meta::kPollInterval, false);
  return Meta::wrap(std::move(imp));
}

// Needs nothing beyond the common part, so the result of readScript goes straight to wrap.
Meta::ScriptInfo MetadataHelper::createLicenseScriptInfo(_xmlNode* node) const {
  return Meta::wrap(Meta::readScript(node, Meta::ScriptInfo::TYPE_LICENSE, getXibVersionAsInt()));
}

// The path and the description source are set up by the constructor; description() later picks the
// text for a language through LocalizedText.
Meta::ScreenshotInfo MetadataHelper::createScreenshotInfo(_xmlNode* node) const {
  std::unique_ptr<Meta::ScreenshotInfo::ScreenshotInfoImp> imp(
      new Meta::ScreenshotInfo::ScreenshotInfoImp(*this, node));
  Meta::ScreenshotInfo screenshot(*imp);
  imp.release();
  return screenshot;
}

}  // namespace Controller
}  // namespace Xib
