// Bodies of SettingGroup, SettingMeta and SettingChoice.
#pragma once

#include "meta/document/CommonImpBase.h"
#include "meta/document/LazyFill.h"
#include "meta/document/LocalizedText.h"
#include "xib/Controller/SettingChoice.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/SettingGroup.h"

#include <libxml/tree.h>

#include <list>
#include <string>

namespace Xib {
namespace Controller {

class SettingChoice::SettingChoiceImp : public Meta::CommonImpBase {
 public:
  SettingChoiceImp(const MetadataHelper& metadata, xmlNode* node);
  ~SettingChoiceImp() override;

  std::string id;
  Meta::LocalizedText name;
};

class XIB_NO_EXPORT SettingMeta::SettingMetaImp : public Meta::CommonImpBase {
 public:
  SettingMetaImp(const MetadataHelper& metadata, xmlNode* node, const std::string& serviceId,
                 bool global);
  ~SettingMetaImp() override;

  // Builds and returns a new list by value, the form that LazyFill::get takes from its fill
  // function.
  Util::SharedList<SettingChoice> readChoices() const;

  std::string id;
  Meta::LocalizedText name;
  Meta::LocalizedText title;
  std::string type;
  std::string valueOfSetting;
  std::list<std::string> defaultValues;
  bool isOptional = false;
  std::string setting_class;
  // The limits stay as text, so a limit that is empty can still be told from a limit of 0.
  std::string min;
  std::string max;
  std::string min_length;
  std::string max_length;
  std::string min_items;
  std::string max_items;
  std::string regex;
  std::string uuid;
  generate_t generate = GEN_NO;
  std::string list_order;
  // LazyFill cannot be copied, so this class has no copy constructor either.
  Meta::LazyFill<Util::SharedList<SettingChoice>> choices;
  bool isMultiValue = false;
  bool trackOldValue = false;
  bool isInstallationOnly = false;
  Meta::LocalizedText error_message;
  std::string unique;
  std::string serviceId;
  visibility_t visibility = VISIBILITY_VISIBLE;
  bool isProtected = false;
  bool isGlobal = false;

 private:
  void applyVersion10ClassRules();
  void applyPasswordOfReferencedSetting();
};

}  // namespace Controller

namespace Meta {

class XIB_NO_EXPORT SettingGroup::SettingGroupImp : public CommonImpBase {
 public:
  SettingGroupImp(const Controller::MetadataHelper& metadata, xmlNode* node,
                  const std::string& serviceId, bool global);
  ~SettingGroupImp() override;

  using SettingMap = Util::SharedMap<std::string, Controller::SettingMeta>;
  // Both maps sit in one value so that a single LazyFill publishes them together; a reader does
  // not find one filled and the other still empty.
  struct Settings {
    SettingMap direct;
    SettingMap all;
  };

  const Settings& settings();
  Util::SharedList<SettingGroup> subgroups();

  LocalizedText name;
  std::string groupClass;
  std::string serviceId;
  // Has no default value, unlike isGlobal in SettingMetaImp, so the constructor has to set it.
  bool global;

 private:
  Settings readSettings();
  Util::SharedList<SettingGroup> readSubgroups();

  // LazyFill::get returns a reference to the value stored here, so that reference must not outlive
  // the group.
  LazyFill<Settings> settings_;
  LazyFill<Util::SharedList<SettingGroup>> subgroups_;
};

}  // namespace Meta
}  // namespace Xib
