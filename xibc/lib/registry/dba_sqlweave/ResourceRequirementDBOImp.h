// Resource requirements over the query model: links of "xib_resource_adjacency_list" read
// from the satisfying resource's side.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceRequirementDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ResourceRequirementDBOImp : public ResourceRequirementDBO, public DBObject {
 public:
  explicit ResourceRequirementDBOImp(const RdbmsContext& context);
  ~ResourceRequirementDBOImp() override;

  const std::string& getResourceUID() const override { return resourceUid_; }
  const std::string& getUID() const override { return uid_; }
  void setUID(const std::string& uid) override;
  const std::string& getType() const override { return type_; }
  void setType(const std::string& type) override;
  const std::string& getName() const override { return name_; }
  void setName(const std::string& name) override;
  const std::string& getBranch() const override { return branch_; }
  void setBranch(const std::string& branch) override;
  [[noreturn]] void save() override;
  bool load(int id) override;
  bool load(const std::string& uid) override;
  void find(List& requirements, const ResourceRequirementDBOFilter& filter) override;
  void remove() override;

  // The id of the link row; 0 until loaded.
  std::int32_t getId() const { return id_; }

 private:
  // Reads the first link matching by id (`byId`) or by the satisfying resource's UID.
  bool loadRow(Controller::RdbmsSession& session, bool byId, int id, const std::string& uid);

  RdbmsContext context_;
  std::string resourceUid_;
  std::int32_t id_ = 0;
  std::string uid_;
  std::string type_;
  std::string name_;
  std::string branch_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
