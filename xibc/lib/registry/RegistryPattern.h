// The shape every registry record kind shares: the record handle's body, the browser's body,
// the browser filter's body and the database filter's criteria. A kind writes its criteria,
// a small traits struct and one-line forwarding; the behaviour lives here once.
//
// How a kind (here "Widget") uses it, in xibc/lib/registry/Widget.cpp:
//
//   #include "registry/RegistryPattern.h"
//
//   // The database filter's body (WidgetDBOFilter declares `struct Impl;` and holds
//   // `std::shared_ptr<Impl> impl_`, so copies share the criteria). One field per criterion,
//   // named like its setter:
//   struct WidgetDBOFilter::Impl {
//     Pattern::Criterion<std::string> UID;
//     Pattern::Criterion<bool> enabled;
//     Pattern::TagValues tagValues;        // where the kind has a tag criterion
//   };
//   WidgetDBOFilter::WidgetDBOFilter() : impl_(std::make_shared<Impl>()) {}
//   // (copy constructor, assignment and destructor `= default` in the .cpp)
//   XIB_DBO_FILTER_CRITERION(WidgetDBOFilter, UID, UID, const std::string&)
//   XIB_DBO_FILTER_CRITERION(WidgetDBOFilter, enabled, Enabled, bool)
//   XIB_DBO_FILTER_TAG_VALUES(WidgetDBOFilter)  // tagValue, hasTagValues, getTagValues
//
//   // The browser filter's body holds one database filter; the public filter forwards.
//   class WidgetBrowser::Filter::Impl : public Pattern::BrowserFilterImpl<WidgetDBOFilter> {};
//   WidgetBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
//   const WidgetDBOFilter& WidgetBrowser::Filter::getDBOFilter() const { return impl_->dboFilter; }
//   XIB_BROWSER_FILTER_CRITERION(WidgetBrowser::Filter, UID, const std::string&)
//   XIB_BROWSER_FILTER_TAG_VALUE(WidgetBrowser::Filter)
//
//   // What the generic code needs to know of the kind.
//   namespace {
//   struct WidgetKind : Pattern::KindDefaults {
//     using Handle = Widget;                   // Widget(configuration, std::shared_ptr<WidgetDBO>)
//     using DBO = WidgetDBO;                   // query(list, filter), getUID(), removeAll()
//     using Filter = WidgetBrowser::Filter;    // getDBOFilter()
//     static constexpr const char* className = "Widget";
//     static constexpr const char* browserSource = "Registry\\WidgetBrowser";
//     static constexpr int browserNextLine = 42;  // the line its browser reports in errors
//     static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& c) {
//       return c.getDBOFactory()->newWidgetDBO();
//     }
//     // Optional overrides (defaults in KindDefaults): query (a DBO whose lookup is `find`),
//     // uidOf (a DBO without getUID).
//   };
//   }  // namespace
//
//   // The handle: Widget declares `class Impl;` and holds `std::shared_ptr<Impl> impl_`.
//   class Widget::Impl : public Pattern::HandleImpl<WidgetDBO> {
//    public:
//     using HandleImpl::HandleImpl;
//   };
//   Widget::Widget(const Controller::RegistryConfiguration& c)
//       : impl_(std::make_shared<Impl>(c, WidgetKind::newDBO(c))) {}
//   Widget::Widget(const Controller::RegistryConfiguration& c, const std::shared_ptr<WidgetDBO>& d)
//       : impl_(std::make_shared<Impl>(c, d)) {}
//   const std::string& Widget::getUID() const { return impl_->dbo->getUID(); }
//   RegistryObject::Tags Widget::getTags() const { return impl_->getTags(); }
//   void Widget::addTags(const Tags& tags) { impl_->addTags(tags); }
//   void Widget::setTags(const Tags& tags) { impl_->setTags(tags); }
//   void Widget::clearTags() { impl_->clearTags(); }
//   bool Widget::load(const std::string& uid) { return impl_->load(uid); }
//   std::string Widget::save() { return impl_->save(WidgetKind::className); }
//   void Widget::remove() { impl_->remove(WidgetKind::className); }
//
//   // The browser: WidgetBrowser declares `class Impl;` and holds `std::shared_ptr<Impl>`.
//   class WidgetBrowser::Impl : public Pattern::BrowserImpl<WidgetKind> {
//    public:
//     using BrowserImpl::BrowserImpl;
//   };
//   WidgetBrowser::WidgetBrowser(const Controller::RegistryConfiguration& c, const Filter& f)
//       : impl_(std::make_shared<Impl>(c, f)) {}
//   void WidgetBrowser::browse() { impl_->browse(); }
//   bool WidgetBrowser::hasNext() const { return impl_->hasNext(); }
//   Widget WidgetBrowser::next() const { return impl_->next(); }
//   void WidgetBrowser::reset() const { impl_->reset(); }
//   const std::vector<std::string>& WidgetBrowser::getUIDs() const { return impl_->listedUIDs(); }
//
//   // The accessor.
//   void WidgetAccessor::removeAll(const Controller::RegistryConfiguration& c) {
//     Pattern::removeAll<WidgetKind>(c);
//   }
//
// Everything here runs on the calling thread with no lock: handles, browsers and filters that
// share a body are used by one thread at a time.
#pragma once

