// Usage reports: per provisioned resource, when its usage counters were last updated, how often
// they are polled, and the counters themselves (name, unit, value, limit).
//
// UsageCounter is a plain value (copies are deep). ResourceUsageReport is a handle: copies share
// one record. Reports are identified by the numeric id of their row.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace Xib {
namespace Registry {

class ResourceUsageReportDBO;

class XIB_EXPORT UsageCounter {
 public:
  // Value 0, limit 0.
  UsageCounter(const std::string& name, const std::string& unit);
  UsageCounter(const UsageCounter& other);
  UsageCounter& operator=(const UsageCounter& other);
  ~UsageCounter();

  // By name, byte for byte: a set holds one counter per name.
  bool operator<(const UsageCounter& other) const;

  std::string getName() const;
  std::string getUnit() const;
  int getValue() const;
  void setValue(int value);
  std::int64_t getLimit() const;
  // Any value; the stored counter (ResourceUsageCounter) refuses limits below 1.
  void setLimit(std::int64_t limit);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT ResourceUsageReport {
 public:
  using Counters = std::set<UsageCounter>;

  // A new report, never stored.
  explicit ResourceUsageReport(const Controller::RegistryConfiguration& configuration);
  // A new report of the resource with this UID.
  ResourceUsageReport(const Controller::RegistryConfiguration& configuration,
                      const std::string& resourceUID);
  // Wraps `dbo`; the counters are read from it.
  ResourceUsageReport(const Controller::RegistryConfiguration& configuration,
                      const std::shared_ptr<ResourceUsageReportDBO>& dbo);
  ResourceUsageReport(const ResourceUsageReport& other);
  ResourceUsageReport& operator=(const ResourceUsageReport& other);
  ~ResourceUsageReport();

  std::string getResourceUID() const;
  int getPollInterval() const;
  void setPollInterval(int seconds);
  // Seconds since the last update as stored when the report was saved or loaded; 0 while never
  // stored; capped at 2147483647.
  long getLastUpdateDelay() const;

  // Copies: changing one changes nothing until setCounters and save.
  Counters getCounters() const;
  // Replaces the working set; the stored counters change with the next save.
  void setCounters(const Counters& counters);

  // False (counters unchanged) when no report has this id.
  bool load(int id);
  // Inserts or updates the report with the working set of counters, stamping the current time,
  // in a registry transaction; returns the report's id.
  int save();
  // Stamps the current time as the last update of the stored report of getResourceUID()'s
  // resource, loaded or not, in a registry transaction; nothing else of it is written (its
  // counters and poll interval stay as stored). No report stored for it: nothing is written.
  void touch();
  // Deletes the report and its counters in a registry transaction.
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// One stored counter row of a report, read and written on its own.
class ResourceUsageCounterDBO;

class XIB_EXPORT ResourceUsageCounter {
 public:
  explicit ResourceUsageCounter(const Controller::RegistryConfiguration& configuration);
  ResourceUsageCounter(const Controller::RegistryConfiguration& configuration,
                       const std::shared_ptr<ResourceUsageCounterDBO>& dbo);
  ResourceUsageCounter(const ResourceUsageCounter& other);
  ResourceUsageCounter& operator=(const ResourceUsageCounter& other);
  ~ResourceUsageCounter();

  std::string getCounterID() const;
  std::string getUnit() const;
  long getValue() const;
  void setValue(long value);
  std::int64_t getLimit() const;
  // Raises Xib::Util::Exception "Counter limit should be a positive decimal." for a limit
  // below 1, changing nothing.
  void setLimit(std::int64_t limit);

  // False when no counter row has this id. Inside a registry transaction the row stays locked
  // until the transaction ends, so load, change and save there lose no concurrent update.
  bool load(int id);
  int save();
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
