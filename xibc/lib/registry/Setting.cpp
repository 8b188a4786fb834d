/*
 * Holds a setting's name and ordered values in a shared body. Copying or assigning a Setting
 * shares that body, so a value appended through one copy shows in the others; only clone() gives
 * an independent one.
 */
#include "xib/Registry/Setting.h"

#include "xib/Util/Exception.h"

#include <stdexcept>
#include <vector>

namespace Xib {
namespace Registry {

struct Setting::Impl {
  std::string name;
  std::vector<std::string> values;
};

Setting::Setting(const std::string& name) {
  // The name is fixed here: nothing later changes it, so operator< gives a stable order.
  if (name.empty()) XIB_THROW("Setting name could not be empty");
  impl_ = std::make_shared<Impl>();
  impl_->name = name;
}

Setting::Setting(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Setting::Setting(const Setting& other) = default;
Setting& Setting::operator=(const Setting& other) = default;
Setting::~Setting() = default;

const std::string& Setting::getName() const { return impl_->name; }
unsigned Setting::size() const { return static_cast<unsigned>(impl_->values.size()); }

const std::string& Setting::getValue(unsigned index) const {
  if (index >= impl_->values.size()) XIB_THROW("invalid vector<T> subscript");
  return impl_->values[index];
}

Setting& Setting::appendValue(const std::string& value) {
  impl_->values.push_back(value);
  return *this;
}

// Copies the body itself, so later appends to either side stay apart.
Setting Setting::clone() const { return Setting(std::make_shared<Impl>(*impl_)); }

bool operator<(const Setting& a, const Setting& b) { return a.getName().compare(b.getName()) < 0; }

}  // namespace Registry
}  // namespace Xib