#include "registry/RegistryHandles.h"
#include "utils/ObjectArena.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Util/Exception.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {
namespace Pattern {

// ---- criteria of a database filter -------------------------------------------------------

// One criterion: unset (and adding no condition) until its setter runs; setting it again
// replaces the value.
template <typename T>
struct Criterion {
  T value{};
  bool set = false;

  void assign(T newValue) {
    value = std::move(newValue);
    set = true;
  }
};

// A map criterion (tag name to tag value): each entry is one more condition; a name given again
// replaces its value. Set while not empty.
struct TagValues {
  std::map<std::string, std::string> values;

  void put(const std::string& name, const std::string& value) { values[name] = value; }
  bool has() const { return !values.empty(); }
};

// ---- the browser filter's body -----------------------------------------------------------

// Holds the database filter; copies of the browser filter share this body and so the criteria.
template <typename DBOFilter>
class BrowserFilterImpl {
 public:
  DBOFilter dboFilter;
};

// ---- the record handle's body ------------------------------------------------------------

// The database object (which holds every field of the record) and the descriptor of the
// transactions that save and remove it. Copies of a handle share one body.
template <typename DBO>
class HandleImpl {
 public:
  using Tags = std::vector<std::pair<std::string, std::string>>;

  // `descriptor` is made from the configuration's own parameters, as callers that open an outer
  // transaction on that registry make theirs.
  HandleImpl(const Controller::RegistryConfiguration& configuration, std::shared_ptr<DBO> object)
      : dbo(std::move(object)), descriptor(configuration.getStorageDescriptor()) {
    if (!dbo) XIB_THROW("A registry record needs a database object.");
  }
  virtual ~HandleImpl() = default;

  // A copy: the database object loads them on first use.
  Tags getTags() const { return dbo->getTags(); }
  // In list order; a name already present is added again.
  void addTags(const Tags& tags) {
    for (const auto& tag : tags) dbo->addTag(tag);
  }
  void setTags(const Tags& tags) {
    dbo->clearTags();
    addTags(tags);
  }
  void clearTags() { dbo->clearTags(); }

  // False when no record has `uid`. Joins the thread's transaction, if any; opens none.
  bool load(const std::string& uid) { return dbo->load(uid); }

  // Saves in a transaction (joining an outer one): on failure logs `className` +
  // "::Impl::save catch ..." and `rollbackLine`, rolls back and rethrows. Returns the UID.
  std::string save(const char* className, const std::string& rollbackLine = kTransactionRollback) {
    runInTransaction(descriptor, className, "save", rollbackLine, [this] { dbo->save(); });
    return dbo->getUID();
  }
  void remove(const char* className, const std::string& rollbackLine = kTransactionRollback) {
    runInTransaction(descriptor, className, "remove", rollbackLine, [this] { dbo->remove(); });
  }

  static constexpr const char* kTransactionRollback = "Transaction rollback";

  std::shared_ptr<DBO> dbo;
  Controller::Registry::StorageDescriptor descriptor;
};

// ---- the kind's traits -------------------------------------------------------------------

// What a kind takes unchanged unless its traits say otherwise.
struct KindDefaults {
  // Appends one loaded database object per matching record to `found`.
  template <typename DBO, typename List, typename DBOFilter>
  static void query(DBO& dbo, List& found, const DBOFilter& filter) {
    dbo.query(found, filter);
  }
  template <typename DBO>
  static std::string uidOf(DBO& dbo) {
    return dbo.getUID();
  }
  // The handle on an object a browse found; `arena` may hold the bodies of the browse's
  // handles.
  template <typename Handle, typename DBO>
  static Handle makeHandle(const Controller::RegistryConfiguration& configuration,
                           std::shared_ptr<DBO> dbo, ObjectArena* /*arena*/) {
    return Handle(configuration, dbo);
  }
};

// ---- the browser's body ------------------------------------------------------------------

// One query's results, stepped through with next. browse appends (a second call lists every
// match again); nothing runs in a transaction.
template <typename Kind>
class BrowserImpl {
 public:
  using Handle = typename Kind::Handle;
  using DBO = typename Kind::DBO;
  using Filter = typename Kind::Filter;
  using List = std::vector<std::shared_ptr<DBO>>;

