// A declaration that this package patches or upgrades installed packages: the match condition
// over version and release, the kind, how it is applied and whether it is recommended.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT UpdateInfo {
 public:
  class UpdateInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit UpdateInfo(UpdateInfoImp& imp);
  UpdateInfo(const UpdateInfo& other);
  UpdateInfo& operator=(const UpdateInfo& other);
  ~UpdateInfo();

  // Values as the PHP binding publishes them.
  enum update_type { UPDATETYPE_PATCH = 0, UPDATETYPE_UPGRADE = 1 };
  enum mode_type { MODETYPE_MANAGED = 0, MODETYPE_BACKUP = 1, MODETYPE_SIMPLE = 2 };

  const std::string& match() const;
  update_type type() const;
  mode_type mode() const;
  bool recommended() const;

 private:
  std::shared_ptr<UpdateInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::UpdateInfo);
