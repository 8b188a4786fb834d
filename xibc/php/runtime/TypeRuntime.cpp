/*
 * Wraps C++ pointers in PHP resources, gets them back with a type check, and joins the type tables
 * of several modules in one ring. linkTypeTable decides which descriptor each type uses, and
 * registerResourceTypes reads those choices, so it must run second. After that pointerToZval packs
 * a pointer into an ObjectRecord, zvalToPointer matches the resource's descriptor against the cast
 * list of the expected one, and resourceDestructor ends the record. Process-wide tables back this:
 * deleters by resource-type number, the numbers themselves, and borrowed elements by container.
 */
#include "TypeRuntime.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace xibphp {

WrapperErrorState WrapperError{"Unknown error occurred", 1};

void setWrapperError(std::string message) {
  // WrapperError.message points into this string, so the next failure replaces the text under
  // anyone who kept the pointer.
  static auto* last = new std::string();
  *last = std::move(message);
  WrapperError.message = last->c_str();
  WrapperError.code = 1;
}

void raiseTypeError(const std::string& message) {
  setWrapperError(message);
  // The text goes through "%s" because a percent sign inside it would otherwise be read as a
  // format.
  zend_type_error("%s", WrapperError.message);
}

const char kSharedTypeTableConstant[] = "swig_runtime_data_type_pointer";

namespace {

// What this module registered, by resource-type number: the descriptor in use and the deleter
// of the module's own type. Filled at module start; never freed (the module is not unloaded
// while resources may still be released).
struct OwnResourceType {
  TypeDescriptor* type = nullptr;
  // Null where typeDestroyer gives none; releasing such a resource frees the record but no object.
  Destroyer destroy = nullptr;
};
// A pointer rather than an object, so no static destructor empties the table at process exit.
std::vector<OwnResourceType>* gOwnResourceTypes = nullptr;

std::vector<OwnResourceType>& ownResourceTypes() {
  if (gOwnResourceTypes == nullptr) gOwnResourceTypes = new std::vector<OwnResourceType>();
  return *gOwnResourceTypes;
}

// The index is the engine-wide number, so numbers of other extensions can fall inside the vector;
// their slots keep a null type and count as not found. If this module's first number is 12, slots
// 0 to 11 stay empty.
const OwnResourceType* ownResourceType(int number) {
  const auto* own = gOwnResourceTypes;
  if (own == nullptr || number <= 0 || static_cast<std::size_t>(number) >= own->size()) {
    return nullptr;
  }
  const OwnResourceType& entry = (*own)[number];
  return entry.type != nullptr ? &entry : nullptr;
}

// The resource-type numbers, one int per own type: the client data of the descriptors.
std::vector<int>* gNumbers = nullptr;

// Container -> the records of its borrowed elements that PHP still holds; never freed, like
// the table above. Keyed by record: the engine hands a destructor a copy of the resource.
std::unordered_multimap<const void*, ObjectRecord*>* gElements = nullptr;

std::unordered_multimap<const void*, ObjectRecord*>& elements() {
  if (gElements == nullptr) gElements = new std::unordered_multimap<const void*, ObjectRecord*>();
  return *gElements;
}

// Elements of one container share a key, so the range is searched for this one record; erasing by
// key would drop the others, and detachElements would then miss them.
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
  // The entry must go before the record is freed, or a later detachElements would write into freed
  // memory. Records already detached have a null container and are no longer listed.
  if (record->container != nullptr) forgetElement(record->container, record);
  void* pointer = record->pointer;
  const bool owned = record->owned != 0;
  zend_resource* keeper = record->keeper;
  efree(record);
  // Gives back the reference pointerToZval took. If it was the last one, the owner's resource is
  // destroyed within this call, which is why everything needed below was copied out of the record
  // first.
  if (keeper != nullptr) zend_list_delete(keeper);
  if (!owned || pointer == nullptr) return;
  const OwnResourceType* own = ownResourceType(res->type);
  if (own != nullptr && own->destroy != nullptr) own->destroy(pointer);
}

// The constant a module registered (persistent); null for none or for a script's own.
zend_constant* sharedConstant() {
  auto* c = static_cast<zend_constant*>(zend_hash_str_find_ptr(
      EG(zend_constants), kSharedTypeTableConstant, sizeof(kSharedTypeTableConstant) - 1));
  if (c == nullptr || (ZEND_CONSTANT_FLAGS(c) & CONST_PERSISTENT) == 0) return nullptr;
  // The value is read back as an address, so a constant of another type is not used.
  if (Z_TYPE(c->value) != IS_LONG) return nullptr;
  return c;
}

