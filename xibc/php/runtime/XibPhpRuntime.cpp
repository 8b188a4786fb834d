#include "XibPhpRuntime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

extern "C" {
#include <php_globals.h>
#include <zend_interfaces.h>
}

namespace xibphp {

WrapperErrorState WrapperError{"Unknown error occurred", 1};

void setWrapperError(std::string message) {
  static auto* last = new std::string();
  *last = std::move(message);
  WrapperError.message = last->c_str();
  WrapperError.code = 1;
}

namespace {

// Resource-type number -> descriptor, filled at module start; never freed (the module is not
// unloaded while resources may still be released).
std::vector<TypeDescriptor*>* gDescriptorsByResourceType = nullptr;

std::vector<TypeDescriptor*>& descriptorsByResourceType() {
  if (gDescriptorsByResourceType == nullptr) {
    gDescriptorsByResourceType = new std::vector<TypeDescriptor*>();
  }
  return *gDescriptorsByResourceType;
}

// Container -> the records of its borrowed elements that PHP still holds; never freed, like
// the table above. Keyed by record: the engine hands a destructor a copy of the resource.
std::unordered_multimap<const void*, ObjectRecord*>* gElements = nullptr;

std::unordered_multimap<const void*, ObjectRecord*>& elements() {
  if (gElements == nullptr) gElements = new std::unordered_multimap<const void*, ObjectRecord*>();
  return *gElements;
}

void forgetElement(const void* container, const ObjectRecord* record) {
  auto range = elements().equal_range(container);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == record) {
      elements().erase(it);
      return;
    }
  }
}

void resourceDestructor(zend_resource* res) {
  auto* record = static_cast<ObjectRecord*>(res->ptr);
  if (record == nullptr) return;
  res->ptr = nullptr;
  if (record->container != nullptr) forgetElement(record->container, record);
  void* pointer = record->pointer;
  const bool owned = record->owned != 0;
  zend_resource* keeper = record->keeper;
  efree(record);
  if (keeper != nullptr) zend_list_delete(keeper);
  if (!owned || pointer == nullptr) return;
  TypeDescriptor* type = descriptorOfResourceType(res->type);
  if (type != nullptr && type->destroy != nullptr) type->destroy(pointer);
}

}  // namespace

void linkTypeTable() {
  const TypeTable& table = typeTable();
  for (std::size_t i = 0; i < table.size; ++i) {
    TypeDescriptor* type = table.types[i];
    if (type->casts != nullptr) continue;  // linked already
    for (TypeCast* cast = table.initialCasts[i]; cast->type != nullptr; ++cast) {
      cast->prev = nullptr;
      cast->next = type->casts;
      if (type->casts != nullptr) type->casts->prev = cast;
      type->casts = cast;
    }
  }
}

void registerResourceTypes(int moduleNumber) {
  const TypeTable& table = typeTable();
  auto& byNumber = descriptorsByResourceType();
  for (std::size_t i = 0; i < table.size; ++i) {
    TypeDescriptor* type = table.types[i];
    type->resourceType = zend_register_list_destructors_ex(resourceDestructor, nullptr,
                                                           type->mangledName, moduleNumber);
    if (type->resourceType < 0) continue;
    if (byNumber.size() <= static_cast<std::size_t>(type->resourceType)) {
      byNumber.resize(type->resourceType + 1, nullptr);
    }
    byNumber[type->resourceType] = type;
  }
}

TypeDescriptor* descriptorOfResourceType(int resourceType) {
  const auto* byNumber = gDescriptorsByResourceType;
  if (byNumber == nullptr || resourceType <= 0 ||
      static_cast<std::size_t>(resourceType) >= byNumber->size()) {
    return nullptr;
  }
  return (*byNumber)[resourceType];
}

TypeDescriptor* findTypeByName(const char* name) {
  const TypeTable& table = typeTable();
  std::size_t l = 0, r = table.size;
  while (l < r) {
    const std::size_t i = (l + r) / 2;
    const int c = std::strcmp(name, table.types[i]->mangledName);
    if (c == 0) return table.types[i];
    if (c < 0) {
      r = i;
    } else {
      l = i + 1;
    }
  }
  return nullptr;
}

// Moves the matching entry to the front, so the type matched last is found first.
static TypeCast* moveToFront(TypeDescriptor* type, TypeCast* cast) {
  if (cast != type->casts) {
    if (cast->prev != nullptr) cast->prev->next = cast->next;
    if (cast->next != nullptr) cast->next->prev = cast->prev;
    cast->next = type->casts;
    cast->prev = nullptr;
    if (type->casts != nullptr) type->casts->prev = cast;
    type->casts = cast;
  }
  return cast;
}

