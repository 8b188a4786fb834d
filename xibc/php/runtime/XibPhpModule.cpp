// The xib_php module: its entry, and what module start and request start set up.
#include "ControllerOps.h"
#include "Directors.h"
#include "XibPhpRuntime.h"
#include "XibPhpTables.h"
#include "xib/Registry/BackupArchiveOptions.h"

#include <cstring>

extern "C" {
#include <ext/standard/info.h>
}

extern xibphp::TypeDescriptor SWIGTYPE_p_std__string;

namespace {

int gClassResourceType = 0;

void recordOnlyDestructor(zend_resource* res) {
  if (res->ptr != nullptr) efree(res->ptr);
  res->ptr = nullptr;
}

PHP_MINIT_FUNCTION(xib_php) {
  (void)type;
  // First: the table joins the ring of every module built by this run time in the process.
  xibphp::linkTypeTable(xibphp::typeTable());
  gClassResourceType =
      zend_register_list_destructors_ex(recordOnlyDestructor, nullptr, "CLASS::*", module_number);
  xibphp::resetWrapperError();
  xibphp::registerResourceTypes(module_number);
  for (const xibphp::ConstantRow* c = xibphp::moduleConstants(); c->name != nullptr; ++c) {
    zend_register_long_constant(c->name, std::strlen(c->name), c->value,
                                CONST_CS | CONST_PERSISTENT, module_number);
  }
  return SUCCESS;
}

// The table leaves the ring, so that no module still loaded walks into this one once it is
// unloaded; resource types and constants go with the engine.
PHP_MSHUTDOWN_FUNCTION(xib_php) {
  (void)type;
  (void)module_number;
  xibphp::unlinkTypeTable(xibphp::typeTable());
  return SUCCESS;
}

PHP_RINIT_FUNCTION(xib_php) {
  (void)type;
  (void)module_number;
  // PHP may change the backup archive's options, which are the library's process-wide
  // integers: each request starts from their initial values, whatever an earlier request of
  // this process left there.
  Xib::Registry::BackupArchiveOptions::opt_none = 0;
  Xib::Registry::BackupArchiveOptions::opt_with_package_config = 1;
  for (const xibphp::GlobalRow* g = xibphp::moduleGlobals(); g->key != nullptr; ++g) {
    if (zend_hash_str_exists(&EG(symbol_table), g->key, std::strlen(g->key))) continue;
    zval value;
    if (g->text == nullptr) {
      ZVAL_LONG(&value, g->value);
    } else {
      // The library's own constant, borrowed: releasing the global frees only the record.
      xibphp::pointerToZval(&value, const_cast<std::string*>(g->text), &SWIGTYPE_p_std__string, 0);
    }
    zend_hash_str_add_new(&EG(symbol_table), g->key, std::strlen(g->key), &value);
  }
  return SUCCESS;
}

PHP_RSHUTDOWN_FUNCTION(xib_php) {
  (void)type;
  (void)module_number;
  // The PHP objects behind directors, and what their methods handed libxib by reference, were
  // kept for the request.
  xibphp::releaseRequestPins();
  xibphp::releaseRequestSettingsContexts();
  return SUCCESS;
}

PHP_MINFO_FUNCTION(xib_php) {
  (void)zend_module;
  php_info_print_table_start();
  php_info_print_table_row(2, "xib_php support", "enabled");
  php_info_print_table_end();
}

}  // namespace

zend_module_entry xib_php_module_entry = {STANDARD_MODULE_HEADER,
                                          "xib_php",
                                          nullptr,  // set in get_module
                                          PHP_MINIT(xib_php),
                                          PHP_MSHUTDOWN(xib_php),
                                          PHP_RINIT(xib_php),
                                          PHP_RSHUTDOWN(xib_php),
                                          PHP_MINFO(xib_php),
                                          "0.1.0",
                                          STANDARD_MODULE_PROPERTIES};

extern "C" ZEND_DLEXPORT zend_module_entry* get_module() {
  xib_php_module_entry.functions = xibphp::moduleFunctions();
  return &xib_php_module_entry;
}
