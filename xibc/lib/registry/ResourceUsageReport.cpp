/*
 * Implements usage reports of resources, their counters, and the filters and browser used to find
 * them. A report keeps its counters in a set beside its database object: loading copies them out
 * of that object, and save() copies them back just before it saves. UsageCounter is a plain value
 * that is copied deeply, whereas ResourceUsageCounter is a record with a database object and its
 * own load, save and remove. Copies of a report, record, filter or browser share one body, so a
 * change through one shows in the others.
 */
#include "xib/Registry/ResourceUsageReport.h"

#include "registry/RegistryPattern.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceUsageReportBrowser.h"
#include "xib/Registry/ResourceUsageReportDBO.h"
#include "xib/Util/Exception.h"

#include <stdexcept>

namespace Xib {
namespace Registry {

namespace {

// One place for the null check, used for reports and for counters. It returns a reference and not
// a share in ownership, so the callers use it within the same expression.
const std::shared_ptr<DBOAbstractFactory>& factoryOf(
    const Controller::RegistryConfiguration& configuration) {
  const auto& factory = configuration.getDBOFactory();
  if (!factory) XIB_THROW("The registry configuration has no database parameters.");
  return factory;
}

// Adapts reports to the browser template. Its uidOf gives an empty string, since a report is
// identified by its numeric ID.
struct ResourceUsageReportKind : Pattern::KindDefaults {
  using Handle = ResourceUsageReport;
  using DBO = ResourceUsageReportDBO;
  using Filter = ResourceUsageReportBrowser::Filter;
  static constexpr const char* className = "ResourceUsageReport";
  static constexpr const char* browserSource = "Registry\\ResourceUsageReportBrowser";
  static constexpr int browserNextLine = 111;
  static std::shared_ptr<DBO> newDBO(const Controller::RegistryConfiguration& configuration) {
    return factoryOf(configuration)->newResourceUsageReportDBO();
  }
  template <typename List>
  static void query(DBO& dbo, List& found, const ResourceUsageReportDBOFilter& filter) {
    dbo.find(found, filter);
  }
  // Reports have no UID: the browser lists none.
  static std::string uidOf(DBO&) { return std::string(); }
};

}  // namespace

// ---- UsageCounter

struct UsageCounter::Impl {
  // The order of the fields matters: the constructor fills them by position, so swapping name and
  // unit, both strings, would still compile and exchange their meaning.
  std::string name;
  std::string unit;
  int value = 0;
  std::int64_t limit = 0;
};

UsageCounter::UsageCounter(const std::string& name, const std::string& unit)
    : impl_(std::make_shared<Impl>(Impl{name, unit, 0, 0})) {}
// Copies the contents into a new Impl, so setValue() on the copy leaves the source alone. The sets
// of counters rely on this to be independent of each other.
UsageCounter::UsageCounter(const UsageCounter& other)
    : impl_(std::make_shared<Impl>(*other.impl_)) {}
UsageCounter& UsageCounter::operator=(const UsageCounter& other) {
  // The test skips a pointless allocation on self-assignment. The new Impl is complete before the
  // old one is released, so a failed allocation leaves this counter unchanged.
  if (this != &other) impl_ = std::make_shared<Impl>(*other.impl_);
  return *this;
}
UsageCounter::~UsageCounter() = default;

// Only the name takes part in the order, so a set holds one counter for each name. With "jobs" at
// value 3 in the set, inserting "jobs" at value 5 is ignored and 3 remains; erase the old one
// first to replace it.
bool UsageCounter::operator<(const UsageCounter& other) const {
  return impl_->name < other.impl_->name;
}
std::string UsageCounter::getName() const { return impl_->name; }
std::string UsageCounter::getUnit() const { return impl_->unit; }
int UsageCounter::getValue() const { return impl_->value; }
void UsageCounter::setValue(int value) { impl_->value = value; }
std::int64_t UsageCounter::getLimit() const { return impl_->limit; }
void UsageCounter::setLimit(std::int64_t limit) { impl_->limit = limit; }

// ---- ResourceUsageReport

class ResourceUsageReport::Impl : public Pattern::HandleImpl<ResourceUsageReportDBO> {
 public:
  Impl(const Controller::RegistryConfiguration& configuration,
       std::shared_ptr<ResourceUsageReportDBO> object, bool readCounters)
      : HandleImpl(configuration, std::move(object)) {
    // Reads through the member dbo because object has been moved from by now. The flag spares a
    // new report from reading counters that nobody has set.
    if (readCounters) counters = dbo->getCounters();
  }

