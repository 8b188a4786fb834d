#include "php_korvel_skeleton.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <ext/standard/info.h>
#include <zend_exceptions.h>
}

#include "korvel_skeleton_arginfo.h"

namespace {

// Runs one operation; a C++ exception becomes a PHP exception instead of ending the process.
template <typename F>
void guarded(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    zend_throw_exception(zend_ce_exception, e.what(), 0);
  } catch (...) {
    zend_throw_exception(zend_ce_exception, "unknown failure", 0);
  }
}

}  // namespace

ZEND_FUNCTION(korvel_skeleton_greet) {
  zend_string* name;
  zend_long times = 1;
  ZEND_PARSE_PARAMETERS_START(1, 2)
  Z_PARAM_STR(name)
  Z_PARAM_OPTIONAL
  Z_PARAM_LONG(times)
  ZEND_PARSE_PARAMETERS_END();
  if (times < 1 || times > 100) {
    zend_argument_value_error(2, "must be between 1 and 100");
    RETURN_THROWS();
  }
  std::string text;
  guarded([&] {
    for (zend_long i = 0; i < times; ++i) {
      text += "Hello, ";
      text.append(ZSTR_VAL(name), ZSTR_LEN(name));
      text += "!";
    }
  });
  if (EG(exception)) RETURN_THROWS();
  RETURN_STRINGL(text.data(), text.size());
}

ZEND_FUNCTION(korvel_skeleton_fail) {
  zend_string* message;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(message)
  ZEND_PARSE_PARAMETERS_END();
  guarded([&] { throw std::runtime_error(std::string(ZSTR_VAL(message), ZSTR_LEN(message))); });
  RETURN_THROWS();
}

static PHP_MINIT_FUNCTION(korvel_skeleton) {
  REGISTER_STRING_CONSTANT("KORVEL_SKELETON_VERSION",
                           const_cast<char*>(PHP_KORVEL_SKELETON_VERSION),
                           CONST_CS | CONST_PERSISTENT);
  return SUCCESS;
}

static PHP_MINFO_FUNCTION(korvel_skeleton) {
  php_info_print_table_start();
  php_info_print_table_row(2, "korvel_skeleton support", "enabled");
  php_info_print_table_row(2, "version", PHP_KORVEL_SKELETON_VERSION);
  php_info_print_table_end();
}

zend_module_entry korvel_skeleton_module_entry = {STANDARD_MODULE_HEADER,
                                                  "korvel_skeleton",
                                                  ext_functions,
                                                  PHP_MINIT(korvel_skeleton),
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  PHP_MINFO(korvel_skeleton),
                                                  PHP_KORVEL_SKELETON_VERSION,
                                                  STANDARD_MODULE_PROPERTIES};

#ifdef COMPILE_DL_KORVEL_SKELETON
ZEND_GET_MODULE(korvel_skeleton)
#endif
