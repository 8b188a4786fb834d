// The database object of one resource log entry ("xib_resource_log" with its "xib_log_param"
// rows) and the criteria its find reads.
#pragma once

#include "xib/Registry/ResourceLog.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {

// Carries the criteria and the operations for reading and writing resource log entries. A caller
// fills a filter through its setters and passes it to find, which reads it through the abstract
// getters and adds the matches to the caller's list as separate entry objects. The list is not
// emptied first: one that holds 2 entries and meets 3 matching rows ends with 5. A single entry
// goes through load, save and remove instead.
class XIB_EXPORT ResourceLogDBOFilter {
 public:
  using Severity = ResourceLog::Severity;

  ResourceLogDBOFilter() = default;
  // Not copyable, so holders share one filter by pointer, and a criterion set through one holder
  // is seen by the others.
  ResourceLogDBOFilter(const ResourceLogDBOFilter&) = delete;
  ResourceLogDBOFilter& operator=(const ResourceLogDBOFilter&) = delete;

  virtual void setLogUID(const std::string& uid) = 0;
  virtual const std::optional<std::string>& getLogUID() const = 0;
  virtual void setResourceUID(const std::string& uid) = 0;
  virtual const std::optional<std::string>& getResourceUID() const = 0;
  // Both bounds are strict.
  virtual void setLogTimeFrom(const std::int64_t& seconds) = 0;
  virtual const std::optional<std::int64_t>& getLogTimeFrom() const = 0;
  virtual void setLogTimeTo(const std::int64_t& seconds) = 0;
  virtual const std::optional<std::int64_t>& getLogTimeTo() const = 0;
  virtual void setSeverity(Severity severity) = 0;
  // Returned by value, unlike the other getters, whose references show later changes to the
  // filter.
  virtual std::optional<Severity> getSeverity() const = 0;
  virtual ~ResourceLogDBOFilter();
};

// Keeps the criteria in memory. A getter yields an empty optional until its setter has run, which
// tells "not set" apart from an empty text or time 0. No setter empties a criterion again, so
// dropping one takes a new filter.
class XIB_EXPORT ResourceLogDBOFilterImp : public ResourceLogDBOFilter {
 public:
  ResourceLogDBOFilterImp() = default;
  ~ResourceLogDBOFilterImp() override;

  void setLogUID(const std::string& uid) override { logUID_ = uid; }
  const std::optional<std::string>& getLogUID() const override { return logUID_; }
  void setResourceUID(const std::string& uid) override { resourceUID_ = uid; }
  const std::optional<std::string>& getResourceUID() const override { return resourceUID_; }
  void setLogTimeFrom(const std::int64_t& seconds) override { from_ = seconds; }
  const std::optional<std::int64_t>& getLogTimeFrom() const override { return from_; }
  void setLogTimeTo(const std::int64_t& seconds) override { to_ = seconds; }
  const std::optional<std::int64_t>& getLogTimeTo() const override { return to_; }
  void setSeverity(Severity severity) override { severity_ = severity; }
  std::optional<Severity> getSeverity() const override { return severity_; }

 private:
  std::optional<std::string> logUID_;
  std::optional<std::string> resourceUID_;
  // Excluded from the range itself: with from 100 and to 103, the times 101 and 102 match, while
  // 100 and 101 as bounds match nothing.
  std::optional<std::int64_t> from_;
  std::optional<std::int64_t> to_;
  std::optional<Severity> severity_;
};

class XIB_EXPORT ResourceLogDBO {
 public:
  using List = std::vector<std::shared_ptr<ResourceLogDBO>>;
  using Parameter = std::pair<std::string, std::string>;
  using Parameters = std::vector<Parameter>;

  ResourceLogDBO() = default;
  ResourceLogDBO(const ResourceLogDBO&) = delete;
  ResourceLogDBO& operator=(const ResourceLogDBO&) = delete;

  virtual int getLogID() const = 0;
  // Id 0 marks an entry as not yet inserted, so setting another id keeps save from inserting it.
  virtual void setLogID(int id) = 0;
  virtual const std::string& getLogUID() const = 0;
  virtual void setLogUID(const std::string& uid) = 0;
  virtual const std::string& getContent() const = 0;
  virtual void setContent(const std::string& content) = 0;
  virtual int getResourceID() const = 0;
  virtual void setResourceID(int id) = 0;
  virtual const std::string& getResourceUID() const = 0;
  virtual void setResourceUID(const std::string& uid) = 0;
  virtual int getSeverity() const = 0;
  // A plain number here, whereas the filter takes the enum: ERROR is passed as 2, and the type
  // does not confine values to 1 to 6.
  virtual void setSeverity(int severity) = 0;
  virtual std::int64_t getLogTime() const = 0;
  virtual void setLogTime(const std::int64_t& seconds) = 0;
  // Parameters are a vector of pairs, not a map, so the container itself accepts the same name
  // twice.
  virtual void addParameter(const Parameter& parameter) = 0;
  virtual void setParameters(const Parameters& parameters) = 0;
  // Inserts an entry whose id is 0; returns the id.
  virtual int save() = 0;
  virtual bool load(const std::string& uid) = 0;
  virtual void remove() = 0;
  // Appends one entry, with its parameters, per matching log row.
  virtual void find(List& result, const std::shared_ptr<ResourceLogDBOFilter>& filter) = 0;
  virtual void removeAll() = 0;
  virtual void markPersistent() = 0;
  virtual ~ResourceLogDBO();

  // The parameters held: added ones, or those read by load and find.
  virtual const Parameters& getParameters() const = 0;
};

}  // namespace Registry
}  // namespace Xib
