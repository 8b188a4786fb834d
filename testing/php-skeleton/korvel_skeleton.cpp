/*
 * Builds a PHP extension whose functions pass C++ strings and vectors to and from PHP as typed
 * resources, using a type table linked with those of other modules. Module start-up links the
 * table and registers the resource types, and shutdown unlinks it. Functions that make objects
 * convert a PHP array into a vector and release it into a resource; those that read objects first
 * look the pointer up by its type descriptor. Errors are left as pending PHP exceptions, so a
 * helper's caller has to check before it uses a result.
 */
#include "TypeRuntime.h"
#include "php_korvel_skeleton.h"

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <ext/standard/info.h>
#include <zend_exceptions.h>
}

#include "korvel_skeleton_arginfo.h"

namespace {

// Runs one operation; a C++ exception becomes a PHP exception instead of ending the process.
template <typename F>
void guarded(F&& body) {
  // A C++ exception must not unwind through the engine's C frames. Throwing in PHP only records
  // the exception and returns here, so the caller has to test EG(exception) afterwards.
  try {
    body();
  } catch (const std::exception& e) {
    zend_throw_exception(zend_ce_exception, e.what(), 0);
  } catch (...) {
    zend_throw_exception(zend_ce_exception, "unknown failure", 0);
  }
}

}  // namespace

// ---- the module's type table --------------------------------------------------------------
// Built by the binding run time of xib_php, so that the two modules share their types: a list
// of words made here is one xib_php's string-vector functions take, and the other way round.
// One type only this module has, and one it only names (it takes resources of it, never makes
// one, and never reads the object).

using xibphp::TypeCast;
using xibphp::TypeDescriptor;

namespace {

TypeDescriptor gTextList{"_p_Xib__Util__SharedListT_std__string_t",
                         "Xib::Util::SharedList< std::string >",
                         nullptr,
                         nullptr,
                         nullptr,
                         0,
                         nullptr};
TypeDescriptor gText{"_p_std__string", "std::string", nullptr, nullptr, nullptr, 0, nullptr};
TypeDescriptor gNumbers{
    "_p_std__vectorT_long_t", "std::vector< long >", nullptr, nullptr, nullptr, 0, nullptr};
TypeDescriptor gWords{"_p_std__vectorT_std__string_t",
                      "std::vector< std::string >",
                      nullptr,
                      nullptr,
                      nullptr,
                      0,
                      nullptr};

// Each list names its own type first and ends with an empty entry.
TypeCast gTextListCasts[] = {{&gTextList, nullptr, nullptr, nullptr}, {}};
TypeCast gTextCasts[] = {{&gText, nullptr, nullptr, nullptr}, {}};
TypeCast gNumbersCasts[] = {{&gNumbers, nullptr, nullptr, nullptr}, {}};
TypeCast gWordsCasts[] = {{&gWords, nullptr, nullptr, nullptr}, {}};

// Sorted by mangled name.
TypeDescriptor* gInitialTypes[] = {&gTextList, &gText, &gNumbers, &gWords};
TypeCast* gInitialCasts[] = {gTextListCasts, gTextCasts, gNumbersCasts, gWordsCasts};
// Runs parallel to gInitialTypes and gInitialCasts: index 2, for example, is gNumbers,
// gNumbersCasts and the destroyer of std::vector<long>. A new type needs an entry at the same
// index in all three. The first destroyer is null because this module never creates a text list.
const xibphp::Destroyer gDestroyers[] = {nullptr, &xibphp::destroyObject<std::string>,
                                         &xibphp::destroyObject<std::vector<long>>,
                                         &xibphp::destroyObject<std::vector<std::string>>};
// One slot more than there are types, five for four, all null at load.
TypeDescriptor* gTypesInUse[std::size(gInitialTypes) + 1] = {};

}  // namespace

namespace xibphp {
TypeTable& typeTable() {
  // A function-local static, so start-up and shutdown are handed the same table.
  static TypeTable table{gTypesInUse, std::size(gInitialTypes), nullptr, gInitialTypes,
                         gInitialCasts};
  return table;
}
// The index is not checked; it must be below the number of initial types.
Destroyer typeDestroyer(std::size_t i) { return gDestroyers[i]; }
}  // namespace xibphp

