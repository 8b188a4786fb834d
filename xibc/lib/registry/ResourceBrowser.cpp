/*
 * Lets callers search for resources and walk through the matches as handles. The public filter
 * passes each criterion on to a database-level filter, and the browser gives the configuration and
 * filter to a shared template specialised by a traits struct. That struct also decides how handles
 * are built, placing their bodies in an arena instead of allocating each separately.
 */
#include "xib/Registry/ResourceBrowser.h"

#include "registry/RegistryPattern.h"
#include "registry/ResourceImpl.h"
#include "utils/ObjectArena.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceDBO.h"
#include "xib/Registry/ResourceDBOFilter.h"

#include <memory>
#include <utility>

namespace Xib {
namespace Registry {

class ResourceBrowser::Filter::Impl : public Pattern::BrowserFilterImpl<ResourceDBOFilter> {};

ResourceBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
// Copies share one Impl and therefore one set of criteria; chaining a setter onto a copy alters
// the original too.
ResourceBrowser::Filter::Filter(const Filter& other) = default;
ResourceBrowser::Filter& ResourceBrowser::Filter::operator=(const Filter& other) = default;
ResourceBrowser::Filter::~Filter() = default;

const ResourceDBOFilter& ResourceBrowser::Filter::getDBOFilter() const { return impl_->dboFilter; }

// Generates a setter that forwards to the method of the same name on the database filter and
// returns the filter for chaining. With UID and const std::string&, it defines Filter::UID(const
// std::string& value), which calls dboFilter.UID(value). Each name listed below must therefore
// exist with the same spelling in ResourceDBOFilter.
#define XIB_RESOURCE_FILTER_SETTER(Setter, Param)                         \
  ResourceBrowser::Filter& ResourceBrowser::Filter::Setter(Param value) { \
    impl_->dboFilter.Setter(value);                                       \
    return *this;                                                         \
  }
XIB_RESOURCE_FILTER_SETTER(UID, const std::string&)
XIB_RESOURCE_FILTER_SETTER(parentUID, const std::string&)
XIB_RESOURCE_FILTER_SETTER(appUID, const std::string&)
XIB_RESOURCE_FILTER_SETTER(serviceId, const std::string&)
XIB_RESOURCE_FILTER_SETTER(resourceType, const std::string&)
XIB_RESOURCE_FILTER_SETTER(requirementUID, const std::string&)
XIB_RESOURCE_FILTER_SETTER(dependentResourceUID, const std::string&)
XIB_RESOURCE_FILTER_SETTER(enabled, bool)
#undef XIB_RESOURCE_FILTER_SETTER

ResourceBrowser::Filter& ResourceBrowser::Filter::tagValue(const std::string& name,
                                                           const std::string& value) {
  // Written out by hand because the macro above handles only setters with one parameter.
  impl_->dboFilter.tagValue(name, value);
  return *this;
}

ResourceBrowser::Filter& ResourceBrowser::Filter::settingValue(const std::string& name,
                                                               const std::string& value) {
  impl_->dboFilter.settingValue(name, value);
  return *this;
}

namespace {

// Tells the browser template which types to use and how to create database objects and handles for
// resources.
struct ResourceKind : Pattern::KindDefaults {
  using Handle = Resource;
  using DBO = ResourceDBO;
  using Filter = ResourceBrowser::Filter;
  static constexpr const char* className = "Resource";
  static constexpr const char* browserSource = "Registry\\ResourceBrowser";
  static constexpr int browserNextLine = 208;
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    return configuration.getDBOFactory()->newResourceDBO();
  }
  // The bodies of one browse's handles side by side (a browse may list thousands).
  template <typename Handle, typename Object>
  static Handle makeHandle(const Controller::RegistryConfiguration& configuration,
                           std::shared_ptr<Object> dbo, ObjectArena* arena) {
    // The raw arena pointer is wrapped in an allocator typed for Resource::Impl, so the body comes
    // from the arena, whereas Resource's own constructors use make_shared. The database object is
    // moved in, leaving the handle's body as its holder.
    return ResourceHandles::make(ArenaAllocator<Resource::Impl>(arena), configuration,
                                 std::move(dbo));
  }
};

}  // namespace

// The inherited constructors are what let make_shared<Impl>(configuration, filter) below compile
// without a constructor of its own.
class ResourceBrowser::Impl : public Pattern::BrowserImpl<ResourceKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

ResourceBrowser::ResourceBrowser(const Controller::RegistryConfiguration& configuration,
                                 const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
// Copies share the Impl and with it the progress of the iteration, so advancing one browser
// advances its copies.
ResourceBrowser::ResourceBrowser(const ResourceBrowser& other) = default;
ResourceBrowser& ResourceBrowser::operator=(const ResourceBrowser& other) = default;
ResourceBrowser::~ResourceBrowser() = default;

void ResourceBrowser::browse() { impl_->browse(); }
bool ResourceBrowser::hasNext() const { return impl_->hasNext(); }
// Check hasNext() before each call, after browse() has filled the list. The method is const
// although it advances, since the progress is kept behind impl_.
Resource ResourceBrowser::next() const { return impl_->next(); }
void ResourceBrowser::reset() const { impl_->reset(); }
const std::vector<std::string>& ResourceBrowser::getUIDs() const { return impl_->listedUIDs(); }

}  // namespace Registry
}  // namespace Xib
