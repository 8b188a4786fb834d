// Resource log entries over the query model: a row of "xib_resource_log" with its
// "xib_log_param" rows. Entries are written once.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceLogDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// One log entry held in memory. The setters only change fields; save writes the entry with its
// parameters, and load replaces the stored fields and the parameters from the database.
class ResourceLogDBOImp : public PlainRows<ResourceLogDBO, ResourceLogTable> {
 public:
  explicit ResourceLogDBOImp(const RdbmsContext& context);
  ~ResourceLogDBOImp() override;

  int getLogID() const override { return id_; }
  // A non-zero id makes save treat the entry as stored: it then commits without inserting.
  void setLogID(int id) override { id_ = id; }
  const std::string& getLogUID() const override { return uid_; }
  void setLogUID(const std::string& uid) override;
  const std::string& getContent() const override { return content_; }
  void setContent(const std::string& content) override;
  int getResourceID() const override { return resourceId_; }
  void setResourceID(int id) override;
  const std::string& getResourceUID() const override { return resourceUID_; }
  void setResourceUID(const std::string& uid) override;
  int getSeverity() const override { return severity_; }
  void setSeverity(int severity) override;
  std::int64_t getLogTime() const override { return logTime_; }
  void setLogTime(const std::int64_t& seconds) override;
  // Appends without looking for an equal name, so duplicates are kept; setParameters replaces the
  // whole list.
  void addParameter(const Parameter& parameter) override { parameters_.push_back(parameter); }
  void setParameters(const Parameters& parameters) override { parameters_ = parameters; }
  int save() override;
  bool load(const std::string& uid) override;
  void remove() override;
  // Appends to `result` and does not clear it first.
  void find(List& result, const std::shared_ptr<ResourceLogDBOFilter>& filter) override;
  void removeAll() override;
  // find calls this once an entry has all its parameters.
  void markPersistent() override { persistent = true; }
  const Parameters& getParameters() const override { return parameters_; }

 private:
  // Writes the entry and its parameters on the given session and does not commit.
  void insertRows(Controller::RdbmsSession& session) override;
  // Entries are written once: a stored entry is never updated.
  void updateRows(Controller::RdbmsSession&) override {}
  // Takes the entry's columns from the fetched buffers of `row`.
  void takeRow(const ResourceLogTable& row);

  // The link to the resource that is stored; an insert requires a resource row with this id.
  std::int32_t resourceId_ = 0;
  // Also the value taken when the stored severity is NULL.
  std::int32_t severity_ = 5;
  // Empty until set, loaded or created by the insert.
  std::string uid_;
  // Kept in memory only: the insert stores resourceId_ instead.
  std::string resourceUID_;
  std::string content_;
  std::int64_t logTime_ = 0;
  Parameters parameters_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
