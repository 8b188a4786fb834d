// Usage reports and their counter rows over the query model.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceUsageReportDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// Seconds since 1970-01-01 00:00:00 UTC, in 64 bits (never cut at 2038).
std::int64_t currentEpochSeconds();

// Two database objects, a usage report and a counter row that names its report by number, each tie
// an interface to its table through the PlainRows base. Plain getters read members held in memory.
// Row writing is split into the private insertRows and updateRows overrides, which receive the
// session to work on.
class ResourceUsageReportDBOImp
    : public PlainRows<ResourceUsageReportDBO, ResourceUsageReportTable> {
 public:
  explicit ResourceUsageReportDBOImp(const RdbmsContext& context);
  ~ResourceUsageReportDBOImp() override;

  // id_ is not declared in this class; it is inherited through PlainRows.
  int getId() const override { return id_; }
  // No field holds the delay, so unlike its neighbours this getter cannot simply return a member.
  std::int32_t getLastUpdateDelay() const override;
  // The reference points into this object: it must not outlive the report, and a later change of
  // the UID shows through it.
  const std::string& getResourceUID() const override { return resourceUID_; }
  void setResourceUID(const std::string& uid) override;
  std::int64_t getLastUpdateTimestamp() const override { return lastUpdate_; }
  void setLastUpdateTimestamp(std::int64_t seconds) override;
  int getPollInterval() const override { return pollInterval_; }
  void setPollInterval(int seconds) override;
  // Not const, unlike the other getters, so it cannot be called on a const report.
  Counters getCounters() override;
  void setCounters(const Counters& counters) override;
  int save() override;
  void touch() override;
  bool load(int id) override;
  void find(List& result, const ResourceUsageReportDBOFilter& filter) override;
  void remove() override;

 private:
  bool loadRow(Controller::RdbmsSession& session, int id);
  // Private here, yet still reachable by a virtual call through the base that declares it.
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;
  // Taking the session as a parameter lets counter rows join the transaction of the report's own
  // row.
  void insertCounters(Controller::RdbmsSession& session);

  std::string resourceUID_;
  // A new report starts at 0, which as a timestamp means 1970-01-01 00:00:00 UTC.
  std::int64_t lastUpdate_ = 0;
  std::int32_t pollInterval_ = 0;
  dbo_collection<UsageCounter, Counters> counters_;
};

class ResourceUsageCounterDBOImp
    : public PlainRows<ResourceUsageCounterDBO, ResourceUsageCounterTable> {
 public:
  explicit ResourceUsageCounterDBOImp(const RdbmsContext& context);
  ~ResourceUsageCounterDBOImp() override;

  int getId() const override { return id_; }
  int getReportID() const override { return reportId_; }
  void setReportID(int id) override;
  const std::string& getCounterID() const override { return counterId_; }
  void setCounterID(const std::string& id) override;
  const std::string& getUnit() const override { return unit_; }
  void setUnit(const std::string& unit) override;
  std::int32_t getValue() const override { return value_; }
  void setValue(std::int32_t value) override;
  std::int64_t getLimit() const override { return limit_; }
  void setLimit(std::int64_t limit) override;
  int save() override;
  bool load(int id) override;
  void find(List& result, const ResourceUsageCounterDBOFilter& filter) override;
  void remove() override;

 private:
  void insertRows(Controller::RdbmsSession& session) override;
  void updateRows(Controller::RdbmsSession& session) override;

  // A number, not a pointer: a counter neither keeps a report object alive nor notices when one
  // goes.
  std::int32_t reportId_ = 0;
  std::string counterId_;
  std::string unit_;
  std::int32_t value_ = 0;
  // Wider than value_: a limit of 3000000000 fits here, while value_ ends at 2147483647.
  std::int64_t limit_ = 0;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
