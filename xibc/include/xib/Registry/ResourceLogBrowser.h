// Criteria over resource log entries and the browser that lists the matching entries.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ResourceLog.h"
#include "xib/Registry/ResourceLogDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT ResourceLogBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& LogUID(const std::string& uid);
    Filter& ResourceUID(const std::string& uid);
    // Entries whose time lies strictly between `from` and `to`; replaces both bounds.
    Filter& LogTime(const std::int64_t& from, const std::int64_t& to);
    Filter& Severity(const ResourceLog::Severity& severity);

    // The criteria, shared with every copy of this filter and every browser made from it.
    const std::shared_ptr<ResourceLogDBOFilterImp>& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  ResourceLogBrowser(const Controller::RegistryConfiguration& configuration, const Filter& filter);
  ResourceLogBrowser(const ResourceLogBrowser& other);
  ResourceLogBrowser& operator=(const ResourceLogBrowser& other);
  ~ResourceLogBrowser();

  // Appends every matching entry with its parameters (a second call appends them again) and
  // goes back to the first.
  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the end.
  ResourceLog next() const;
  void reset() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
