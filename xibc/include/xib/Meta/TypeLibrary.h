// The attributes that requirement expressions may name, per resource type, with the value type
// of each. A fixed table made by the constructor; cheap enough to build per parse.
#pragma once

#include "xib/xib_export.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Xib {
namespace Meta {

class XIB_EXPORT TypeLibrary {
 public:
  class XIB_EXPORT TypeLibraryException : public std::logic_error {
   public:
    explicit TypeLibraryException(const std::string& message);
    ~TypeLibraryException() override;
  };

  class XIB_EXPORT Attribute {
   public:
    Attribute(const std::string& id, const std::string& type);
    const std::string& id() const { return id_; }
    // A setting value type name: "string", "boolean", "integer" or "float".
    const std::string& type() const { return type_; }
    // Where a value given for the attribute would be checked; every value is accepted.
    void checkValue(const std::string& value) const;

   private:
    std::string id_;
    std::string type_;
  };

  class XIB_EXPORT ResourceType {
   public:
    explicit ResourceType(const std::string& id);
    const std::string& id() const { return id_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }
    void addAttribute(const Attribute& attribute);
    // Exact, case-sensitive match; throws TypeLibraryException
    // "No registered attribute with id='<id>' found".
    const Attribute& getAttribute(const std::string& id) const;

   private:
    std::string id_;
    std::vector<Attribute> attributes_;
  };

  // The environment resource type and its thirteen attributes.
  TypeLibrary();

  // Exact, case-sensitive match; throws TypeLibraryException
  // "No registered resource type with id='<id>' found".
  const ResourceType& getResourceType(const std::string& id) const;

 private:
  std::vector<ResourceType> types_;
};

}  // namespace Meta
}  // namespace Xib
