// The registry-object part of an object database object: its row in "xib_registry_object",
// its tags in "xib_registry_object_tag" and its properties in "xib_registry_object_setting".
// Each object database object holds one and forwards the RegistryObjectDBO operations to it;
// its insert, load, update and remove run on the owner's session, inside the owner's save or
// remove protocol.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/RegistryObjectDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class RegistryObjectDBOImp : public DBObject {
 public:
  using Tag = RegistryObjectDBO::Tag;
  using Tags = RegistryObjectDBO::Tags;

  RegistryObjectDBOImp(const RdbmsContext& context, const std::string& type);
  RegistryObjectDBOImp(const RegistryObjectDBOImp&) = delete;
  RegistryObjectDBOImp& operator=(const RegistryObjectDBOImp&) = delete;
  ~RegistryObjectDBOImp();

  const std::string& getUID() const { return uid_; }
  const std::string& getType() const { return type_; }
  void setType(const std::string& type) { type_ = type; }
  bool isEnabled() const { return enabled_; }
  void enable();
  void disable();
  const Tags& getTags();
  void addTag(const Tag& tag);
  void setTags(const Tags& tags);
  void clearTags();
  const PropertySet& getProperties();
  // Stores a clone; a name already present keeps the present property.
  void addProperty(const Property& property);
  void setProperties(const PropertySet& properties);
  void clearProperties();
  // Drops the properties read from the database, unless changed since: the next read asks
  // the database again.
  void forgetStoredProperties() {
    if (!properties_.isModified()) properties_.reset();
  }

  std::int32_t getId() const { return id_; }
  // Only GUID text; the UID reaches the database at the insert.
  void setUID(const std::string& uid);

  std::int32_t insert(Controller::RdbmsSession& session);
  bool load(Controller::RdbmsSession& session, const std::string& uid);
  // Takes the values of a row that another query read, as load takes them from its own.
  void loadFromRow(std::int32_t id, const std::string& uid, const std::string& type, bool enabled);
  std::int32_t update(Controller::RdbmsSession& session);
  void remove(Controller::RdbmsSession& session);

 private:
  void insertTags(Controller::RdbmsSession& session);
  void insertProperties(Controller::RdbmsSession& session);
  void deleteChildren(Controller::RdbmsSession& session, const char* table);
  void updateEnabled(Controller::RdbmsSession& session);
  // Whether the object has no setting rows: inserted bare by the calling thread's running or
  // last registry transaction (see insertedBare_).
  bool knownBare() const;

  RdbmsContext context_;
  std::int32_t id_ = 0;
  std::string uid_;
  std::string type_;
  bool enabled_ = true;
  bool enabledModified_ = false;
  dbo_collection<Tag, Tags> tags_;
  dbo_collection<Property, PropertySet> properties_;
  // The registry transaction (its number on this thread) that inserted the object without
  // properties, none written since; 0: not so. Until the transaction after it, the object has
  // no setting rows to delete before new ones are written: later, another process may have
  // written some.
  std::uint64_t insertedBare_ = 0;
  std::weak_ptr<Controller::TransactionContext> insertedBareOn_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
