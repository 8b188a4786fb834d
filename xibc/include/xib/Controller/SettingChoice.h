// One choice of an enumerated setting: its id and its localized name.
//
// A shared handle over an immutable record made by MetadataHelper::createSettingChoice; the
// record keeps the descriptor's document alive. Copies may be read on several threads; the
// name lookup caches per language like every localized text of the model.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Controller {

class XIB_EXPORT SettingChoice {
 public:
  class SettingChoiceImp;

  // Takes ownership of `imp`, which must come from new.
  explicit SettingChoice(SettingChoiceImp& imp);
  SettingChoice(const SettingChoice& other);
  SettingChoice& operator=(const SettingChoice& other);
  ~SettingChoice();

  const std::string& id() const;
  // The "name" child for `language`, else the one without a language. Throws the
  // required-text error when there is neither.
  const std::string& name(const std::string& language) const;

 private:
  std::shared_ptr<SettingChoiceImp> imp_;
};

}  // namespace Controller
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Controller::SettingChoice);
