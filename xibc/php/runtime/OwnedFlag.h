// Reading and changing from PHP whether releasing a resource deletes its object.
#pragma once

#include "XibPhpRuntime.h"

namespace xibphp {

// Only resources of this module are accepted (TypeError otherwise), and PHP never takes
// ownership of an object it did not make: that object belongs to someone else, who frees it.
inline ObjectRecord* ownedFlagRecord(zval* resource, const char* function) {
  ObjectRecord* record = recordOf(resource);
  if (record == nullptr) {
    raiseTypeError(std::string(function) +
                   "(): Argument #1 ($resource) must be a live resource of xib_php");
  }
  return record;
}

inline void alterOwnedFlag(zval* resource, zval* owned) {
  ObjectRecord* record = ownedFlagRecord(resource, "swig_xib_php_alter_newobject");
  if (record == nullptr) return;
  const bool own = zend_is_true(owned);
  if (own && !record->ownable) {
    setWrapperError(
        "swig_xib_php_alter_newobject(): Argument #1 ($resource) holds a borrowed object, "
        "which PHP cannot own");
    zend_value_error("%s", WrapperError.message);
    return;
  }
  record->owned = own ? 1 : 0;
}

inline void getOwnedFlag(zval* return_value, zval* resource) {
  ObjectRecord* record = ownedFlagRecord(resource, "swig_xib_php_get_newobject");
  if (record != nullptr) RETVAL_LONG(record->owned);
}

}  // namespace xibphp