  // Shares the given filter's criteria: setters called on it (or on any copy of it) before
  // browse change what browse asks for.
  BrowserImpl(const Controller::RegistryConfiguration& configuration, const Filter& given)
      : filter(given), configuration(configuration) {}
  virtual ~BrowserImpl() = default;

  void browse() {
    std::shared_ptr<DBO> dbo = Kind::newDBO(configuration);
    if (!dbo) XIB_THROW("The registry returned no database object.");
    List found;
    try {
      Kind::query(*dbo, found, filter.getDBOFilter());
    } catch (...) {
      // What the query found before it failed stays listed.
      append(found);
      throw;
    }
    append(found);
    position = 0;
  }

  bool hasNext() const { return position < objects.size(); }

  // A handle on the record at the position (sharing its body with the stored one).
  Handle next() {
    if (position >= objects.size()) {
      throw Util::Exception(Kind::browserSource, Kind::browserNextLine,
                            "Browser is already placed on the last object.");
    }
    return objects[position++];
  }

  void reset() { position = 0; }

  // The UIDs of the objects listed, in their order. A browse copies none: they are read from
  // the listed objects at the first call after it (the objects as they are then).
  const std::vector<std::string>& listedUIDs() const {
    uids_.reserve(listed_.size());
    for (std::size_t each = uids_.size(); each < listed_.size(); ++each) {
      uids_.push_back(Kind::uidOf(*listed_[each]));
    }
    return uids_;
  }

  Filter filter;
  Controller::RegistryConfiguration configuration;
  std::vector<Handle> objects;
  std::size_t position = 0;

 private:
  // Takes the objects out of `found`.
  void append(List& found) {
    objects.reserve(objects.size() + found.size());
    listed_.reserve(listed_.size() + found.size());
    ObjectArenaUse arena;
    for (std::shared_ptr<DBO>& each : found) {
      if (!each) continue;
      listed_.push_back(each);
      objects.push_back(
          Kind::template makeHandle<Handle>(configuration, std::move(each), arena.get()));
    }
  }

  // The database object of each listed object, whose UID listedUIDs reads.
  std::vector<std::shared_ptr<DBO>> listed_;
  mutable std::vector<std::string> uids_;
};

// ---- the accessor ------------------------------------------------------------------------

// Deletes every record of the kind: joins the thread's transaction, else its own session.
template <typename Kind>
void removeAll(const Controller::RegistryConfiguration& configuration) {
  std::shared_ptr<typename Kind::DBO> dbo = Kind::newDBO(configuration);
  if (!dbo) XIB_THROW("The registry returned no database object.");
  dbo->removeAll();
}

}  // namespace Pattern
}  // namespace Registry
}  // namespace Xib

// Defines the three operations of one criterion of a database filter whose body (Impl) has a
// Pattern::Criterion field named like the setter: `Filter& Filter::Setter(Param)`,
// `bool Filter::hasSuffix() const` and `Value Filter::getSuffix() const` (Value is Param
// without const and reference).
#define XIB_DBO_FILTER_CRITERION(Filter, Setter, Suffix, Param)  \
  Filter& Filter::Setter(Param value) {                          \
    impl_->Setter.assign(value);                                 \
    return *this;                                                \
  }                                                              \
  bool Filter::has##Suffix() const { return impl_->Setter.set; } \
  std::decay_t<Param> Filter::get##Suffix() const { return impl_->Setter.value; }

// tagValue(name, value), hasTagValues() and getTagValues() over a Pattern::TagValues field
// named tagValues.
#define XIB_DBO_FILTER_TAG_VALUES(Filter)                                       \
  Filter& Filter::tagValue(const std::string& name, const std::string& value) { \
    impl_->tagValues.put(name, value);                                          \
    return *this;                                                               \
  }                                                                             \
  bool Filter::hasTagValues() const { return impl_->tagValues.has(); }          \
  std::map<std::string, std::string> Filter::getTagValues() const {             \
    return impl_->tagValues.values;                                             \
  }

// A browser filter's setter forwarded to its database filter; returns the browser filter.
#define XIB_BROWSER_FILTER_CRITERION(Filter, Setter, Param) \
  Filter& Filter::Setter(Param value) {                     \
    impl_->dboFilter.Setter(value);                         \
    return *this;                                           \
  }

#define XIB_BROWSER_FILTER_TAG_VALUE(Filter)                                    \
  Filter& Filter::tagValue(const std::string& name, const std::string& value) { \
    impl_->dboFilter.tagValue(name, value);                                     \
    return *this;                                                               \
  }