namespace {

// The object of a resource of `type` (of any module of the ring), or null with a TypeError.
template <typename T>
T* objectArgument(zval* value, TypeDescriptor* type, uint32_t argument, const char* what) {
  void* pointer = nullptr;
  // A resource that matches the type but holds a null pointer is refused too, so a non-null result
  // can be dereferenced. The caller only borrows the object.
  if (xibphp::zvalToPointer(value, &pointer, type) < 0 || pointer == nullptr) {
    zend_argument_type_error(argument, "must be %s", what);
    return nullptr;
  }
  return static_cast<T*>(pointer);
}

// The array's values as texts (or integers); false with the PHP exception of a conversion.
template <typename T, typename Convert>
bool arrayValues(HashTable* array, std::vector<T>& out, Convert convert) {
  zval* item;
  ZEND_HASH_FOREACH_VAL(array, item) {
    out.push_back(convert(item));
    // Converting a value can run PHP code, such as an object's __toString, which may throw. The
    // loop then stops with the array partly converted, and the caller discards it.
    if (EG(exception)) return false;
  }
  ZEND_HASH_FOREACH_END();
  return true;
}

}  // namespace

ZEND_FUNCTION(korvel_skeleton_words) {
  HashTable* words;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_ARRAY_HT(words)
  ZEND_PARSE_PARAMETERS_END();
  auto made = std::make_unique<std::vector<std::string>>();
  if (!arrayValues(words, *made, [](zval* v) {
        // zval_get_string returns a reference this code owns, so it is released once the bytes are
        // copied. Copying by length keeps NUL bytes inside a word.
        zend_string* s = zval_get_string(v);
        std::string text(ZSTR_VAL(s), ZSTR_LEN(s));
        zend_string_release(s);
        return text;
      })) {
    RETURN_THROWS();
  }
  // Ownership passes to the resource only here; on the error path above, the unique_ptr frees the
  // vector.
  xibphp::pointerToZval(return_value, made.release(), &gWords, 1);
}

ZEND_FUNCTION(korvel_skeleton_join) {
  zval* words;
  zend_string* separator = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 2)
  Z_PARAM_ZVAL(words)
  Z_PARAM_OPTIONAL
  Z_PARAM_STR(separator)
  ZEND_PARSE_PARAMETERS_END();
  const auto* list =
      objectArgument<std::vector<std::string>>(words, &gWords, 1, "a list of words of any module");
  if (list == nullptr) RETURN_THROWS();
  // An omitted separator stays null and means a comma, while an empty string passed by the caller
  // joins the words with nothing between them.
  const std::string glue = separator != nullptr
                               ? std::string(ZSTR_VAL(separator), ZSTR_LEN(separator))
                               : std::string(",");
  std::string text;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // The glue goes before every word but the first: "a", "b", "c" give "a,b,c", and an empty list
    // gives an empty string.
    if (i > 0) text += glue;
    text += (*list)[i];
  }
  RETURN_STRINGL(text.data(), text.size());
}

ZEND_FUNCTION(korvel_skeleton_numbers) {
  HashTable* numbers;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_ARRAY_HT(numbers)
  ZEND_PARSE_PARAMETERS_END();
  auto made = std::make_unique<std::vector<long>>();
  // PHP's own integer conversion applies, so the string "12abc" becomes 12 and "abc" becomes 0.
  if (!arrayValues(numbers, *made, [](zval* v) { return static_cast<long>(zval_get_long(v)); })) {
    RETURN_THROWS();
  }
  xibphp::pointerToZval(return_value, made.release(), &gNumbers, 1);
}

ZEND_FUNCTION(korvel_skeleton_text) {
  zval* text;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_ZVAL(text)
  ZEND_PARSE_PARAMETERS_END();
  // The text is copied into a PHP string below, so the result does not depend on the resource
  // staying alive.
  const auto* value = objectArgument<std::string>(text, &gText, 1, "a text of any module");
  if (value == nullptr) RETURN_THROWS();
  RETURN_STRINGL(value->data(), value->size());
}

