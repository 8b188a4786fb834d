// The registry-object part of the database objects of packages, applications, application
// backups, resources and resource backups: UID, type, enabled flag, tags and properties.
#pragma once

#include "xib/Registry/Property.h"
#include "xib/xib_export.h"

#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

class XIB_EXPORT RegistryObjectDBO {
 public:
  using Tag = std::pair<std::string, std::string>;
  using Tags = std::vector<Tag>;

  RegistryObjectDBO() = default;
  RegistryObjectDBO(const RegistryObjectDBO&) = delete;
  RegistryObjectDBO& operator=(const RegistryObjectDBO&) = delete;

  virtual const std::string& getUID() const = 0;
  virtual const std::string& getType() const = 0;
  virtual void setType(const std::string& type) = 0;
  virtual bool isEnabled() const = 0;
  virtual void enable() = 0;
  virtual void disable() = 0;
  // Loaded on first use; raise on an object that is not stored.
  virtual const Tags& getTags() = 0;
  virtual void addTag(const Tag& tag) = 0;
  virtual void setTags(const Tags& tags) = 0;
  virtual void clearTags() = 0;
  virtual const PropertySet& getProperties() = 0;
  virtual void addProperty(const Property& property) = 0;
  virtual void setProperties(const PropertySet& properties) = 0;
  virtual void clearProperties() = 0;
  virtual ~RegistryObjectDBO();
};

}  // namespace Registry
}  // namespace Xib
