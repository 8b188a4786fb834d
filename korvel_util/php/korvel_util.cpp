// The module entry of "korvel_util": its function table, start-up and shutdown.
//
// posix_uname is also a function of PHP's posix extension, which Debian's PHP loads by default.
// Every extension's functions are registered when the extension is loaded, before any module
// starts, so at our start-up the name is taken exactly when ext/posix (or another extension) is
// there: then ours stays out of the way, and neither extension fails to load whatever the order
// of their ini files.
#include "Handler.h"
#include "korvel_util/Idn.h"

extern "C" {
#include <ext/standard/info.h>
}

#include "korvel_util_arginfo.h"

namespace {

bool ownPosixUname = false;

}  // namespace

static PHP_MINIT_FUNCTION(korvel_util) {
  korvel_util::php::registerProcessResource(module_number);
  if (!zend_hash_str_exists(CG(function_table), "posix_uname", sizeof("posix_uname") - 1)) {
    ownPosixUname = zend_register_functions(nullptr, korvel_util::php::posixUnameFunctions(),
                                            nullptr, MODULE_PERSISTENT) == SUCCESS;
  }
  return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(korvel_util) {
  if (ownPosixUname) {
    zend_unregister_functions(korvel_util::php::posixUnameFunctions(), -1, nullptr);
    ownPosixUname = false;
  }
  korvel_util::idnShutdown();
  return SUCCESS;
}

static PHP_MINFO_FUNCTION(korvel_util) {
  php_info_print_table_start();
  php_info_print_table_header(2, "korvel_util support", "enabled");
  php_info_print_table_end();
  DISPLAY_INI_ENTRIES();
}

zend_module_entry korvel_util_module_entry = {STANDARD_MODULE_HEADER,
                                              "korvel_util",
                                              ext_functions,
                                              PHP_MINIT(korvel_util),
                                              PHP_MSHUTDOWN(korvel_util),
                                              nullptr,
                                              nullptr,
                                              PHP_MINFO(korvel_util),
                                              PHP_KORVEL_UTIL_VERSION,
                                              STANDARD_MODULE_PROPERTIES};

#ifdef COMPILE_DL_KORVEL_UTIL
ZEND_GET_MODULE(korvel_util)
#endif
