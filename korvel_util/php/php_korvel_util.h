// The PHP module "korvel_util": the panel's utility functions.
#ifndef PHP_KORVEL_UTIL_H
#define PHP_KORVEL_UTIL_H

extern "C" {
#include <php.h>
}

#define PHP_KORVEL_UTIL_VERSION "1.1-dev"

extern zend_module_entry korvel_util_module_entry;

namespace korvel_util {
namespace php {

// posix_uname's function table (registered at module start when ext/posix has none).
const zend_function_entry* posixUnameFunctions();

}  // namespace php
}  // namespace korvel_util

#endif
