// Resource links: one row of "xib_resource_adjacency_list" (LinkRows over its row class), with
// the UID and resource type of both ends read through the joins of ResourceLinkQuery.
#pragma once

#include "registry/dba_sqlweave/ResourceLinkQuery.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceLinkDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

class ResourceLinkDBOImp : public LinkRows<ResourceLinkDBO> {
 public:
  // One end of a link: only the id is stored; uid and resource type come from joins.
  struct resource_info_t {
    std::int32_t id = 0;
    std::string uid;
    std::string resourceType;
  };

  explicit ResourceLinkDBOImp(const RdbmsContext& context);
  ResourceLinkDBOImp(const RdbmsContext& context, const resource_info_t& base,
                     const resource_info_t& dependent);
  // The parent link: the base is known by its id only.
  ResourceLinkDBOImp(const RdbmsContext& context, std::int32_t baseId,
                     const resource_info_t& dependent);
  ResourceLinkDBOImp(const ResourceLinkDBOImp& other);
  ~ResourceLinkDBOImp() override;

  int getId() const override { return id_; }
  std::string getBaseResourceUID() const override { return base_.uid; }
  std::string getBaseResourceType() const override { return base_.resourceType; }
  std::string getDependentResourceUID() const override { return dependent_.uid; }
  std::string getDependentResourceType() const override { return dependent_.resourceType; }
  const std::string& getRequirementID() const override { return requirementId_; }
  void setRequirementID(const std::string& id) override { requirementId_ = id; }
  const std::string& getBranch() const override { return branch_; }
  void setBranch(const std::string& branch) override { branch_ = branch; }
  const std::string& getUniquenessScope() const override { return uniquenessScope_; }
  void setUniquenessScope(const std::string& scope) override { uniquenessScope_ = scope; }
  int getRelation() const override { return relation_; }
  void setRelation(int relation) override { relation_ = relation; }
  bool load(int id) override;
  void find(List& links, const ResourceLinkDBOFilter& filter) override;
  int save() override;
  void remove() override;
  bool addReference(const std::string& dependentUID, const ResourceReference& reference) override;

  const resource_info_t& base() const { return base_; }
  const resource_info_t& dependent() const { return dependent_; }

  // On the caller's session; none of these checks the state or commits.
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;
  void deleteRow(Controller::RdbmsSession& session);
  // Every link held by the dependent resource, by ascending id, the parent link included, read
  // in one statement. A row whose resources cannot be read is left out.
  std::vector<ResourceLinkDBOImp> loadByDependentResource(Controller::RdbmsSession& session,
                                                          int dependentId);
  void removeByDependentResource(Controller::RdbmsSession& session, int dependentId);

 private:
  // Takes the link's columns and both ends from the fetched buffers of `query`.
  void takeRow(const ResourceLinkQuery& query) override;

  resource_info_t base_;
  resource_info_t dependent_;
  int relation_ = -1;
  std::string requirementId_;
  std::string branch_;
  std::string uniquenessScope_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
