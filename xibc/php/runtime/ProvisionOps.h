// What the wrappers of the provisioning classes add: the implementation handles of the three
// value-handle classes, the results that hand back the panel's own PHP objects, and the
// entry-point variable map's operations.
#pragma once

#include "ContainerOps.h"
#include "HostingOps.h"
#include "XibPhpRuntime.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Provision/EntryPoint.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/ResourceReference.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <stdexcept>
#include <string>

namespace xibphp {

// The implementation of an application resource, a resource reference or a provision scenario
// as impl_get hands it to PHP: a handle sharing that implementation, tagged with its class.
// The three share one type name in PHP, so the tag is what keeps impl_set and the constructors
// from putting one class's implementation under another's handle.
class ProvisionImpl {
 public:
  explicit ProvisionImpl(const Xib::Provision::ApplicationResource& r) : resource_(r) {}
  explicit ProvisionImpl(const Xib::Provision::ResourceReference& r) : reference_(r) {}
  explicit ProvisionImpl(const Xib::Provision::ProvisionScenario& s) : scenario_(s) {}

  const Xib::Provision::ApplicationResource* resource() const { return resource_.get_ptr(); }
  const Xib::Provision::ResourceReference* reference() const { return reference_.get_ptr(); }
  const Xib::Provision::ProvisionScenario* scenario() const { return scenario_.get_ptr(); }

  const char* className() const {
    if (resource_) return "Xib::Provision::ApplicationResource";
    if (reference_) return "Xib::Provision::ResourceReference";
    return "Xib::Provision::ProvisionScenario";
  }

 private:
  boost::optional<Xib::Provision::ApplicationResource> resource_;
  boost::optional<Xib::Provision::ResourceReference> reference_;
  boost::optional<Xib::Provision::ProvisionScenario> scenario_;
};

template <typename T>
const T* checkedImpl(const T* handle, const ProvisionImpl& impl, uint32_t argument,
                     const char* cname, const char* wanted) {
  if (handle == nullptr) {
    raiseTypeError("Type error in argument " + std::to_string(argument) + " of " + cname +
                   ". Expected the implementation of " + wanted + ", not that of " +
                   impl.className());
  }
  return handle;
}

// The handle of the wanted class inside `impl`; another class's implementation is refused with
// a PHP TypeError (and a null result) instead of being reinterpreted.
template <typename T>
const T* implOf(const ProvisionImpl& impl, uint32_t argument, const char* cname);
template <>
inline const Xib::Provision::ApplicationResource* implOf(const ProvisionImpl& impl,
                                                         uint32_t argument, const char* cname) {
  return checkedImpl(impl.resource(), impl, argument, cname, "Xib::Provision::ApplicationResource");
}
template <>
inline const Xib::Provision::ResourceReference* implOf(const ProvisionImpl& impl, uint32_t argument,
                                                       const char* cname) {
  return checkedImpl(impl.reference(), impl, argument, cname, "Xib::Provision::ResourceReference");
}
template <>
inline const Xib::Provision::ProvisionScenario* implOf(const ProvisionImpl& impl, uint32_t argument,
                                                       const char* cname) {
  return checkedImpl(impl.scenario(), impl, argument, cname, "Xib::Provision::ProvisionScenario");
}

template <typename T>
ProvisionImpl* implGet(const T& self) {
  return new ProvisionImpl(self);
}

// self then shares the given implementation. An application stays one: a resource of a child
// service is refused by Application's own conversion.
inline void implSet(Xib::Provision::ApplicationResource& self, const ProvisionImpl& impl,
                    const char* cname) {
  const auto* handle = implOf<Xib::Provision::ApplicationResource>(impl, 2, cname);
  if (handle == nullptr) return;
  if (auto* application = dynamic_cast<Xib::Provision::Application*>(&self)) {
    *application = Xib::Provision::Application(*handle);
    return;
  }
  self = *handle;
}
template <typename T>
void implSet(T& self, const ProvisionImpl& impl, const char* cname) {
  const T* handle = implOf<T>(impl, 2, cname);
  if (handle != nullptr) self = *handle;
}

template <typename T>
void returnFromImpl(zval* return_value, const ProvisionImpl& impl, const char* cname,
                    TypeDescriptor* type) {
  const T* handle = implOf<T>(impl, 1, cname);
  if (handle != nullptr) pointerToZval(return_value, new T(*handle), type, 1);
}

// The panel's own PHP object when the resource behind the pointer is implemented in PHP (so
// identity comparison with that object holds); otherwise an owned copy of the pointer, an
// empty one included.
template <typename T>
void returnResourceOrPhpObject(zval* return_value, const boost::shared_ptr<T>& p,
                               TypeDescriptor* type) {
  if (p) {
    if (const Swig::Director* director = directorOf(*p)) {
      ZVAL_COPY(return_value, director->self());
      return;
    }
  }
  pointerToZval(return_value, new boost::shared_ptr<T>(p), type, 1);
}

// ---- the entry-point variable map ---------------------------------------------------------
using EntryPointVariableMap = std::map<std::string, Xib::Provision::EntryPointVariable>;

inline Xib::Provision::EntryPointVariable& variableMapGet(EntryPointVariableMap& map,
                                                          const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("key not found");
  return it->second;
}

inline void variableMapSet(EntryPointVariableMap& map, const std::string& key,
                           const Xib::Provision::EntryPointVariable& value) {
  checkStoredText(key);
  map[key] = value;
}

// Borrowed values PHP holds of the map read as null once their entry is gone.
inline void variableMapDel(EntryPointVariableMap& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("key not found");
  detachElements(&map);
  map.erase(it);
}

inline void variableMapClear(EntryPointVariableMap& map) {
  detachElements(&map);
  map.clear();
}

}  // namespace xibphp
