/*
 * Implements the log record of a resource, the filter that selects such records and the browser
 * that walks over them. The record forwards its getters and setters to a database object, and
 * save() runs that object's save inside a transaction. The browser is built from a configuration
 * and a filter, with ResourceLogKind telling the shared browser template how logs are created,
 * queried and identified. Call browse() first, then hasNext() before next(). Records, filters and
 * browsers reach their body through a shared pointer, so copies act on the same body.
 */
#include "xib/Registry/ResourceLog.h"

#include "registry/RegistryPattern.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceLogBrowser.h"
#include "xib/Registry/ResourceLogDBO.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Registry {

namespace {

struct ResourceLogKind : Pattern::KindDefaults {
  using Handle = ResourceLog;
  using DBO = ResourceLogDBO;
  using Filter = ResourceLogBrowser::Filter;
  static constexpr const char* className = "ResourceLog";
  static constexpr const char* browserSource = "Registry\\ResourceLogBrowser";
  static constexpr int browserNextLine = 111;
  // A configuration without a factory is refused before the factory is dereferenced. The
  // constructor that calls this then fails before a body has been made.
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    const auto& factory = configuration.getDBOFactory();
    if (!factory) XIB_THROW("The registry configuration has no database parameters.");
    return factory->newResourceLogDBO();
  }
  // List stays open so that the caller chooses the container. The filter arrives as a shared
  // pointer, the form that getDBOFilter() of the browser filter returns.
  template <typename List>
  static void query(DBO& dbo, List& found, const std::shared_ptr<ResourceLogDBOFilterImp>& f) {
    dbo.find(found, f);
  }
  // A log also carries the UID of its resource; the one that identifies the record is the log UID.
  static std::string uidOf(DBO& dbo) { return dbo.getLogUID(); }
};

}  // namespace

class ResourceLog::Impl : public Pattern::HandleImpl<ResourceLogDBO> {
 public:
  using HandleImpl::HandleImpl;
};

ResourceLog::ResourceLog(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, ResourceLogKind::newDBO(configuration))) {}
ResourceLog::ResourceLog(const Controller::RegistryConfiguration& configuration,
                         const std::shared_ptr<ResourceLogDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}
// Takes ownership of impl, so the caller must not delete it. Null is refused because the accessors
// dereference impl_ without a check of their own.
ResourceLog::ResourceLog(Impl* impl) : impl_(impl) {
  if (!impl_) XIB_THROW("A registry record needs a database object.");
}
ResourceLog::ResourceLog(const ResourceLog& other) = default;
ResourceLog& ResourceLog::operator=(const ResourceLog& other) = default;
ResourceLog::~ResourceLog() = default;

int ResourceLog::getLogID() const { return impl_->dbo->getLogID(); }
int ResourceLog::getResourceID() const { return impl_->dbo->getResourceID(); }
std::string ResourceLog::getLogUID() const { return impl_->dbo->getLogUID(); }
std::string ResourceLog::getResourceUID() const { return impl_->dbo->getResourceUID(); }
std::string ResourceLog::getContent() const { return impl_->dbo->getContent(); }
// The cast converts the stored value as it is, so the values kept by the database object have to
// match the numbering of Severity.
ResourceLog::Severity ResourceLog::getSeverity() const {
  return static_cast<Severity>(impl_->dbo->getSeverity());
}
std::int64_t ResourceLog::getLogTime() const { return impl_->dbo->getLogTime(); }
void ResourceLog::setLogID(int id) { impl_->dbo->setLogID(id); }
void ResourceLog::setResourceID(int id) { impl_->dbo->setResourceID(id); }
void ResourceLog::setLogUID(const std::string& uid) { impl_->dbo->setLogUID(uid); }
void ResourceLog::setResourceUID(const std::string& uid) { impl_->dbo->setResourceUID(uid); }
void ResourceLog::setContent(const std::string& content) { impl_->dbo->setContent(content); }
void ResourceLog::setSeverity(Severity severity) { impl_->dbo->setSeverity(severity); }
void ResourceLog::setLogTime(const std::int64_t& seconds) { impl_->dbo->setLogTime(seconds); }
void ResourceLog::addParameter(const std::string& name, const std::string& value) {
  impl_->dbo->addParameter({name, value});
}

bool ResourceLog::load(const std::string& uid) { return impl_->dbo->load(uid); }
// The UID is read after the transaction, so one that is assigned during the save is the one
// returned.
std::string ResourceLog::save() {
  runInTransaction(impl_->descriptor, ResourceLogKind::className, "save",
                   Impl::kTransactionRollback, [this] { impl_->dbo->save(); });
  return impl_->dbo->getLogUID();
}
void ResourceLog::remove() { impl_->remove(ResourceLogKind::className); }

// ---- browser filter

class ResourceLogBrowser::Filter::Impl {
 public:
  std::shared_ptr<ResourceLogDBOFilterImp> dboFilter = std::make_shared<ResourceLogDBOFilterImp>();
};

ResourceLogBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ResourceLogBrowser::Filter::Filter(const Filter& other) = default;
ResourceLogBrowser::Filter& ResourceLogBrowser::Filter::operator=(const Filter& other) = default;
ResourceLogBrowser::Filter::~Filter() = default;

// Changes the filter in place and returns it, which allows chains such as
// filter.LogUID(a).ResourceUID(b). Copies of the filter share the body and see the change too.
ResourceLogBrowser::Filter& ResourceLogBrowser::Filter::LogUID(const std::string& uid) {
  impl_->dboFilter->setLogUID(uid);
  return *this;
}
ResourceLogBrowser::Filter& ResourceLogBrowser::Filter::ResourceUID(const std::string& uid) {
  impl_->dboFilter->setResourceUID(uid);
  return *this;
}
// Each call replaces both bounds: LogTime(100, 200) sets the lower one to 100 and the upper one to
// 200.
ResourceLogBrowser::Filter& ResourceLogBrowser::Filter::LogTime(const std::int64_t& from,
                                                                const std::int64_t& to) {
  impl_->dboFilter->setLogTimeFrom(from);
  impl_->dboFilter->setLogTimeTo(to);
  return *this;
}
ResourceLogBrowser::Filter& ResourceLogBrowser::Filter::Severity(
    const ResourceLog::Severity& severity) {
  impl_->dboFilter->setSeverity(severity);
  return *this;
}
// Hands out the live object and not a snapshot, so a setter called later still changes what the
// receiver of the pointer sees.
const std::shared_ptr<ResourceLogDBOFilterImp>& ResourceLogBrowser::Filter::getDBOFilter() const {
  return impl_->dboFilter;
}

// ---- browser

class ResourceLogBrowser::Impl : public Pattern::BrowserImpl<ResourceLogKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

ResourceLogBrowser::ResourceLogBrowser(const Controller::RegistryConfiguration& configuration,
                                       const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
ResourceLogBrowser::ResourceLogBrowser(const ResourceLogBrowser& other) = default;
ResourceLogBrowser& ResourceLogBrowser::operator=(const ResourceLogBrowser& other) = default;
ResourceLogBrowser::~ResourceLogBrowser() = default;

void ResourceLogBrowser::browse() { impl_->browse(); }
bool ResourceLogBrowser::hasNext() const { return impl_->hasNext(); }
ResourceLog ResourceLogBrowser::next() const { return impl_->next(); }
// Being const protects only the pointer. The body behind it is shared, so a reset through one copy
// of the browser applies to the others.
void ResourceLogBrowser::reset() const { impl_->reset(); }

}  // namespace Registry
}  // namespace Xib
