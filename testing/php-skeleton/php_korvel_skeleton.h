// The smallest PHP extension built with korvel_php_module: the shape every module of ours
// follows (module entry, arginfo from a stub, C++ exceptions stopped at the boundary); and a
// second module built by xib_php's binding run time, which shares its types with xib_php.
#ifndef PHP_KORVEL_SKELETON_H
#define PHP_KORVEL_SKELETON_H

extern "C" {
#include <php.h>
}

#define PHP_KORVEL_SKELETON_VERSION "0.1.0"

extern zend_module_entry korvel_skeleton_module_entry;

#endif
