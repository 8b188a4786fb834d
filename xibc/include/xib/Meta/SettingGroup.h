// A named group of settings of a package descriptor, possibly holding further groups.
//
// A shared handle over a record made by MetadataHelper::createSettingGroup. Its settings and
// subgroups are read on the first call of their accessors and published only once read whole:
// the accessors may be called from several threads, and a failed read leaves nothing behind
// (the next call reads again). The record keeps the descriptor's document alive. Failures are
// Xib::Util::Exception.
#pragma once

#include "xib/Controller/SettingMeta.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT SettingGroup {
 public:
  class SettingGroupImp;

  // Takes ownership of `imp`, which must come from new.
  explicit SettingGroup(SettingGroupImp& imp);
  SettingGroup(const SettingGroup& other);
  SettingGroup& operator=(const SettingGroup& other);
  ~SettingGroup();

  // The "class" attribute ("" when absent).
  const std::string& groupClass() const;
  const std::string& name(const std::string& language) const;
  // Included subgroups in document order; a subgroup without any setting at any depth is
  // left out.
  Util::SharedList<SettingGroup> settingGroups() const;
  // The settings standing directly in the group, by id (the first of equal ids wins).
  Util::SharedMap<std::string, Controller::SettingMeta> settingSetMeta() const;
  // The group's own settings and those of every included subgroup, by id; a direct setting
  // beats a nested one, an earlier subgroup a later one.
  Util::SharedMap<std::string, Controller::SettingMeta> settingSetMetaRecursive() const;

 private:
  std::shared_ptr<SettingGroupImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::SettingGroup);