TypeCast* findTypeCast(const char* name, TypeDescriptor* type) {
  if (type == nullptr) return nullptr;
  for (TypeCast* cast = type->casts; cast != nullptr; cast = cast->next) {
    if (std::strcmp(cast->type->mangledName, name) == 0) return moveToFront(type, cast);
  }
  return nullptr;
}

// False when the resource's type is not the expected one nor casts to it. A detached element
// (pointer null) of an accepted type converts to null.
static bool castByResourceType(void* pointer, int resourceType, TypeDescriptor* expected,
                               void** out) {
  for (TypeCast* cast = expected->casts; cast != nullptr; cast = cast->next) {
    if (cast->type->resourceType == resourceType) {
      moveToFront(expected, cast);
      if (cast->converter == nullptr || pointer == nullptr) {
        *out = pointer;
        return true;
      }
      int newMemory = 0;
      *out = cast->converter(pointer, &newMemory);
      return *out != nullptr;
    }
  }
  return false;
}

ObjectRecord* recordOf(zval* value) {
  ZVAL_DEREF(value);
  if (Z_TYPE_P(value) != IS_RESOURCE) return nullptr;
  zend_resource* res = Z_RES_P(value);
  if (res->ptr == nullptr || descriptorOfResourceType(res->type) == nullptr) return nullptr;
  return static_cast<ObjectRecord*>(res->ptr);
}

int zvalToPointer(zval* value, void** out, TypeDescriptor* expected, ObjectRecord** recordOut,
                  zend_resource** resourceOut) {
  if (value != nullptr) ZVAL_DEREF(value);
  if (value == nullptr || Z_TYPE_P(value) == IS_NULL) {
    *out = nullptr;
    return 0;
  }
  if (Z_TYPE_P(value) == IS_OBJECT) {
    zval* held = zend_hash_str_find_ind(Z_OBJ_HT_P(value)->get_properties(Z_OBJ_P(value)), "_cPtr",
                                        sizeof("_cPtr") - 1);
    if (held == nullptr) return -1;
    ZVAL_DEREF(held);
    if (Z_TYPE_P(held) != IS_RESOURCE) return -1;
    value = held;
  }
  if (Z_TYPE_P(value) != IS_RESOURCE) return -1;
  zend_resource* res = Z_RES_P(value);
  // A released resource keeps its number but has lost its record.
  if (res->ptr == nullptr || descriptorOfResourceType(res->type) == nullptr) return -1;
  auto* record = static_cast<ObjectRecord*>(res->ptr);
  void* p = nullptr;
  if (!castByResourceType(record->pointer, res->type, expected, &p)) return -1;
  *out = p;
  if (recordOut != nullptr) *recordOut = record;
  if (resourceOut != nullptr) *resourceOut = res;
  return 0;
}

void pointerToZval(zval* value, void* pointer, TypeDescriptor* type, int ownership,
                   zend_resource* keeper) {
  if (pointer == nullptr) {
    ZVAL_NULL(value);
    return;
  }
  if (type->resourceType <= 0) {
    // Only before module start; fail softly rather than end the request.
    raiseTypeError(std::string("Type: ") + type->mangledName + " not registered with zend");
    return;
  }
  auto* record = static_cast<ObjectRecord*>(emalloc(sizeof(ObjectRecord)));
  record->pointer = pointer;
  record->owned = ownership == 1 ? 1 : 0;
  record->ownable = ownership == 1;
  record->keeper = nullptr;
  record->container = nullptr;
  if (keeper != nullptr && ownership != 1) {
    GC_ADDREF(keeper);
    record->keeper = keeper;
  }
  ZVAL_RES(value, zend_register_resource(record, type->resourceType));
}

void returnElement(zval* return_value, void* element, TypeDescriptor* type, zend_resource* keeper,
                   const void* container) {
  pointerToZval(return_value, element, type, 0, keeper);
  if (element == nullptr || Z_TYPE_P(return_value) != IS_RESOURCE) return;
  auto* record = static_cast<ObjectRecord*>(Z_RES_P(return_value)->ptr);
  record->container = container;
  elements().emplace(container, record);
}

void detachElements(const void* container) {
  if (gElements == nullptr) return;
  auto range = gElements->equal_range(container);
  for (auto it = range.first; it != range.second; ++it) {
    it->second->pointer = nullptr;
    it->second->container = nullptr;
  }
  gElements->erase(range.first, range.second);
}

