// A named, multi-valued text attribute of a registry object, with a UUID for the whole
// property, and the ordered set of properties a registry object carries.
//
// A Property is a handle: copies share one record, and a change through one copy is seen
// through all of them; clone() makes an independent record. A default-constructed Property
// holds no record: it may only be copied, assigned to and destroyed.
#pragma once

#include "xib/xib_export.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

class XIB_EXPORT Property {
 public:
  Property();
  // An empty name raises Xib::Util::Exception "Property name could not be empty".
  explicit Property(const std::string& name);
  Property(const Property& other);
  Property& operator=(const Property& other);
  ~Property();

  Property clone() const;

  const std::string& getName() const;
  const std::string& getUUID() const;
  // Stored unchanged, no format check.
  Property& setUUID(const std::string& uuid);

  unsigned size() const;
  // An index at or past size() raises Xib::Util::Exception "invalid vector<T> subscript".
  const std::string& getValue(unsigned index) const;
  // Leaves exactly one value.
  Property& setValue(const std::string& value);
  Property& setValue(unsigned index, const std::string& value);
  Property& appendValue(const std::string& value);
  // An index at or past size() raises Xib::Util::Exception and changes nothing.
  void deleteValue(unsigned index);
  // The UUID stays.
  Property& resetValues();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Byte-wise comparison of the names (bytes as unsigned, a proper prefix first).
XIB_EXPORT bool operator<(const Property& a, const Property& b);

class XIB_EXPORT PropertySet : public std::set<Property> {
 public:
  using std::set<Property>::set;
  PropertySet() = default;
  PropertySet(const PropertySet& other) = default;
  PropertySet& operator=(const PropertySet& other) = default;
  ~PropertySet() = default;

  // The member whose name equals `name` byte for byte, or null. The member's values and UUID
  // may be changed through the pointer (its name cannot change, so the order holds).
  Property* get(const std::string& name) const;
};

}  // namespace Registry
}  // namespace Xib