  // The working set of the report. It can differ from the one in the database object between
  // setCounters() and save().
  Counters counters;
};

ResourceUsageReport::ResourceUsageReport(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, ResourceUsageReportKind::newDBO(configuration),
                                   false)) {}

// Delegates first so that the body and its database object exist when the UID is set.
ResourceUsageReport::ResourceUsageReport(const Controller::RegistryConfiguration& configuration,
                                         const std::string& resourceUID)
    : ResourceUsageReport(configuration) {
  impl_->dbo->setResourceUID(resourceUID);
}

// Passes true because an existing object, such as one found by a query, may already hold counters;
// they are copied out at once.
ResourceUsageReport::ResourceUsageReport(const Controller::RegistryConfiguration& configuration,
                                         const std::shared_ptr<ResourceUsageReportDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo, true)) {}

ResourceUsageReport::ResourceUsageReport(const ResourceUsageReport& other) = default;
ResourceUsageReport& ResourceUsageReport::operator=(const ResourceUsageReport& other) = default;
ResourceUsageReport::~ResourceUsageReport() = default;

std::string ResourceUsageReport::getResourceUID() const { return impl_->dbo->getResourceUID(); }
int ResourceUsageReport::getPollInterval() const { return impl_->dbo->getPollInterval(); }
void ResourceUsageReport::setPollInterval(int seconds) { impl_->dbo->setPollInterval(seconds); }
long ResourceUsageReport::getLastUpdateDelay() const { return impl_->dbo->getLastUpdateDelay(); }
ResourceUsageReport::Counters ResourceUsageReport::getCounters() const {
  // The set's copy constructor copies each counter deeply.
  return impl_->counters;
}
// Replaces the whole set and does not merge: counters missing from the new set are dropped. The
// database object learns of it in save().
void ResourceUsageReport::setCounters(const Counters& counters) { impl_->counters = counters; }

// When nothing is loaded the current counters stay. On success they are overwritten, so changes
// that were not saved are lost.
bool ResourceUsageReport::load(int id) {
  if (!impl_->dbo->load(id)) return false;
  impl_->counters = impl_->dbo->getCounters();
  return true;
}

int ResourceUsageReport::save() {
  runInTransaction(impl_->descriptor, ResourceUsageReportKind::className, "save",
                   Impl::kTransactionRollback, [this] {
                     // Has to come before the save, or the database object would store the
                     // counters it held earlier. Being inside the lambda, it belongs to the same
                     // transaction step.
                     impl_->dbo->setCounters(impl_->counters);
                     impl_->dbo->save();
                   });
  // Read after the transaction, so an ID assigned by the save is the one returned.
  return impl_->dbo->getId();
}

// Does not hand over the working counters, so changes made by setCounters() still need a save().
void ResourceUsageReport::touch() {
  runInTransaction(impl_->descriptor, ResourceUsageReportKind::className, "touch",
                   Impl::kTransactionRollback, [this] { impl_->dbo->touch(); });
}

void ResourceUsageReport::remove() {
  impl_->remove(ResourceUsageReportKind::className);
  // Reached only if the removal did not throw, so after a failure the report keeps its counters.
  impl_->counters.clear();
}

// ---- ResourceUsageReportDBOFilter

struct ResourceUsageReportDBOFilter::Impl {
  // Selects by resource, by series and by a lower bound on the delay since the last update. These
  // are separate criteria, each with its own line below.
  Pattern::Criterion<std::string> resourceUID;
  Pattern::Criterion<int> series;
  Pattern::Criterion<int> minLastUpdateDelay;
};

ResourceUsageReportDBOFilter::ResourceUsageReportDBOFilter() : impl_(std::make_shared<Impl>()) {}
ResourceUsageReportDBOFilter::ResourceUsageReportDBOFilter(
    const ResourceUsageReportDBOFilter& other) = default;
ResourceUsageReportDBOFilter& ResourceUsageReportDBOFilter::operator=(
    const ResourceUsageReportDBOFilter& other) = default;
ResourceUsageReportDBOFilter::~ResourceUsageReportDBOFilter() = default;

XIB_DBO_FILTER_CRITERION(ResourceUsageReportDBOFilter, resourceUID, ResourceUID, const std::string&)
XIB_DBO_FILTER_CRITERION(ResourceUsageReportDBOFilter, series, Series, int)
XIB_DBO_FILTER_CRITERION(ResourceUsageReportDBOFilter, minLastUpdateDelay, MinLastUpdateDelay, int)

// ---- browser filter and browser

class ResourceUsageReportBrowser::Filter::Impl
    : public Pattern::BrowserFilterImpl<ResourceUsageReportDBOFilter> {};

ResourceUsageReportBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ResourceUsageReportBrowser::Filter::Filter(const Filter& other) = default;
ResourceUsageReportBrowser::Filter& ResourceUsageReportBrowser::Filter::operator=(
    const Filter& other) = default;
ResourceUsageReportBrowser::Filter::~Filter() = default;