// Puts the cast at the front of the descriptor's list.
void linkCast(TypeDescriptor* type, TypeCast* cast) {
  // Both links are overwritten, so a cast that is already in a list must be unhooked first, as
  // moveToFront does.
  cast->prev = nullptr;
  cast->next = type->casts;
  if (type->casts != nullptr) type->casts->prev = cast;
  type->casts = cast;
}

// Keeps recent matches quick to find in the linear searches. It changes cast->next, so a caller
// walking the list has to stop after the call; findTypeCast and castByDescriptor both return at
// once.
TypeCast* moveToFront(TypeDescriptor* type, TypeCast* cast) {
  if (cast != type->casts) {
    if (cast->prev != nullptr) cast->prev->next = cast->next;
    if (cast->next != nullptr) cast->next->prev = cast->prev;
    linkCast(type, cast);
  }
  return cast;
}

// Binary search that relies on the strcmp order of the names. Replacing an entry with another
// module's descriptor keeps that order, since both have the same name.
TypeDescriptor* searchTable(const TypeTable* table, const char* name) {
  // Without this test, size - 1 would wrap round for an empty table.
  if (table->size == 0) return nullptr;
  std::size_t l = 0;
  std::size_t r = table->size - 1;
  while (l <= r) {
    const std::size_t i = (l + r) / 2;
    const char* entry = table->types[i] != nullptr ? table->types[i]->mangledName : nullptr;
    if (entry == nullptr) break;
    const int c = std::strcmp(name, entry);
    if (c == 0) return table->types[i];
    if (c < 0) {
      // The indexes are unsigned, so i - 1 would wrap at 0. With four entries and a name before
      // all of them, i goes 1, then 0, and the search ends here.
      if (i == 0) break;
      r = i - 1;
    } else {
      l = i + 1;
    }
  }
  return nullptr;
}

}  // namespace

TypeTable* loadSharedTypeTable() {
  const zend_constant* c = sharedConstant();
  if (c == nullptr || Z_LVAL(c->value) == 0) return nullptr;
  return reinterpret_cast<TypeTable*>(static_cast<std::uintptr_t>(Z_LVAL(c->value)));
}

void storeSharedTypeTable(TypeTable* table) {
  const auto address = static_cast<zend_long>(reinterpret_cast<std::uintptr_t>(table));
  // An existing constant is changed in place, since the engine refuses to register a name twice. A
  // null table is stored as 0, which loadSharedTypeTable reads as none.
  if (zend_constant* c = sharedConstant()) {
    ZVAL_LONG(&c->value, address);
    return;
  }
  // Persistent, and of no module: it outlives the module that stored it, which moves it on
  // (unlinkTypeTable) when it is unloaded.
  zend_register_long_constant(kSharedTypeTableConstant, sizeof(kSharedTypeTableConstant) - 1,
                              address, CONST_CS | CONST_PERSISTENT, 0);
}

void linkTypeTable(TypeTable& table) {
  bool fresh = false;
  // An unlinked table becomes a ring of one. The flag remembers that this is the first call,
  // because linking the same casts twice would corrupt the lists.
  if (table.next == nullptr) {
    table.next = &table;
    fresh = true;
  }
  TypeTable* head = loadSharedTypeTable();
  if (head == nullptr) {
    storeSharedTypeTable(&table);
  } else {
    TypeTable* t = head;
    do {
      if (t == &table) return;  // linked already
      t = t->next;
    } while (t != head);
    // Inserts after the head without moving it: with head A, the ring A, B becomes A, C, B. The
    // new table takes over head->next before that link is overwritten.
    table.next = head->next;
    head->next = &table;
  }
  if (!fresh) return;
  const bool others = table.next != &table;
  for (std::size_t i = 0; i < table.size; ++i) {
    TypeDescriptor* type = table.initialTypes[i];
    if (others) {
      // The search starts after this table and stops on coming back to it, so it finds only
      // descriptors of other modules.
      if (TypeDescriptor* found = findTypeByName(table.next, &table, type->mangledName)) {
        if (type->clientData != nullptr) found->clientData = type->clientData;
        // From here on type is the other module's descriptor while initialTypes[i] stays this
        // module's own; the comparison in the cast loop tells the two cases apart by that.
        type->inUse = found;
        type = found;
      }
    }
    for (TypeCast* cast = table.initialCasts[i]; cast->type != nullptr; ++cast) {
      // A source type that another module has is redirected to that module's descriptor, because
      // castByDescriptor compares descriptors by address and not by name.
      TypeDescriptor* found =
          others ? findTypeByName(table.next, &table, cast->type->mangledName) : nullptr;
      if (found != nullptr) {
        if (type == table.initialTypes[i]) {
          cast->type = found;
        } else if (findTypeCast(found->mangledName, type) != nullptr) {
          continue;  // the other module's list has this source type already
        } else {
          cast->type = found;
        }
      }
      linkCast(type, cast);
    }
    table.types[i] = type;
  }
  table.types[table.size] = nullptr;
}

