// The metadata of one setting of a package descriptor: identity, value type, limits, default
// values, visibility, value generation, choices and localized texts.
//
// A shared handle over a record made by MetadataHelper::createSettingMeta, complete when made
// except for the choice list, which is read on the first call of `choices` and published only
// once it is read whole (safe to call from several threads; a failed read leaves nothing and
// the next call reads again). Limits are kept as the descriptor's texts; the validators convert
// them. The record keeps the descriptor's document alive. Failures are Xib::Util::Exception.
#pragma once

#include "xib/Controller/SettingChoice.h"
#include "xib/Controller/SettingMetaConstants.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <list>
#include <memory>
#include <string>

namespace Xib {
namespace Controller {

// The value-type texts (SETTING_VALUE_TYPE_...) come with the base.
class XIB_EXPORT SettingMeta : public SettingMetaConstants {
 public:
  class SettingMetaImp;

  enum generate_t { GEN_NO = 0, GEN_GUID = 1, GEN_PASSWORD = 2, GEN_RANDOM = 3, GEN_SEQUENCE = 4 };
  enum visibility_t { VISIBILITY_HIDDEN = 0, VISIBILITY_VISIBLE = 1 };

  // Takes ownership of `imp`, which must come from new.
  explicit SettingMeta(SettingMetaImp& imp);
  SettingMeta(const SettingMeta& other);
  SettingMeta& operator=(const SettingMeta& other);
  ~SettingMeta();

  const std::string& id() const;
  // Localized "name" and "description" ("" when there is none).
  const std::string& name(const std::string& language) const;
  const std::string& title(const std::string& language) const;
  // The value type; for a list setting the type of its elements.
  const std::string& type() const;
  const std::string& valueOfSetting() const;
  // A list setting: its "default-value" children in order (possibly none). Any other setting:
  // exactly one entry, "" when the descriptor gives no default.
  const std::list<std::string>& defaultValues() const;
  bool isOptional() const;
  const std::string& setting_class() const;
  const std::string& min() const;
  const std::string& max() const;
  const std::string& min_length() const;
  const std::string& max_length() const;
  const std::string& min_items() const;
  const std::string& max_items() const;
  const std::string& regex() const;
  // Only for a setting with a uniqueness scope: the "uuid" attribute, or
  // <service id>_<setting id>_<application id>. Empty otherwise.
  const std::string& uuid() const;
  generate_t generate() const;
  const std::string& list_order() const;
  Util::SharedList<SettingChoice> choices() const;
  bool isMultiValue() const;
  bool trackOldValue() const;
  bool isInstallationOnly() const;
  const std::string& error_message(const std::string& language) const;
  const std::string& unique() const;
  const std::string& serviceId() const;
  visibility_t visibility() const;
  bool isProtected() const;
  bool isGlobal() const;

 private:
  std::shared_ptr<SettingMetaImp> imp_;
};

}  // namespace Controller
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Controller::SettingMeta);
XIB_EXTERN_SHARED_MAP(Xib::Controller::SettingMeta);
