// The common face of the record handles of applications, application backups, packages,
// resources and resource backups. Holds no data.
#pragma once

#include "xib/xib_export.h"

#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

class XIB_EXPORT RegistryObject {
 public:
  using Tag = std::pair<std::string, std::string>;
  using Tags = std::vector<Tag>;

  RegistryObject() = default;
  RegistryObject(const RegistryObject&) = default;
  // Assigning the interface itself copies nothing.
  RegistryObject& operator=(const RegistryObject&) { return *this; }

  virtual const std::string& getUID() const = 0;
  virtual const std::string& getType() const = 0;
  virtual Tags getTags() const = 0;
  // A name already present is added again.
  virtual void addTags(const Tags& tags) = 0;
  virtual void setTags(const Tags& tags) = 0;
  virtual void clearTags() = 0;
  virtual bool isEnabled() const = 0;
  virtual ~RegistryObject();
};

}  // namespace Registry
}  // namespace Xib