void unlinkTypeTable(TypeTable& table) {
  if (table.next == nullptr) return;
  // This module's casts linked into other modules' descriptors go with it.
  for (std::size_t i = 0; i < table.size; ++i) {
    TypeDescriptor* type = table.types[i];
    // Where the module's own descriptor is in use, its casts are in its own list and no other
    // module's list has to be repaired.
    if (type == nullptr || type == table.initialTypes[i]) continue;
    for (TypeCast* cast = table.initialCasts[i]; cast->type != nullptr; ++cast) {
      // The cast is looked for before it is unhooked, because linkTypeTable leaves out casts the
      // other list already had; the links of such a cast say nothing about this list.
      for (TypeCast* linked = type->casts; linked != nullptr; linked = linked->next) {
        if (linked != cast) continue;
        if (cast->prev != nullptr) cast->prev->next = cast->next;
        if (cast->next != nullptr) cast->next->prev = cast->prev;
        if (type->casts == cast) type->casts = cast->next;
        break;
      }
    }
  }
  // The ring has no back links, so the predecessor is found by going all the way round. In a ring
  // of one it is the table itself.
  TypeTable* before = &table;
  while (before->next != &table) before = before->next;
  TypeTable* rest = table.next == &table ? nullptr : table.next;
  before->next = table.next;
  table.next = nullptr;
  // Only the head's address is in the constant, so removing any other table leaves the constant
  // alone.
  if (loadSharedTypeTable() == &table) storeSharedTypeTable(rest);
}

// The end test comes after the first search, which is what makes equal arguments mean one full
// turn instead of no search.
TypeDescriptor* findTypeByName(TypeTable* first, TypeTable* end, const char* name) {
  TypeTable* table = first;
  do {
    if (TypeDescriptor* found = searchTable(table, name)) return found;
    table = table->next;
  } while (table != nullptr && table != end);
  return nullptr;
}

// Only this module's table is searched, yet the result can be another module's descriptor, since
// linking puts those into types.
TypeDescriptor* findTypeByName(const char* name) { return searchTable(&typeTable(), name); }

TypeCast* findTypeCast(const char* name, TypeDescriptor* type) {
  if (type == nullptr) return nullptr;
  for (TypeCast* cast = type->casts; cast != nullptr; cast = cast->next) {
    if (std::strcmp(cast->type->mangledName, name) == 0) return moveToFront(type, cast);
  }
  return nullptr;
}

// newMemory is not written when no converter runs, so callers set it to 0 beforehand.
void* applyCast(TypeCast* cast, void* pointer, int* newMemory) {
  if (cast == nullptr || cast->converter == nullptr) return pointer;
  return cast->converter(pointer, newMemory);
}

// The data is set before the casts are followed, and a descriptor that has data is left at once;
// this ends the recursion when types list themselves or each other.
void setTypeClientData(TypeDescriptor* type, void* data) {
  if (type->clientData != nullptr) return;
  type->clientData = data;
  for (TypeCast* cast = type->casts; cast != nullptr; cast = cast->next) {
    if (cast->converter == nullptr && cast->type->clientData == nullptr) {
      setTypeClientData(cast->type, data);
    }
  }
}

void* castResourceData(void* pointer, const char* name, TypeDescriptor* expected) {
  if (expected == nullptr) return pointer;
  if (name == nullptr) return nullptr;
  // The cast list is taken from the descriptor in use, since linkTypeTable joins this module's
  // casts into that one.
  TypeCast* cast = findTypeCast(name, descriptorInUse(expected));
  if (cast == nullptr) return nullptr;
  int newMemory = 0;
  return applyCast(cast, pointer, &newMemory);
}

void registerResourceTypes(int moduleNumber) {
  TypeTable& table = typeTable();
  auto& own = ownResourceTypes();
  // Given its full size at once, because the descriptors keep the addresses of its elements;
  // growing it later would leave them dangling.
  gNumbers = new std::vector<int>(table.size, 0);
  for (std::size_t i = 0; i < table.size; ++i) {
    TypeDescriptor* type = table.types[i];
    // The mangled name given here is what descriptorOfResource in another module reads back to
    // recognise the resource.
    const int number = zend_register_list_destructors_ex(resourceDestructor, nullptr,
                                                         type->mangledName, moduleNumber);
    if (number <= 0) continue;
    (*gNumbers)[i] = number;
    if (own.size() <= static_cast<std::size_t>(number)) own.resize(number + 1);
    // types and initialTypes share the index i, so descriptor and deleter belong to the same type
    // name even where the descriptor is another module's.
    own[number] = OwnResourceType{type, typeDestroyer(i)};
    setTypeClientData(type, &(*gNumbers)[i]);
  }
}