XIB_BROWSER_FILTER_CRITERION(ResourceUsageReportBrowser::Filter, resourceUID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(ResourceUsageReportBrowser::Filter, series, int)
XIB_BROWSER_FILTER_CRITERION(ResourceUsageReportBrowser::Filter, minLastUpdateDelay, int)

const ResourceUsageReportDBOFilter& ResourceUsageReportBrowser::Filter::getDBOFilter() const {
  // The reference points into the filter's body, so the filter or a copy must still exist while it
  // is used.
  return impl_->dboFilter;
}

class ResourceUsageReportBrowser::Impl : public Pattern::BrowserImpl<ResourceUsageReportKind> {
 public:
  using BrowserImpl::BrowserImpl;
};

// Configuration and filter are fixed here; to search with other criteria, make another browser.
ResourceUsageReportBrowser::ResourceUsageReportBrowser(
    const Controller::RegistryConfiguration& configuration, const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
ResourceUsageReportBrowser::ResourceUsageReportBrowser(const ResourceUsageReportBrowser& other) =
    default;
ResourceUsageReportBrowser& ResourceUsageReportBrowser::operator=(
    const ResourceUsageReportBrowser& other) = default;
ResourceUsageReportBrowser::~ResourceUsageReportBrowser() = default;

void ResourceUsageReportBrowser::browse() { impl_->browse(); }
bool ResourceUsageReportBrowser::hasNext() const { return impl_->hasNext(); }
// Check hasNext() first. The step is taken in the shared body, so it also moves copies of this
// browser.
ResourceUsageReport ResourceUsageReportBrowser::next() const { return impl_->next(); }
void ResourceUsageReportBrowser::reset() const { impl_->reset(); }

// ---- ResourceUsageCounter

class ResourceUsageCounter::Impl : public Pattern::HandleImpl<ResourceUsageCounterDBO> {
 public:
  using HandleImpl::HandleImpl;
};

// There is no kind structure for counters in use here, so the factory is called directly and the
// class name is written out in save() and remove().
ResourceUsageCounter::ResourceUsageCounter(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration,
                                   factoryOf(configuration)->newResourceUsageCounterDBO())) {}
ResourceUsageCounter::ResourceUsageCounter(const Controller::RegistryConfiguration& configuration,
                                           const std::shared_ptr<ResourceUsageCounterDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}
ResourceUsageCounter::ResourceUsageCounter(const ResourceUsageCounter& other) = default;
ResourceUsageCounter& ResourceUsageCounter::operator=(const ResourceUsageCounter& other) = default;
ResourceUsageCounter::~ResourceUsageCounter() = default;

std::string ResourceUsageCounter::getCounterID() const { return impl_->dbo->getCounterID(); }
std::string ResourceUsageCounter::getUnit() const { return impl_->dbo->getUnit(); }
long ResourceUsageCounter::getValue() const { return impl_->dbo->getValue(); }
// The database object takes a 32-bit value although the interface uses long, so value must lie
// between -2147483648 and 2147483647.
void ResourceUsageCounter::setValue(long value) {
  impl_->dbo->setValue(static_cast<std::int32_t>(value));
}
std::int64_t ResourceUsageCounter::getLimit() const { return impl_->dbo->getLimit(); }
void ResourceUsageCounter::setLimit(std::int64_t limit) {
  // Checked before the object is touched, so a refused limit leaves the old one in place. Zero is
  // refused and 1 is the smallest limit accepted, whereas a UsageCounter starts with a limit of 0.
  if (limit <= 0) XIB_THROW("Counter limit should be a positive decimal.");
  impl_->dbo->setLimit(limit);
}

bool ResourceUsageCounter::load(int id) { return impl_->dbo->load(id); }
// Returns the numeric ID of the counter, read once the transaction is over; load() takes the same
// kind of ID.
int ResourceUsageCounter::save() {
  runInTransaction(impl_->descriptor, "ResourceUsageCounter", "save", Impl::kTransactionRollback,
                   [this] { impl_->dbo->save(); });
  return impl_->dbo->getId();
}
void ResourceUsageCounter::remove() { impl_->remove("ResourceUsageCounter"); }

// ---- ResourceUsageCounterDBOFilter

struct ResourceUsageCounterDBOFilter::Impl {
  // The only criterion: counters are looked up by the report they belong to, using its numeric ID.
  Pattern::Criterion<int> reportID;
};

ResourceUsageCounterDBOFilter::ResourceUsageCounterDBOFilter() : impl_(std::make_shared<Impl>()) {}
ResourceUsageCounterDBOFilter::ResourceUsageCounterDBOFilter(
    const ResourceUsageCounterDBOFilter& other) = default;
ResourceUsageCounterDBOFilter& ResourceUsageCounterDBOFilter::operator=(
    const ResourceUsageCounterDBOFilter& other) = default;
ResourceUsageCounterDBOFilter::~ResourceUsageCounterDBOFilter() = default;

XIB_DBO_FILTER_CRITERION(ResourceUsageCounterDBOFilter, reportID, ReportID, int)

}  // namespace Registry
}  // namespace Xib
