#include "korvel/registry/Registry.h"

namespace korvel {
namespace registry {

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

long Key::open(Hive, const std::string&, View, Key&) { return kFileNotFound; }
long Key::create(Hive, const std::string&, View, Key&) { return kAccessDenied; }
bool Key::isOpen() const { return !dir_.empty(); }
void Key::close() { dir_.clear(); }
const std::string& Key::directory() const { return dir_; }
long Key::openSubkey(const std::string&, Key&) const { return kFileNotFound; }
long Key::createSubkey(const std::string&, Key&) const { return kAccessDenied; }
long Key::deleteSubkey(const std::string&) const { return kFileNotFound; }
long Key::queryValue(const std::string&, RawValue&) const { return kFileNotFound; }
long Key::getString(const std::string&, std::string&) const { return kFileNotFound; }
long Key::getMultiString(const std::string&, std::vector<std::string>&) const {
  return kFileNotFound;
}
long Key::getDword(const std::string&, std::uint32_t&) const { return kFileNotFound; }
long Key::getQword(const std::string&, std::uint64_t&) const { return kFileNotFound; }
long Key::queryValue(const std::string&, std::uint32_t*, void*, std::uint32_t*) const {
  return kFileNotFound;
}
long Key::setString(const std::string&, const std::string&, std::uint32_t) const {
  return kAccessDenied;
}
long Key::setMultiString(const std::string&, const std::vector<std::string>&) const {
  return kAccessDenied;
}
long Key::setDword(const std::string&, std::uint32_t) const { return kAccessDenied; }
long Key::setQword(const std::string&, std::uint64_t) const { return kAccessDenied; }
long Key::setBinary(const std::string&, const void*, std::size_t) const { return kAccessDenied; }
long Key::setValue(const std::string&, const RawValue&) const { return kAccessDenied; }
long Key::deleteValue(const std::string&) const { return kFileNotFound; }
long Key::enumSubkey(std::uint32_t, std::string&) const { return kNoMoreItems; }
long Key::enumValue(std::uint32_t, std::string&) const { return kNoMoreItems; }
std::vector<std::string> Key::subkeys() const { return {}; }
std::vector<std::string> Key::valueNames() const { return {}; }

}  // namespace registry
}  // namespace korvel
