/*
 * Keeps named properties in insertion order and looks them up by name.
 */
#include "xib/Matching/PropertySource.h"

namespace Xib {
namespace Matching {

PropertySource::~PropertySource() = default;

PropertyList::PropertyList(std::initializer_list<Property> properties) : properties_(properties) {}

// Entries are not merged: a second one with the same name is kept but lookup() finds the first.
void PropertyList::add(const std::string& name, const std::vector<std::string>& values) {
  properties_.push_back(Property{name, values});
}

// True with an empty list means known but unset, which ResourceVisitor treats differently from
// false. On false, values is left untouched.
bool PropertyList::lookup(const std::string& name, std::vector<std::string>& values) const {
  for (const Property& property : properties_) {
    if (property.name == name) {
      values = property.values;
      return true;
    }
  }
  return false;
}

}  // namespace Matching
}  // namespace Xib
