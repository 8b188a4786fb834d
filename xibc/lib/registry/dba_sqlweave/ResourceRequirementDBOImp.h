// Resource requirements: links of "xib_resource_adjacency_list" (LinkRows over its row class)
// read from the satisfying resource's side.
#pragma once

#include "registry/dba_sqlweave/ResourceLinkQuery.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceRequirementDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ResourceRequirementDBOImp : public LinkRows<ResourceRequirementDBO> {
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
  // Links are written by the resource that holds the reference, never from this side.
  [[noreturn]] void insertRows(Controller::RdbmsSession& session) override;
  [[noreturn]] void updateRows(Controller::RdbmsSession& session) override;
  // Takes the requirement from the fetched buffers of `query`.
  void takeRow(const ResourceLinkQuery& query) override;

  std::string resourceUid_;
  std::string uid_;
  std::string type_;
  std::string name_;
  std::string branch_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
