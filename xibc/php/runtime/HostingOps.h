// What the wrappers of the hosting classes add: director constructors, the up-call decision,
// the records' added operations and Xib::DirectorCast.
#pragma once

#include "Directors.h"
#include "XibPhpRuntime.h"
#include "xib/Hosting/Issue.h"
#include "xib/Hosting/ScriptingEngine.h"
#include "xib/Hosting/URLMapping.h"

#include <boost/shared_ptr.hpp>

#include <type_traits>
#include <typeinfo>

namespace Xib {

// Refers to a hosting resource without owning it: copies of its pointer count references, the
// last deletes nothing.
class DirectorCast {
 public:
  explicit DirectorCast(Hosting::Resource& resource)
      : resource_(&resource, Xib_smartptr_noop_deleter()) {}
  boost::shared_ptr<Hosting::Resource> operator->() const { return resource_; }

 private:
  boost::shared_ptr<Hosting::Resource> resource_;
};

}  // namespace Xib

extern xibphp::TypeDescriptor SWIGTYPE_p_boost__shared_ptrT_Xib__Hosting__Resource_t;

namespace xibphp {

// The director part of self, or null when self is implemented in C++. By the identity of the
// dynamic type's type_info, which the director classes of this module have one of each: a
// dynamic_cast across the two bases compares type names and costs more than the up-call.
template <typename T>
const Swig::Director* directorOf(const T&, const std::type_info*) {
  return nullptr;
}
template <typename T, typename D, typename... Rest>
const Swig::Director* directorOf(const T& self, const std::type_info* dynamicType) {
  if constexpr (std::is_base_of<T, D>::value) {
    if (dynamicType == &typeid(D)) {
      return static_cast<const Swig::Director*>(static_cast<const D*>(&self));
    }
  }
  return directorOf<T, Rest...>(self, dynamicType);
}

template <typename T>
const Swig::Director* directorOf(const T& self) {
  return directorOf<
      T, SwigDirector_Xib_Hosting_ContextAbstract, SwigDirector_Xib_Hosting_ResourceBrokerFactory,
      SwigDirector_Xib_Hosting_ResourceBrokerAbstract,
      SwigDirector_Xib_Provision_ResourceBrokerAbstract, SwigDirector_Xib_Hosting_ResourceAbstract,
      SwigDirector_Xib_Provision_ResourceAbstract, SwigDirector_Xib_Hosting_DatabaseAbstract,
      SwigDirector_Xib_Hosting_DNSRecordAbstract, SwigDirector_Xib_Hosting_LicenseAbstract,
      SwigDirector_Xib_Hosting_EnvironmentAbstract, SwigDirector_Xib_Hosting_MailboxAbstract,
      SwigDirector_Xib_Hosting_OutgoingMailAbstract>(self, &typeid(self));
}

// True when self is a director and its PHP side is calling the interface's own implementation
// (parent::<operation>() of a PHP method): libxib is in this slot's up-call to PHP, or the
// wrapper's caller is the method of that name running on the director's own PHP object. Else
// the call goes through the virtual table (to PHP for a director called from elsewhere).
template <typename T>
bool isUpcall(const T& self, unsigned slot, const char* operation) {
  const Swig::Director* director = directorOf(self);
  return director != nullptr &&
         (director->isActive(slot) || director->calledFromOwnMethod(operation));
}

// Returns a new director for the PHP value, as a resource of its interface; PHP null refused
// (an interface cannot be made by itself). The resource is kept for the request like the PHP
// object: a PHP method that drops its object's "_cPtr" while libxib is calling it must not
// delete the director under the call.
template <typename Director, typename Interface>
void returnDirector(zval* return_value, zval* self, TypeDescriptor* type) {
  if (Z_TYPE_P(self) == IS_NULL) {
    setWrapperError("accessing abstract class or protected constructor");
    zend_throw_error(nullptr, "%s", WrapperError.message);
    return;
  }
  pointerToZval(return_value, static_cast<Interface*>(new Director(self)), type, 1);
  pinForRequest(return_value);
}

// The factory is no pure interface: for null, libxib's own (which hands out no brokers).
inline void returnResourceBrokerFactory(zval* return_value, zval* self, TypeDescriptor* type) {
  if (Z_TYPE_P(self) == IS_NULL) {
    pointerToZval(return_value, new Xib::Hosting::ResourceBrokerFactory(), type, 1);
    return;
  }
  returnDirector<SwigDirector_Xib_Hosting_ResourceBrokerFactory,
                 Xib::Hosting::ResourceBrokerFactory>(return_value, self, type);
}

// The PHP object behind a PHP-implemented resource (that same object); else an owned copy of
// the shared pointer, which deletes nothing either.
inline void directorCastDeref(zval* return_value, const Xib::DirectorCast& cast) {
  boost::shared_ptr<Xib::Hosting::Resource> p = cast.operator->();
  if (const Swig::Director* director = directorOf(*p)) {
    ZVAL_COPY(return_value, director->self());
    return;
  }
  pointerToZval(return_value, new boost::shared_ptr<Xib::Hosting::Resource>(p),
                &SWIGTYPE_p_boost__shared_ptrT_Xib__Hosting__Resource_t, 1);
}

}  // namespace xibphp