TypeDescriptor* descriptorOfResource(const zend_resource* res) {
  if (const OwnResourceType* own = ownResourceType(res->type)) return own->type;
  // Another module's resource: by the name its type was registered under.
  const char* name = zend_rsrc_list_get_rsrc_type(const_cast<zend_resource*>(res));
  // A null next means this table was never linked or has left the ring, so there is no ring to
  // search.
  if (name == nullptr || typeTable().next == nullptr) return nullptr;
  return findTypeByName(&typeTable(), &typeTable(), name);
}

// False when the resource's type is not the expected one nor casts to it. A detached element
// (pointer null) of an accepted type converts to null.
static bool castByDescriptor(void* pointer, const TypeDescriptor* source, TypeDescriptor* expected,
                             void** out) {
  for (TypeCast* cast = expected->casts; cast != nullptr; cast = cast->next) {
    if (cast->type == source) {
      moveToFront(expected, cast);
      // A detached element is still accepted for its type, but the converter is not run on a null
      // pointer.
      if (pointer == nullptr) {
        *out = nullptr;
        return true;
      }
      int newMemory = 0;
      *out = applyCast(cast, pointer, &newMemory);
      // Here a null from the converter means the conversion failed, unlike the detached case
      // above, which succeeds with null.
      return *out != nullptr;
    }
  }
  return false;
}

ObjectRecord* recordOf(zval* value) {
  ZVAL_DEREF(value);
  if (Z_TYPE_P(value) != IS_RESOURCE) return nullptr;
  zend_resource* res = Z_RES_P(value);
  // The descriptor is checked before the payload is cast, because another extension's resource
  // does not carry an ObjectRecord.
  if (res->ptr == nullptr || descriptorOfResource(res) == nullptr) return nullptr;
  return static_cast<ObjectRecord*>(res->ptr);
}

// On -1 none of the outputs is written; for PHP null only the pointer is. A detached element also
// gives 0 with a null pointer, so success alone does not mean there is an object.
int zvalToPointer(zval* value, void** out, TypeDescriptor* expected, ObjectRecord** recordOut,
                  zend_resource** resourceOut) {
  if (value != nullptr) ZVAL_DEREF(value);
  if (value == nullptr || Z_TYPE_P(value) == IS_NULL) {
    *out = nullptr;
    return 0;
  }
  if (Z_TYPE_P(value) == IS_OBJECT) {
    // Declared properties can sit in the table as indirect slots, which this lookup follows to the
    // value.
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
  if (res->ptr == nullptr) return -1;
  const TypeDescriptor* source = descriptorOfResource(res);
  if (source == nullptr) return -1;
  expected = descriptorInUse(expected);
  auto* record = static_cast<ObjectRecord*>(res->ptr);
  void* p = nullptr;
  if (!castByDescriptor(record->pointer, source, expected, &p)) return -1;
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
  const int number = resourceTypeOf(type);
  if (number <= 0) {
    // Only before module start; fail softly rather than end the request.
    raiseTypeError(std::string("Type: ") + type->mangledName + " not registered with zend");
    return;
  }
  // Request memory, released by the efree in resourceDestructor.
  auto* record = static_cast<ObjectRecord*>(emalloc(sizeof(ObjectRecord)));
  record->pointer = pointer;
  record->owned = ownership == 1 ? 1 : 0;
  record->ownable = ownership == 1;
  record->keeper = nullptr;
  record->container = nullptr;
  // An owned object does not depend on another one, so a keeper given with it is ignored. For a
  // borrowed one the added reference is matched by the zend_list_delete in resourceDestructor.
  if (keeper != nullptr && ownership != 1) {
    GC_ADDREF(keeper);
    record->keeper = keeper;
  }
  ZVAL_RES(value, zend_register_resource(record, number));
}

void returnElement(zval* return_value, void* element, TypeDescriptor* type, zend_resource* keeper,
                   const void* container) {
  pointerToZval(return_value, element, type, 0, keeper);
  // For an unregistered type pointerToZval raises an error and makes no resource, so there is no
  // record to list.
  if (element == nullptr || Z_TYPE_P(return_value) != IS_RESOURCE) return;
  auto* record = static_cast<ObjectRecord*>(Z_RES_P(return_value)->ptr);
  record->container = container;
  elements().emplace(container, record);
}

// The records stay with their resources, which PHP may still hold, and so do their keepers.
// Clearing container as well keeps resourceDestructor from looking for the entries erased here.
void detachElements(const void* container) {
  if (gElements == nullptr) return;
  auto range = gElements->equal_range(container);
  for (auto it = range.first; it != range.second; ++it) {
    it->second->pointer = nullptr;
    it->second->container = nullptr;
  }
  gElements->erase(range.first, range.second);
}

}  // namespace xibphp
