// The operations that the binding adds for the controller's free functions and classes.
#pragma once

#include "XibPhpRuntime.h"
#include "xib/Controller/Setting.h"
#include "xib/Controller/SettingsProcessor.h"
#include "xib/Hosting/Context.h"
#include "xib/Registry/SettingsViews.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace xibphp {

// Installs the process-wide key of protected values from a PHP string of exactly 16 bytes,
// the given length 16 as well (a shorter string would be read past its end, a longer one cut
// silently). The bytes are read straight from the PHP string: the module keeps no copy of the
// key, and the library wipes its own when the key is replaced.
inline void setEncryptionKeyFromPhp(zval* key, zend_long length) {
  constexpr std::size_t kKeySize = 16;
  if (Z_TYPE_P(key) != IS_STRING || Z_STRLEN_P(key) != kKeySize ||
      length != static_cast<zend_long>(kKeySize)) {
    throw std::invalid_argument("Wrong encryption key size");
  }
  Velmora::SymmetricEncryption::setCurrentKey(
      "AES-128-CBC", reinterpret_cast<const std::uint8_t*>(Z_STRVAL_P(key)), kKeySize);
}

// The metadata keeps its default values as a list; PHP reads them as a string vector (a copy,
// since a reference to the list cannot be read as a vector).
inline std::vector<std::string> listToVector(const std::list<std::string>& values) {
  return std::vector<std::string>(values.begin(), values.end());
}

// The vector operations of the binding's vectors of library objects. A count is bounded like
// the string vector's, also by what memory_limit leaves (the storage is C++ memory).
template <typename T>
std::size_t checkedCount(zend_long n) {
  constexpr zend_long kMax = 178956970;
  if (n < 0 || n > kMax || !fitsMemoryLimit(static_cast<std::size_t>(n) * sizeof(T))) {
    throw std::length_error("vector size must be between 0 and 178956970");
  }
  return static_cast<std::size_t>(n);
}

template <typename T>
std::vector<T>* newVector(zend_long n) {
  return new std::vector<T>(checkedCount<T>(n));
}

// Growth moves the elements: the borrowed ones PHP holds are detached first.
template <typename T>
void reserveVector(std::vector<T>& v, zend_long n) {
  if (n >= 0 && static_cast<std::size_t>(n) <= v.capacity()) return;
  const std::size_t count = checkedCount<T>(n);
  detachElements(&v);
  v.reserve(count);
}

template <typename T>
void pushVector(std::vector<T>& v, const T& element) {
  if (v.size() == v.capacity()) {
    checkedCount<T>(static_cast<zend_long>(v.size() * 2 + 1));
    detachElements(&v);
  }
  v.push_back(element);  // push_back copes with an element of the vector itself
}

// Empties a vector or a set; the borrowed elements PHP holds are detached first.
template <typename C>
void clearContainer(C& c) {
  detachElements(&c);
  c.clear();
}

template <typename T>
T& vectorElement(std::vector<T>& v, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= v.size()) {
    throw std::out_of_range("vector index out of range");
  }
  return v[static_cast<std::size_t>(i)];
}

template <typename T>
T popVector(std::vector<T>& v) {
  if (v.empty()) throw std::out_of_range("pop from empty vector");
  T last = v.back();
  detachElements(&v);
  v.pop_back();
  return last;
}

// A setting's value by position: a position at or past the end (a negative index read as
// unsigned included) is refused with the text callers know from the setting's own vector.
inline std::string settingValue(const Xib::Controller::Setting& setting, int64_t index) {
  const auto i = static_cast<unsigned int>(index);
  if (i >= setting.size()) throw std::out_of_range("invalid vector<T> subscript");
  return setting[i];
}

// The set's element equal to `value`, or "object not found in set".
template <typename T>
const T& setElement(const std::set<T>& set, const T& value) {
  auto it = set.find(value);
  if (it == set.end()) throw std::runtime_error("object not found in set");
  return *it;
}

// The settings processor's context over a hosting context (a PHP director). Each time the
// processor asks for the registry, the hosting context is asked again, so its failures pass
// out of the processor's call unchanged; the handle it gives is kept until the next request.
class HostingSettingsContext final : public Xib::Controller::SettingsContext,
                                     public Xib::Controller::SettingsRegistry {
 public:
  explicit HostingSettingsContext(Xib::Hosting::Context& context) : context_(context) {}

  Xib::Controller::SettingsRegistry& registry() override {
    current_.reset(new Xib::Registry::RegistrySettingsServices(context_.registry()));
    return *this;
  }
  std::int32_t getSequence(const std::string& name) override {
    return services().getSequence(name);
  }
  Xib::Util::SharedList<Xib::Controller::Setting> findGlobalScopeSettingDuplicates(
      const Xib::Controller::SettingMap& settings, const std::string& resourceUID) override {
    return services().findGlobalScopeSettingDuplicates(settings, resourceUID);
  }
  Xib::Util::SharedList<Xib::Controller::Setting> findApplicationScopeSettingDuplicates(
      const Xib::Controller::SettingMap& settings, const std::string& packageConfigurationUID,
      const std::string& resourceUID) override {
    return services().findApplicationScopeSettingDuplicates(settings, packageConfigurationUID,
                                                            resourceUID);
  }
  Xib::Util::SharedList<Xib::Controller::Setting> findOwnerScopeSettingDuplicates(
      const Xib::Controller::SettingMap& settings, const std::string& resourceUID,
      const std::string& owner) override {
    return services().findOwnerScopeSettingDuplicates(settings, resourceUID, owner);
  }
  Xib::Util::SharedList<Xib::Controller::Setting> findResourceScopeSettingDuplicates(
      const Xib::Controller::SettingMap& settings, const std::string& applicationUID,
      const std::string& resourceUID) override {
    return services().findResourceScopeSettingDuplicates(settings, applicationUID, resourceUID);
  }

 private:
  Xib::Registry::RegistrySettingsServices& services() {
    if (!current_) registry();
    return *current_;
  }
  Xib::Hosting::Context& context_;
  std::unique_ptr<Xib::Registry::RegistrySettingsServices> current_;
};

// The contexts of the request's processors. A processor keeps a plain reference to its context
// and PHP may copy or keep the processor anywhere, so the contexts live as long as the
// directors they wrap: until the request ends.
inline std::vector<std::unique_ptr<HostingSettingsContext>>& requestSettingsContexts() {
  static std::vector<std::unique_ptr<HostingSettingsContext>> contexts;
  return contexts;
}
inline void releaseRequestSettingsContexts() { requestSettingsContexts().clear(); }

inline Xib::Controller::SettingsProcessor* newSettingsProcessor(
    const Xib::Meta::PackageInfo& package, Xib::Hosting::Context& context) {
  auto& contexts = requestSettingsContexts();
  contexts.emplace_back(new HostingSettingsContext(context));
  try {
    return new Xib::Controller::SettingsProcessor(package, *contexts.back());
  } catch (...) {
    contexts.pop_back();
    throw;
  }
}

}  // namespace xibphp
