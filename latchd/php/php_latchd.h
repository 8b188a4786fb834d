// The PHP module "latchd": cross-process locks for PHP scripts on top of the lock store.
#ifndef PHP_LATCHD_H
#define PHP_LATCHD_H

extern "C" {
#include <php.h>
}

#define PHP_LATCHD_VERSION "0.1"

extern zend_module_entry latchd_module_entry;

#endif
