/*
 * Holds a fixed catalogue of resource types, each with attributes that pair an id with the name of
 * a value type. The constructor registers the environment type; a caller then fetches a type by id
 * and an attribute from that type. Both lookups scan in order of registration, compare ids exactly
 * and throw TypeLibraryException on a miss, so there is no null result to test for.
 */
#include "xib/Meta/TypeLibrary.h"

#include "xib/Controller/SettingMetaConstants.h"
#include "xib/Hosting/ResourceTypes.h"

namespace Xib {
namespace Meta {

TypeLibrary::TypeLibraryException::TypeLibraryException(const std::string& message)
    : std::logic_error(message) {}

TypeLibrary::TypeLibraryException::~TypeLibraryException() = default;

TypeLibrary::Attribute::Attribute(const std::string& id, const std::string& type)
    : id_(id), type_(type) {}

void TypeLibrary::Attribute::checkValue(const std::string&) const {}

TypeLibrary::ResourceType::ResourceType(const std::string& id) : id_(id) {}

void TypeLibrary::ResourceType::addAttribute(const Attribute& attribute) {
  attributes_.push_back(attribute);
}

// The reference points into attributes_, so it is tied to the life of this object. On the
// environment type "memory" finds the integer entry, while "Memory" throws because case counts.
const TypeLibrary::Attribute& TypeLibrary::ResourceType::getAttribute(const std::string& id) const {
  for (const Attribute& attribute : attributes_) {
    if (attribute.id() == id) return attribute;
  }
  throw TypeLibraryException("No registered attribute with id='" + id + "' found");
}

TypeLibrary::TypeLibrary() {
  using Types = Controller::SettingMetaConstants;
  ResourceType environment(Hosting::ENVIRONMENT_RESOURCE_TYPE);
  // The table points at the shared type names and they are read when each Attribute is built
  // below, so those strings must be initialised before a TypeLibrary is constructed.
  const std::pair<const char*, const std::string*> attributes[] = {
      {"engines", &Types::SETTING_VALUE_TYPE_STRING},
      {"php.extensions", &Types::SETTING_VALUE_TYPE_STRING},
      {"php.safe_mode", &Types::SETTING_VALUE_TYPE_BOOL},
      {"os.type", &Types::SETTING_VALUE_TYPE_STRING},
      {"os.distro", &Types::SETTING_VALUE_TYPE_STRING},
      {"disk.space", &Types::SETTING_VALUE_TYPE_INT},
      {"memory", &Types::SETTING_VALUE_TYPE_INT},
      {"machine.arch", &Types::SETTING_VALUE_TYPE_STRING},
      {"machine.cpu", &Types::SETTING_VALUE_TYPE_STRING},
      {"test.attribute.int", &Types::SETTING_VALUE_TYPE_INT},
      {"test.attribute.float", &Types::SETTING_VALUE_TYPE_FLOAT},
      {"test.attribute.text", &Types::SETTING_VALUE_TYPE_STRING},
      {"test.attribute.boolean", &Types::SETTING_VALUE_TYPE_BOOL},
  };
  for (const auto& attribute : attributes) {
    environment.addAttribute(Attribute(attribute.first, *attribute.second));
  }
  // The library stores a copy, so the attributes have to be added before this point.
  types_.push_back(environment);
}

const TypeLibrary::ResourceType& TypeLibrary::getResourceType(const std::string& id) const {
  for (const ResourceType& type : types_) {
    if (type.id() == id) return type;
  }
  throw TypeLibraryException("No registered resource type with id='" + id + "' found");
}

}  // namespace Meta
}  // namespace Xib
