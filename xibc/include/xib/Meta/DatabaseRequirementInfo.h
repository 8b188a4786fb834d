// The database view of a requirement: one "db" element of the database namespace. Copies share
// the implementation; the feature list is read on its first call and published whole.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Meta {
namespace Database {

// The descriptor texts "mysql", "microsoft:sqlserver" and "postgresql".
enum ServerType { DBTYPE_MYSQL = 0, DBTYPE_MSSQL = 1, DBTYPE_POSTGRESQL = 2 };

// One database feature (a MySQL "privilege" element): a shared handle over an immutable record.
class XIB_EXPORT RequirementFeature {
 public:
  class RequirementFeatureImp;

  // Takes ownership of `imp`, which must come from new.
  explicit RequirementFeature(RequirementFeatureImp& imp);
  RequirementFeature(const RequirementFeature& other);
  RequirementFeature& operator=(const RequirementFeature& other);
  ~RequirementFeature();

  // The element's local name ("privilege").
  const std::string& id() const;
  // The element's text.
  const std::string& value() const;
  // True when the attribute "disabled" is exactly "true".
  bool disabled() const;

 private:
  std::shared_ptr<RequirementFeatureImp> imp_;
};

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  const boost::optional<std::string>& defaultName() const;
  bool canUseTablesPrefix() const;
  ServerType serverType() const;
  const std::string& serverMinVersion() const;
  // The "privilege" elements of the MySQL namespace inside every "features" element, in
  // document order.
  Util::SharedList<RequirementFeature> features() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Database
}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::Database::RequirementFeature);
