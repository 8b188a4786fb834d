/*
 * Builds update records, which say by a match condition which installed packages a patch or
 * upgrade applies to. Newer descriptors carry the condition, mode and recommended flag as
 * attributes, and createUpdateInfo copies them. The 1.0 forms carry just a version and a release,
 * from which createLegacyUpdateInfo composes a condition in the same syntax, so readers of the
 * handle need not tell the two apart.
 */
#include "meta/package/ServiceRecordsImp.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kMatch = "match";
const std::string kMode = "mode";
const std::string kRecommended = "recommended";
const std::string kManaged = "managed";
const std::string kBackup = "backup";
const std::string kVersion = "version";
const std::string kRelease = "release";
const std::string kPatchableFrom = "patchable-from";
const std::string kUpgradableFrom = "upgradable-from";
const std::string kPatches = "patches";
const std::string kUpgrades = "upgrades";
const std::string kUnsupportedMode = "Unsupported update mode: ";
const std::string kUnsupportedTag = "Unsupported update/patch tag in Xib 1.0: ";
const std::string kQuoted = "A quote is not allowed in the version or release of ";

// The record stays in a unique_ptr until the end, so a missing match or an unsupported mode frees
// it on the throw; release() then passes it to the handle.
UpdateInfo createUpdateInfo(xmlNode* element, UpdateInfo::update_type type) {
  std::unique_ptr<UpdateInfo::UpdateInfoImp> imp(new UpdateInfo::UpdateInfoImp);
  imp->type = type;
  imp->match = Controller::MetadataHelper::nodeattr(element, kMatch, true);
  // Any text other than TRUE_TEXT counts as not recommended and raises no error.
  imp->recommended = Controller::MetadataHelper::nodeattr(element, kRecommended, false) ==
                     Controller::MetadataHelper::TRUE_TEXT;
  const std::string mode = Controller::MetadataHelper::nodeattr(element, kMode, false);
  // The mode is optional and defaults to simple, but a value that is present has to be managed or
  // backup.
  if (mode.empty()) {
    imp->mode = UpdateInfo::MODETYPE_SIMPLE;
  } else if (mode == kManaged) {
    imp->mode = UpdateInfo::MODETYPE_MANAGED;
  } else if (mode == kBackup) {
    imp->mode = UpdateInfo::MODETYPE_BACKUP;
  } else {
    XIB_THROW(kUnsupportedMode + mode);
  }
  return UpdateInfo(*imp.release());
}
}  // namespace

UpdateInfo createPatchInfo(xmlNode* patch) {
  return createUpdateInfo(patch, UpdateInfo::UPDATETYPE_PATCH);
}

UpdateInfo createUpgradeInfo(xmlNode* upgrade) {
  return createUpdateInfo(upgrade, UpdateInfo::UPDATETYPE_UPGRADE);
}

UpdateInfo createLegacyUpdateInfo(xmlNode* update) {
  const std::string name = Controller::MetadataHelper::getXmlNodeName(update);
  // Both attributes are read before the tag is checked, so an unsupported tag that also lacks a
  // version is reported for the version.
  const std::string v = Controller::MetadataHelper::nodeattr(update, kVersion, true);
  const std::string r = Controller::MetadataHelper::nodeattr(update, kRelease, true);
  std::unique_ptr<UpdateInfo::UpdateInfoImp> imp(new UpdateInfo::UpdateInfoImp);
  bool range = false;
  if (name == kPatchableFrom || name == kPatches) {
    imp->type = UpdateInfo::UPDATETYPE_PATCH;
    // The "-from" tags ask for a range condition, patches and upgrades for an exact one.
    range = name == kPatchableFrom;
  } else if (name == kUpgradableFrom || name == kUpgrades) {
    imp->type = UpdateInfo::UPDATETYPE_UPGRADE;
    range = name == kUpgradableFrom;
  } else {
    XIB_THROW(kUnsupportedTag + name);
  }
  // The texts go into the condition between quotes; a quote of their own would end the
  // literal and let the descriptor write the condition.
  if (v.find('\'') != std::string::npos || r.find('\'') != std::string::npos) {
    XIB_THROW(kQuoted + name);
  }
  // For version 1.2 and release 3, a range accepts a package when vercmp('1.2', version) is -1, or
  // when its version is 1.2 and its release is 3 or vercmp('3', release) is -1. The exact form is
  // version='1.2' and release='3'.
  if (range) {
    imp->match = "(vercmp('" + v + "', version)=-1) or ('" + v + "'=version and (vercmp('" + r +
                 "', release) = -1 or '" + r + "'=release))";
  } else {
    imp->match = "version='" + v + "' and release='" + r + "'";
  }
  imp->mode = UpdateInfo::MODETYPE_SIMPLE;
  imp->recommended = false;
  return UpdateInfo(*imp.release());
}

UpdateInfo::UpdateInfo(UpdateInfoImp& imp) : imp_(&imp) {}
UpdateInfo::UpdateInfo(const UpdateInfo& other) = default;
UpdateInfo& UpdateInfo::operator=(const UpdateInfo& other) = default;
UpdateInfo::~UpdateInfo() {}

const std::string& UpdateInfo::match() const { return imp_->match; }
UpdateInfo::update_type UpdateInfo::type() const { return imp_->type; }
UpdateInfo::mode_type UpdateInfo::mode() const { return imp_->mode; }
bool UpdateInfo::recommended() const { return imp_->recommended; }

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::UpdateInfo);
