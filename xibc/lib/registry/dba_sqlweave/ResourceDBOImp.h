// The resource database object over sqlweave: the "xib_resource" row beside the registry-object
// part, the lookups of the application, the package's resource type and the parent, the
// encryption of the service's password settings, and the resource's links (its parent link and
// its references) in "xib_resource_adjacency_list".
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/RegistryObjectDBOImp.h"
#include "registry/dba_sqlweave/ResourceQuery.h"
#include "registry/dba_sqlweave/ResourceReferenceLinks.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

// The registry-object part is held in place (not on the heap): a browse lists resources by the
// thousand.
class ResourceDBOImp : public RegistryObjectRows<ResourceDBO, ResourceTable> {
 public:
  explicit ResourceDBOImp(const RdbmsContext& context);
  ~ResourceDBOImp() override;

  // The properties in clear text (the service's password settings are stored protected).
  const PropertySet& getProperties() override;
  void addProperty(const Property& property) override;
  void setProperties(const PropertySet& properties) override;
  void clearProperties() override;
  PropertySet lockStoredProperties() override;
  // The properties in clear text with each value in the type its setting declares in the
  // resource's service: integers and booleans as decimal text ("1", "0"), floats with up to 17
  // significant digits, every other type (passwords in clear) as stored. A property that no
  // setting of the service declares stays text. A value without its type's form raises the
  // library's exception naming the setting and its type, never the value. Kept after the first
  // read until the properties change or the resource is loaded; an empty result is read again.
  const PropertySet& getTypedConfiguration();

  void setUID(const std::string& uid) override;
  const std::string& getServiceID() const override;
  void setServiceID(const std::string& serviceID) override;
  std::string getResourceType() override;
  void setResourceType(const std::string& resourceType) override;
  const std::string& getParentUID() const override;
  void setParentUID(const std::string& parentUID) override;
  ResourceReferences getResourceReferences() override;
  void addResourceReference(const ResourceReference& reference) override;
  void setResourceReferences(const ResourceReferences& references) override;
  const std::string& getApplicationUID() const override;
  void setApplicationUID(const std::string& applicationUID) override;
  int save() override;
  // Defined with the resource query (ResourceQuery.cpp): one SELECT on one session reads every
  // matching resource; no result opens a session of its own.
  void query(List& out, const ResourceDBOFilter& filter) override;
  void remove() override;
  void removeAll() override;

  const RdbmsContext& getContext() const { return context_; }

  // Fills the object from the stored resource of that UID on `session`, in one statement; false,
  // with nothing changed, when there is none.
  bool loadRow(Controller::RdbmsSession& session, const std::string& uid) override;
  // Fills a new object from a row of the resource query, as loadRow fills it from the stored
  // rows; the object is then persistent. Texts equal to those of `previous` (the object filled
  // from the row before, if any) are shared with it.
  void loadFromRow(const ResourceRow& row, const ResourceDBOImp* previous = nullptr);

  // Lookups on `session`; 0, empty or none when nothing matches.
  static std::int32_t findApplicationId(Controller::RdbmsSession& session,
                                        const std::string& applicationUID);
  static std::string findPackageMetafileURI(Controller::RdbmsSession& session,
                                            std::int32_t applicationId);
  static std::int32_t findResourceId(Controller::RdbmsSession& session,
                                     const std::string& resourceUID);
  struct ApplicationFacts {
    std::int32_t applicationId = 0;
    std::string metafileURI;
    std::optional<std::string> resourceType;
  };
  // The application's id, its package's descriptor path and the type its package gives
  // `serviceID`, in one statement; none when the application or the service is not found.
  static std::optional<ApplicationFacts> findApplicationFacts(Controller::RdbmsSession& session,
                                                              const std::string& applicationUID,
                                                              const std::string& serviceID);
  static std::optional<std::string> findResourceType(Controller::RdbmsSession& session,
                                                     const std::string& applicationUID,
                                                     const std::string& serviceID);

 private:
  // The query on the thread's transaction, or on a session of its own.
  void queryOnSession(List& out, const ResourceDBOFilter& filter);
  RegistryObjectDBOImp& part() override { return part_; }
  const RegistryObjectDBOImp& part() const override { return part_; }
  void takeObjectRow(std::int32_t id, const std::string& uid, const std::string& type,
                     bool enabled) override {
    part_.loadFromRow(id, uid, type, enabled);
  }
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;
  PropertySet encryptProperties(const PropertySet& clear) const;
  // The stored properties in clear text (the service's password settings decrypted).
  std::vector<Property> revealProperties(const PropertySet& stored) const;
  void decryptProperties(const PropertySet& stored);
  void checkRemovable(Controller::RdbmsSession& session);

  // Links of this resource (its parent link and its references).
  void loadReferences();
  void insertLinks(Controller::RdbmsSession& session);
  void updateReferences(Controller::RdbmsSession& session);
  void removeReferences(Controller::RdbmsSession& session);
  // This resource as one end of a link.
  ResourceInfo linkInfo() const;
  // The resource of `uid`, inserted first as a placeholder of `type` when there is none.
  ResourceInfo referencedResource(Controller::RdbmsSession& session, const std::string& uid,
                                  const std::string& type) const;
  ReferenceBaseResolver resolver() const;

  RegistryObjectDBOImp part_;
  SharedText applicationUID_;
  std::string parentUID_;
  std::optional<std::string> resourceType_;
  std::string serviceID_;
  SharedText packageMetafileURI_;
  dbo_collection<Property, PropertySet> properties_;
  dbo_collection<ResourceReference, ResourceReferences> references_;
  std::unique_ptr<PropertySet> typedConfiguration_;
  // Beside the flags below: objects listed by the thousand stay small.
  std::int32_t parentId_ = 0;
  bool typedConfigurationRead_ = false;
  // Set by setApplicationUID: the next update moves the row to that application.
  bool applicationChanged_ = false;
  // The stored row holds the service id, the type (none: the empty text) and the application
  // this object holds, so an update of it would change nothing and is not sent. Set by the load
  // and the insert; cleared by the setters of those fields and by a type found at an update,
  // and kept cleared until the next load: a save inside a registry transaction that is later
  // rolled back leaves the row as it was, and a later save writes it again.
  bool rowCurrent_ = false;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
