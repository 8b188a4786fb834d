// Shared list handles: every list that libxib hands across its interface.
//
// A handle is one reference-counted pointer to a storage object; copies share the storage,
// there is no copy-on-write, and a change made through any handle is seen through all of
// them. SharedList reads; SharedModifiableList also changes the storage and converts to a
// SharedList that keeps seeing its changes. Counts are atomic, so handles of one storage may
// be copied and destroyed on several threads at once; the storage itself has no lock.
//
// libxib exports the instances it uses: a public header declares one with
// XIB_EXTERN_SHARED_LIST(T) after T is complete, and exactly one source file of libxib,
// which includes that header, defines it with XIB_INSTANTIATE_SHARED_LIST(T). The export
// sits on the declaration, so that the instance is visible even when T's own type is not
// (libxml2's node structure).
#pragma once

#include "xib/xib_export.h"

#include <list>
#include <memory>
#include <string>

struct _xmlNode;

namespace Xib {
namespace Util {

template <typename K, typename V>
class SharedMap;
template <typename K, typename V>
class SharedModifiableMap;

template <typename T>
class XIB_EXPORT SharedList {
 public:
  using value_type = T;
  using const_iterator = typename std::list<T>::const_iterator;
  using iterator = typename std::list<T>::iterator;

  SharedList() : imp_(std::make_shared<SharedListImp>()) {}
  SharedList(const SharedList& other) : imp_(other.imp_) {}
  ~SharedList() {}
  SharedList& operator=(const SharedList& other) {
    imp_ = other.imp_;  // shared_ptr takes the new reference before it drops the old one
    return *this;
  }

  const_iterator begin() const { return imp_->items.cbegin(); }
  const_iterator end() const { return imp_->items.cend(); }
  unsigned int size() const { return static_cast<unsigned int>(imp_->items.size()); }
  bool empty() const { return imp_->items.empty(); }

 protected:
  struct SharedListImp {
    std::list<T> items;
  };
  std::shared_ptr<SharedListImp> imp_;

 private:
  // The maps reach their value list's storage directly.
  template <typename K, typename V>
  friend class SharedMap;
  template <typename K, typename V>
  friend class SharedModifiableMap;
};

template <typename T>
class XIB_EXPORT SharedModifiableList : public SharedList<T> {
 public:
  using typename SharedList<T>::iterator;
  using typename SharedList<T>::const_iterator;
  using SharedList<T>::begin;
  using SharedList<T>::end;

  SharedModifiableList() : SharedList<T>() {}
  SharedModifiableList(const SharedModifiableList& other) : SharedList<T>(other) {}
  ~SharedModifiableList() {}
  SharedModifiableList& operator=(const SharedModifiableList& other) {
    SharedList<T>::operator=(other);
    return *this;
  }

  // Elements can be changed in place through these.
  iterator begin() { return this->imp_->items.begin(); }
  iterator end() { return this->imp_->items.end(); }

  void push_back(const T& item) { this->imp_->items.push_back(item); }
  // Empties the shared storage, which stays shared by every handle.
  void clear() { this->imp_->items.clear(); }
};

}  // namespace Util
}  // namespace Xib

#define XIB_EXTERN_SHARED_LIST(T)                              \
  extern template class XIB_EXPORT ::Xib::Util::SharedList<T>; \
  extern template class XIB_EXPORT ::Xib::Util::SharedModifiableList<T>

#define XIB_INSTANTIATE_SHARED_LIST(T)       \
  template class ::Xib::Util::SharedList<T>; \
  template class ::Xib::Util::SharedModifiableList<T>

XIB_EXTERN_SHARED_LIST(std::string);
XIB_EXTERN_SHARED_LIST(_xmlNode*);