ZEND_FUNCTION(korvel_skeleton_is_text_list) {
  zval* value;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_ZVAL(value)
  ZEND_PARSE_PARAMETERS_END();
  void* pointer = nullptr;
  // PHP null is answered with false before any lookup. The pointer is only compared with null,
  // never followed.
  RETURN_BOOL(Z_TYPE_P(value) != IS_NULL &&
              xibphp::zvalToPointer(value, &pointer, &gTextList) == 0 && pointer != nullptr);
}

ZEND_FUNCTION(korvel_skeleton_is_text_list_by_name) {
  zval* value;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_ZVAL(value)
  ZEND_PARSE_PARAMETERS_END();
  ZVAL_DEREF(value);
  // A closed resource keeps its zval but has a null payload, which must be ruled out before the
  // record is read below.
  if (Z_TYPE_P(value) != IS_RESOURCE || Z_RES_P(value)->ptr == nullptr) RETURN_FALSE;
  zend_resource* res = Z_RES_P(value);
  // Only a type of the ring holds an object record; another resource's payload is not one.
  if (xibphp::descriptorOfResource(res) == nullptr) RETURN_FALSE;
  const auto* record = static_cast<const xibphp::ObjectRecord*>(res->ptr);
  // Asks for the cast by the resource's registered type number instead of going through
  // zvalToPointer.
  RETURN_BOOL(xibphp::castResourceData(record->pointer, zend_rsrc_list_get_rsrc_type(res),
                                       &gTextList) != nullptr);
}

ZEND_FUNCTION(korvel_skeleton_greet) {
  zend_string* name;
  zend_long times = 1;
  ZEND_PARSE_PARAMETERS_START(1, 2)
  Z_PARAM_STR(name)
  Z_PARAM_OPTIONAL
  Z_PARAM_LONG(times)
  ZEND_PARSE_PARAMETERS_END();
  // Checked before any text is built, which bounds the result to 100 greetings.
  if (times < 1 || times > 100) {
    zend_argument_value_error(2, "must be between 1 and 100");
    RETURN_THROWS();
  }
  std::string text;
  // Appending may throw when memory runs out. For "Ann" and 2 the text is "Hello, Ann!Hello,
  // Ann!".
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
  // The message travels through what() as a C string, so PHP sees it only up to its first NUL
  // byte.
  guarded([&] { throw std::runtime_error(std::string(ZSTR_VAL(message), ZSTR_LEN(message))); });
  RETURN_THROWS();
}

static PHP_MINIT_FUNCTION(korvel_skeleton) {
  xibphp::linkTypeTable(xibphp::typeTable());
  xibphp::registerResourceTypes(module_number);
  // Persistent because it is registered at module start-up and has to outlast single requests.
  REGISTER_STRING_CONSTANT("KORVEL_SKELETON_VERSION",
                           const_cast<char*>(PHP_KORVEL_SKELETON_VERSION),
                           CONST_CS | CONST_PERSISTENT);
  return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(korvel_skeleton) {
  (void)type;
  (void)module_number;
  // The table lies in this module's static storage, so it has to leave the ring before the library
  // is unloaded.
  xibphp::unlinkTypeTable(xibphp::typeTable());
  return SUCCESS;
}

static PHP_MINFO_FUNCTION(korvel_skeleton) {
  php_info_print_table_start();
  php_info_print_table_row(2, "korvel_skeleton support", "enabled");
  php_info_print_table_row(2, "version", PHP_KORVEL_SKELETON_VERSION);
  php_info_print_table_end();
}

// The two null handlers are request start-up and shutdown: the module keeps no state per request.
zend_module_entry korvel_skeleton_module_entry = {STANDARD_MODULE_HEADER,
                                                  "korvel_skeleton",
                                                  ext_functions,
                                                  PHP_MINIT(korvel_skeleton),
                                                  PHP_MSHUTDOWN(korvel_skeleton),
                                                  nullptr,
                                                  nullptr,
                                                  PHP_MINFO(korvel_skeleton),
                                                  PHP_KORVEL_SKELETON_VERSION,
                                                  STANDARD_MODULE_PROPERTIES};

#ifdef COMPILE_DL_KORVEL_SKELETON
// Defines get_module, the symbol a loader looks up in a shared extension; a build into PHP itself
// does not need it.
ZEND_GET_MODULE(korvel_skeleton)
#endif
