// The part of the binding run time that has no library in it: the type table, its ring shared
// with every other module built by this run time in the process, the resources that carry
// objects and the two conversions between PHP values and typed pointers. xib_php compiles it,
// and so can any other PHP module that wants to exchange objects with it: a module brings its
// own table (typeTable(), typeDestroyer()) and links it at module start.
//
// Sharing: the first module to start stores the address of its table in the persistent PHP
// constant "swig_runtime_data_type_pointer"; each later one links its table into the ring
// after that head, and for every type of its own whose mangled name an earlier module has,
// uses that module's descriptor from then on (the cast lists join). A resource of any module
// of the ring converts where its type, or a type derived from it, is expected: the check is by
// the name under which the resource type was registered. Layouts below are shared by every
// module of the ring: never change them without changing the constant's name.
//
// Everything runs on the request thread of the non-thread-safe engine; nothing here locks.
#pragma once

extern "C" {
#include <php.h>
}

#include <cstddef>
#include <string>

namespace xibphp {

struct TypeDescriptor;

// One accepted source type of a descriptor: the type itself or a type derived from it.
struct TypeCast {
  TypeDescriptor* type;
  void* (*converter)(void*, int*);  // null: the pointer is used as it is
  TypeCast* next;
  TypeCast* prev;
};

// One wrapped type, keyed by its mangled name ("_p_std__vectorT_std__string_t").
struct TypeDescriptor {
  const char* mangledName;
  const char* readableName;  // the type as the library writes it
  void* reserved;            // null
  TypeCast* casts;           // linked at module start, most recently matched first
  void* clientData;          // the int holding the resource-type number, from module start
  int reservedFlags;         // 0
  // Not shared (after the shared fields): in a module's own descriptor whose name an earlier
  // module of the ring has, that module's descriptor, used in its place; else null. Wrappers
  // name their own descriptors; the conversions follow this.
  TypeDescriptor* inUse;
};

inline TypeDescriptor* descriptorInUse(TypeDescriptor* type) {
  return type->inUse != nullptr ? type->inUse : type;
}

// One module's table. `types` has size + 1 entries: the descriptor in use for each of the
// module's types (its own, or an equal-named one of a module linked earlier), then null.
struct TypeTable {
  TypeDescriptor** types;
  std::size_t size;
  TypeTable* next;                // the ring; null until linked
  TypeDescriptor** initialTypes;  // the module's own, sorted by mangled name (strcmp)
  TypeCast** initialCasts;        // per initial type, ended by an entry whose type is null
};

// The payload of every resource of a wrapped type.
struct ObjectRecord {
  void* pointer;
  int owned;  // 1: releasing the resource deletes the object
  // Whether this module made the object for PHP (constructor, copy of a by-value result):
  // only such an object may ever be owned by PHP, so giving ownership of a borrowed object to
  // PHP (which would free it under its owner) is refused.
  bool ownable;
  // The resource whose object a borrowed one lives in, held so that the owner outlives it.
  zend_resource* keeper;
  // For a borrowed element of a container (a vector's slot, a set's node): the container,
  // whose operations that move or destroy elements detach it first.
  const void* container;
};

using Destroyer = void (*)(void*);

// ---- defined by each module ----------------------------------------------------------------
TypeTable& typeTable();
// Deletes an owned object of the module's own type i (entry i of initialTypes); null for a
// type PHP never owns an object of.
Destroyer typeDestroyer(std::size_t i);

// ---- the error state -----------------------------------------------------------------------
// The error state of the last failure a wrapper raised; reset at the start of every wrapper.
struct WrapperErrorState {
  const char* message;
  int code;
};
extern WrapperErrorState WrapperError;
inline void resetWrapperError() {
  WrapperError.message = "Unknown error occurred";
  WrapperError.code = 1;
}
// Stores a failure's message (kept until the next one) with the code 1.
void setWrapperError(std::string message);
// Stores the message in WrapperError and raises a PHP TypeError.
void raiseTypeError(const std::string& message);

// ---- the shared table ----------------------------------------------------------------------
extern const char kSharedTypeTableConstant[];  // "swig_runtime_data_type_pointer"

// The ring's head as the constant gives it; null when no module stored one yet (or when the
// constant is not the persistent one a module registered: a script's define() is ignored).
TypeTable* loadSharedTypeTable();
void storeSharedTypeTable(TypeTable* table);
// Links the module's table (module start, first); again is a no-operation.
void linkTypeTable(TypeTable& table);
// Takes the table out of the ring (module shutdown), so that no other module walks into a
// module that is unloaded; the constant moves to the next table, or to 0 when none is left.
void unlinkTypeTable(TypeTable& table);
// The descriptor of that name in the tables from `first` up to, not including, `end`
// (following next; the whole ring when both are the same table); null when none has it.
TypeDescriptor* findTypeByName(TypeTable* first, TypeTable* end, const char* name);
// The cast of `type` from the type of that name, moved to the front of the list; or null.
TypeCast* findTypeCast(const char* name, TypeDescriptor* type);
// The pointer through the cast's converter; unchanged without a cast or a converter.
void* applyCast(TypeCast* cast, void* pointer, int* newMemory);
// Sets the client data of a descriptor that has none yet (a descriptor another module
// registered first keeps that module's resource type), and of its converter-less casts' types.
void setTypeClientData(TypeDescriptor* type, void* data);
// The pointer as `expected` when `name` is the mangled name of expected or of a type in its
// cast list (a resource's type as registered, by whichever module); null otherwise. expected
// null: the pointer unchanged.
void* castResourceData(void* pointer, const char* name, TypeDescriptor* expected);

// Registers one resource type per entry of the module's table and gives each descriptor its
// number (module start, after linkTypeTable).
void registerResourceTypes(int moduleNumber);
// The engine's resource-type number of a descriptor; 0 before registration.
inline int resourceTypeOf(TypeDescriptor* type) {
  type = descriptorInUse(type);
  return type->clientData != nullptr ? *static_cast<const int*>(type->clientData) : 0;
}
// The descriptor of a resource of any module of the ring, or null (another extension's
// resource, a name no table has).
TypeDescriptor* descriptorOfResource(const zend_resource* res);
// The descriptor of this module's table of that name; null when it has none.
TypeDescriptor* findTypeByName(const char* name);

// ---- conversions ---------------------------------------------------------------------------
// 0 and the pointer (null for PHP null), or -1: not a resource of an accepted type, not an
// object holding one in "_cPtr", a released resource, or any other kind of value.
int zvalToPointer(zval* value, void** out, TypeDescriptor* expected,
                  ObjectRecord** record = nullptr, zend_resource** resource = nullptr);
// The same, first trying the common case without a call: a live resource of exactly the
// expected type (its resource-type number is the one registered for it).
inline int zvalToPointerFast(zval* value, void** out, TypeDescriptor* expected,
                             zend_resource** resource) {
  if (EXPECTED(Z_TYPE_P(value) == IS_RESOURCE)) {
    zend_resource* res = Z_RES_P(value);
    if (EXPECTED(res->ptr != nullptr && expected->inUse == nullptr &&
                 expected->clientData != nullptr &&
                 res->type == *static_cast<const int*>(expected->clientData))) {
      *out = static_cast<ObjectRecord*>(res->ptr)->pointer;
      *resource = res;
      return 0;
    }
  }
  return zvalToPointer(value, out, expected, nullptr, resource);
}
// PHP null for a null pointer, else a new resource of the type. ownership 1: PHP owns the
// object; 0: borrowed, kept alive by keeper when given.
void pointerToZval(zval* value, void* pointer, TypeDescriptor* type, int ownership,
                   zend_resource* keeper = nullptr);
// The record behind a live resource value of a module of the ring, or null.
ObjectRecord* recordOf(zval* value);

// A borrowed element of `container` (held alive through keeper), as the element results of
// vectors and sets give it; PHP null for a null element. Until the container moves or destroys
// its elements it is the element itself; the container's operations that do (growth,
// removal, clearing) call detachElements first, after which every such resource reads as a
// null pointer ("this pointer is NULL", a type error) instead of as freed memory.
void returnElement(zval* return_value, void* element, TypeDescriptor* type, zend_resource* keeper,
                   const void* container);
void detachElements(const void* container);

// Deletes an owned object of type T; never throws.
template <typename T>
void destroyObject(void* p) noexcept {
  try {
    delete static_cast<T*>(p);
  } catch (...) {
  }
}

}  // namespace xibphp
