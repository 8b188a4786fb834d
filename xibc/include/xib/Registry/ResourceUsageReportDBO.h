// The database objects of usage reports ("xib_resource_usage_report") and of their counter rows
// ("xib_resource_usage_counter"), with the criteria their find reads. Times are 64-bit seconds
// since 1970-01-01 00:00:00 UTC.
#pragma once

#include "xib/Registry/ResourceUsageReport.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {

// Copies share the criteria; an unset criterion adds no condition.
class XIB_EXPORT ResourceUsageReportDBOFilter {
 public:
  ResourceUsageReportDBOFilter();
  ResourceUsageReportDBOFilter(const ResourceUsageReportDBOFilter& other);
  ResourceUsageReportDBOFilter& operator=(const ResourceUsageReportDBOFilter& other);
  ~ResourceUsageReportDBOFilter();

  ResourceUsageReportDBOFilter& resourceUID(const std::string& uid);
  ResourceUsageReportDBOFilter& series(int seriesId);
  ResourceUsageReportDBOFilter& minLastUpdateDelay(int seconds);
  bool hasResourceUID() const;
  bool hasSeries() const;
  bool hasMinLastUpdateDelay() const;
  std::string getResourceUID() const;
  int getSeries() const;
  int getMinLastUpdateDelay() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceUsageReportDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceUsageReportDBO>>;
  using Counters = std::set<UsageCounter>;

  ResourceUsageReportDBO() = default;
  ResourceUsageReportDBO(const ResourceUsageReportDBO&) = delete;
  ResourceUsageReportDBO& operator=(const ResourceUsageReportDBO&) = delete;

  virtual int getId() const = 0;
  // 0 while never stored; else now minus the held timestamp, capped at 2147483647.
  virtual std::int32_t getLastUpdateDelay() const = 0;
  virtual const std::string& getResourceUID() const = 0;
  virtual void setResourceUID(const std::string& uid) = 0;
  virtual std::int64_t getLastUpdateTimestamp() const = 0;
  virtual void setLastUpdateTimestamp(std::int64_t seconds) = 0;
  virtual int getPollInterval() const = 0;
  virtual void setPollInterval(int seconds) = 0;
  // Reads the counter rows on first use; the report must be stored.
  virtual Counters getCounters() = 0;
  virtual void setCounters(const Counters& counters) = 0;
  virtual int save() = 0;
  // Stamps the current time as the last update of the stored report of the resource
  // getResourceUID() names, nothing else; none stored: nothing is written.
  virtual void touch() = 0;
  virtual bool load(int id) = 0;
  // Appends one loaded report per match.
  virtual void find(List& result, const ResourceUsageReportDBOFilter& filter) = 0;
  // Deletes the report row (its counter rows go with it).
  virtual void remove() = 0;
  virtual ~ResourceUsageReportDBO();
};

class XIB_EXPORT ResourceUsageCounterDBOFilter {
 public:
  ResourceUsageCounterDBOFilter();
  ResourceUsageCounterDBOFilter(const ResourceUsageCounterDBOFilter& other);
  ResourceUsageCounterDBOFilter& operator=(const ResourceUsageCounterDBOFilter& other);
  ~ResourceUsageCounterDBOFilter();

  ResourceUsageCounterDBOFilter& reportID(int id);
  bool hasReportID() const;
  int getReportID() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceUsageCounterDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceUsageCounterDBO>>;

  ResourceUsageCounterDBO() = default;
  ResourceUsageCounterDBO(const ResourceUsageCounterDBO&) = delete;
  ResourceUsageCounterDBO& operator=(const ResourceUsageCounterDBO&) = delete;

  virtual int getId() const = 0;
  virtual int getReportID() const = 0;
  virtual void setReportID(int id) = 0;
  virtual const std::string& getCounterID() const = 0;
  virtual void setCounterID(const std::string& id) = 0;
  virtual const std::string& getUnit() const = 0;
  virtual void setUnit(const std::string& unit) = 0;
  virtual std::int32_t getValue() const = 0;
  virtual void setValue(std::int32_t value) = 0;
  virtual std::int64_t getLimit() const = 0;
  virtual void setLimit(std::int64_t limit) = 0;
  virtual int save() = 0;
  virtual bool load(int id) = 0;
  virtual void find(List& result, const ResourceUsageCounterDBOFilter& filter) = 0;
  virtual void remove() = 0;
  virtual ~ResourceUsageCounterDBO();
};

}  // namespace Registry
}  // namespace Xib
