// Lists usage reports by resource, package series or time since their last update.
//
// Browsers and filters are handles: copies share one browser or one filter.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ResourceUsageReport.h"
#include "xib/Registry/ResourceUsageReportDBO.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT ResourceUsageReportBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& resourceUID(const std::string& uid);
    // Reports of resources of applications whose package belongs to this series.
    Filter& series(int seriesId);
    // Reports last updated more than `seconds` ago, the longest-waiting first.
    Filter& minLastUpdateDelay(int seconds);

    const ResourceUsageReportDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  ResourceUsageReportBrowser(const Controller::RegistryConfiguration& configuration,
                             const Filter& filter);
  ResourceUsageReportBrowser(const ResourceUsageReportBrowser& other);
  ResourceUsageReportBrowser& operator=(const ResourceUsageReportBrowser& other);
  ~ResourceUsageReportBrowser();

  // Appends every matching report (a second call appends them again) and goes back to the
  // first.
  void browse();
  bool hasNext() const;
  // Raises "Browser is already placed on the last object." past the end.
  ResourceUsageReport next() const;
  void reset() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