// ---- errors ------------------------------------------------------------------------------

void raiseTypeError(const std::string& message) {
  setWrapperError(message);
  zend_type_error("%s", WrapperError.message);
}

void raiseArgumentTypeError(uint32_t argument, const char* cname, const TypeDescriptor* expected) {
  raiseTypeError("Type error in argument " + std::to_string(argument) + " of " + cname +
                 ". Expected SWIGTYPE" + expected->mangledName);
}

void raiseNullSelf() { raiseTypeError("this pointer is NULL"); }

void raiseNoMatch(const char* cname) {
  raiseTypeError(std::string("No matching function for overloaded '") + cname + "'");
}

void raiseValueError(uint32_t argument, const char* cname, const char* what) {
  setWrapperError(std::string(cname) + "(): Argument #" + std::to_string(argument) + " " + what);
  zend_value_error("%s", WrapperError.message);
}

void throwPhpException(const char* message, zend_long code) {
  zend_throw_exception(nullptr, message, code);
}

void throwHostingException(const Xib::Hosting::Exception& e) {
  // Both are virtual and may be a PHP implementation's: a failure here still raises.
  std::string message;
  zend_long code = 0;
  try {
    message = e.getErrorMessage();
    code = e.getErrorCode();
  } catch (...) {
    message = "C++ exception thrown";
    code = 0;
  }
  zend_throw_exception(nullptr, message.c_str(), code);
}

// ---- arguments ---------------------------------------------------------------------------

bool argString(zend_execute_data* ex, uint32_t i, std::string& out) {
  zval* v = arg(ex, i);
  if (EXPECTED(Z_TYPE_P(v) == IS_STRING)) {
    out.assign(Z_STRVAL_P(v), Z_STRLEN_P(v));
    return true;
  }
  zend_string* s = zval_get_string(v);
  if (!conversionFailed()) out.assign(ZSTR_VAL(s), ZSTR_LEN(s));
  zend_string_release(s);
  return !conversionFailed();
}

bool argCString(zend_execute_data* ex, uint32_t i, std::string& holder, const char*& out) {
  out = nullptr;
  if (Z_TYPE_P(arg(ex, i)) == IS_NULL) return true;
  if (!argString(ex, i, holder)) return false;
  out = holder.c_str();
  return true;
}

bool argInt32(zend_execute_data* ex, uint32_t i, const char* cname, int64_t& out) {
  const zend_long v = zval_get_long(arg(ex, i));
  if (conversionFailed()) return false;
  if (v < static_cast<zend_long>(std::numeric_limits<int32_t>::min()) ||
      v > static_cast<zend_long>(std::numeric_limits<uint32_t>::max())) {
    raiseValueError(i + 1, cname, "must be between -2147483648 and 4294967295");
    return false;
  }
  out = v;
  return true;
}

bool argInt64(zend_execute_data* ex, uint32_t i, int64_t& out) {
  zval* v = arg(ex, i);
  if (Z_TYPE_P(v) == IS_DOUBLE) {
    out = zend_dval_to_lval(Z_DVAL_P(v));
    return true;
  }
  if (Z_TYPE_P(v) == IS_STRING) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(Z_STRVAL_P(v), &end, 10);
    if (errno == 0 && end != Z_STRVAL_P(v) && *end == '\0') {
      out = parsed;
      return true;
    }
  }
  out = zval_get_long(v);
  return !conversionFailed();
}

bool argLong(zend_execute_data* ex, uint32_t i, zend_long& out) {
  out = zval_get_long(arg(ex, i));
  return !conversionFailed();
}

bool argBool(zend_execute_data* ex, uint32_t i, bool& out) {
  out = zend_is_true(arg(ex, i));
  return !conversionFailed();
}

// ---- results -----------------------------------------------------------------------------

void returnInt64(zval* return_value, int64_t v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    RETVAL_LONG(static_cast<zend_long>(v));
    return;
  }
  const std::string text = std::to_string(v);
  RETVAL_STRINGL(text.data(), text.size());
}

// ---- memory --------------------------------------------------------------------------------

bool fitsMemoryLimit(std::size_t bytes) {
  const zend_long limit = PG(memory_limit);
  if (limit <= 0) return true;  // -1: no limit
  const std::size_t used = zend_memory_usage(false);
  const auto cap = static_cast<std::size_t>(limit);
  return used <= cap && bytes <= cap - used;
}

bool testObject(zval* v, TypeDescriptor* type) {
  void* p = nullptr;
  return zvalToPointer(v, &p, type) == 0;
}

}  // namespace xibphp
