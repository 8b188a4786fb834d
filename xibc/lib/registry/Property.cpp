#include "xib/Registry/Property.h"

#include "xib/Util/Exception.h"

#include <stdexcept>

namespace Xib {
namespace Registry {

namespace {

[[noreturn]] void outOfRange() { XIB_THROW("invalid vector<T> subscript"); }

}  // namespace

struct Property::Impl {
  std::string name;
  std::vector<std::string> values;
  std::string uuid;
};

namespace {

// A default-constructed property has no record: using it raises instead of reading nothing.
Property::Impl& record(const std::shared_ptr<Property::Impl>& impl) {
  if (!impl) XIB_THROW("Property has no record");
  return *impl;
}

}  // namespace

Property::Property() = default;

Property::Property(const std::string& name) {
  if (name.empty()) XIB_THROW("Property name could not be empty");
  impl_ = std::make_shared<Impl>();
  impl_->name = name;
}

Property::Property(const Property& other) = default;
Property& Property::operator=(const Property& other) = default;
Property::~Property() = default;

Property Property::clone() const {
  Property copy;
  copy.impl_ = std::make_shared<Impl>(record(impl_));
  return copy;
}

const std::string& Property::getName() const { return record(impl_).name; }
const std::string& Property::getUUID() const { return record(impl_).uuid; }

Property& Property::setUUID(const std::string& uuid) {
  record(impl_).uuid = uuid;
  return *this;
}

unsigned Property::size() const { return static_cast<unsigned>(record(impl_).values.size()); }

const std::string& Property::getValue(unsigned index) const {
  const Impl& r = record(impl_);
  if (index >= r.values.size()) outOfRange();
  return r.values[index];
}

Property& Property::setValue(const std::string& value) {
  record(impl_).values.assign(1, value);
  return *this;
}

Property& Property::setValue(unsigned index, const std::string& value) {
  Impl& r = record(impl_);
  if (index >= r.values.size()) outOfRange();
  r.values[index] = value;
  return *this;
}

Property& Property::appendValue(const std::string& value) {
  record(impl_).values.push_back(value);
  return *this;
}

void Property::deleteValue(unsigned index) {
  Impl& r = record(impl_);
  if (index >= r.values.size()) outOfRange();
  r.values.erase(r.values.begin() + index);
}

Property& Property::resetValues() {
  record(impl_).values.clear();
  return *this;
}

bool operator<(const Property& a, const Property& b) {
  // std::string compares through char_traits<char>, which compares bytes as unsigned.
  return a.getName().compare(b.getName()) < 0;
}

Property* PropertySet::get(const std::string& name) const {
  for (const Property& member : *this) {
    // The name is not part of what the set orders on through a member, so handing it out
    // mutable keeps the set sound.
    if (member.getName() == name) return const_cast<Property*>(&member);
  }
  return nullptr;
}

}  // namespace Registry
}  // namespace Xib
