// Shared map handles: every map that libxib hands across its interface.
//
// Keys are texts ordered byte-wise (std::less<std::string>). Besides its entries the storage
// keeps a value list: the values of its entries in the order their keys were first inserted,
// which asUnorderedList shares as a live SharedList that may outlive the map. erase also
// drops the value from that list; a value changed in place through an iterator is not
// reflected in it. Handles follow the rules of SharedList: copies share the storage, counts
// are atomic, the storage has no lock.
//
// Exported instances: XIB_EXTERN_SHARED_MAP(V) in a public header, XIB_INSTANTIATE_SHARED_MAP(V)
// in one source file of libxib; the list instance of V must be exported too.
#pragma once

#include "xib/Util/Exception.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace Xib {
namespace Util {

template <typename K, typename V>
class XIB_EXPORT SharedMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using iterator = typename std::map<K, V>::iterator;
  using const_iterator = typename std::map<K, V>::const_iterator;

  SharedMap() : imp_(std::make_shared<SharedMapImp>()) {}
  SharedMap(const SharedMap& other) : imp_(other.imp_) {}
  ~SharedMap() {}
  SharedMap& operator=(const SharedMap& other) {
    imp_ = other.imp_;
    return *this;
  }

  iterator begin() { return imp_->entries.begin(); }
  iterator end() { return imp_->entries.end(); }
  const_iterator begin() const { return imp_->entries.cbegin(); }
  const_iterator end() const { return imp_->entries.cend(); }

  const_iterator find(const K& key) const { return imp_->entries.find(key); }

  // Throws Xib::Util::Exception when the map has no entry for `key`.
  const V& operator[](const K& key) const {
    const_iterator it = imp_->entries.find(key);
    if (it == imp_->entries.end()) missingKey(key);
    return it->second;
  }

  unsigned int size() const { return static_cast<unsigned int>(imp_->entries.size()); }
  bool empty() const { return imp_->entries.empty(); }

  // A live view of the values in order of first insertion; holds its own reference.
  SharedList<V> asUnorderedList() const { return imp_->values; }

 protected:
  struct SharedMapImp {
    std::map<K, V> entries;
    SharedModifiableList<V> values;
    // Where each key's value sits in `values`, so that erase can drop it.
    std::map<K, typename std::list<V>::iterator> positions;
  };
  std::shared_ptr<SharedMapImp> imp_;

 private:
  [[noreturn]] static void missingKey(const K& key) {
    std::ostringstream message;
    message << "Cannot find value for the key " << '"' << key << '"';
    // Every instance reports the same throw site.
    throw Exception("Utils/SharedMap", 23, message.str());
  }
};

template <typename K, typename V>
class XIB_EXPORT SharedModifiableMap : public SharedMap<K, V> {
 public:
  using typename SharedMap<K, V>::iterator;
  using typename SharedMap<K, V>::const_iterator;

  SharedModifiableMap() : SharedMap<K, V>() {}
  // Shares the storage of `map`: changes made here are seen through it.
  SharedModifiableMap(const SharedMap<K, V>& map) : SharedMap<K, V>(map) {}
  SharedModifiableMap(const SharedModifiableMap& other) : SharedMap<K, V>(other) {}
  ~SharedModifiableMap() {}
  SharedModifiableMap& operator=(const SharedModifiableMap& other) {
    SharedMap<K, V>::operator=(other);
    return *this;
  }

  iterator begin() { return this->imp_->entries.begin(); }
  iterator end() { return this->imp_->entries.end(); }
  const_iterator begin() const { return this->imp_->entries.cbegin(); }
  const_iterator end() const { return this->imp_->entries.cend(); }

  iterator find(const K& key) { return this->imp_->entries.find(key); }
  const_iterator find(const K& key) const { return this->imp_->entries.find(key); }

  std::pair<iterator, bool> insert(const std::pair<K, V>& entry) {
    return insert(entry.first, entry.second);
  }

  // Adds the entry when the key has none; otherwise changes nothing and answers false.
  std::pair<iterator, bool> insert(const K& key, const V& value) {
    auto& imp = *this->imp_;
    iterator it = imp.entries.lower_bound(key);
    if (it != imp.entries.end() && !(key < it->first)) return {it, false};
    auto& list = imp.values.imp_->items;
    list.push_back(value);
    auto position = std::prev(list.end());
    try {
      it = imp.entries.emplace_hint(it, key, value);
      imp.positions.emplace(key, position);
    } catch (...) {
      imp.entries.erase(key);
      list.erase(position);
      throw;
    }
    return {it, true};
  }

  void erase(const K& key) {
    auto& imp = *this->imp_;
    auto position = imp.positions.find(key);
    if (position != imp.positions.end()) {
      imp.values.imp_->items.erase(position->second);
      imp.positions.erase(position);
    }
    imp.entries.erase(key);
  }
};

}  // namespace Util
}  // namespace Xib

#define XIB_EXTERN_SHARED_MAP(V)                                           \
  extern template class XIB_EXPORT ::Xib::Util::SharedMap<std::string, V>; \
  extern template class XIB_EXPORT ::Xib::Util::SharedModifiableMap<std::string, V>

#define XIB_INSTANTIATE_SHARED_MAP(V)                    \
  template class ::Xib::Util::SharedMap<std::string, V>; \
  template class ::Xib::Util::SharedModifiableMap<std::string, V>

XIB_EXTERN_SHARED_MAP(std::string);
