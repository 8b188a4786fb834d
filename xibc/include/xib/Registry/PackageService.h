// The read-only record of one service a stored package declares, and its browser with the
// browser's filter. Handles: copies share one record, used by one thread at a time.
#pragma once

#include "xib/Registry/PackageServiceDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Controller {
class RegistryConfiguration;
}  // namespace Controller

namespace Registry {

class XIB_EXPORT PackageService {
 public:
  // An empty record: every getter gives an empty text.
  explicit PackageService(const Controller::RegistryConfiguration& configuration);
  PackageService(const Controller::RegistryConfiguration& configuration,
                 const std::shared_ptr<PackageServiceDBO>& dbo);
  PackageService(const PackageService& other);
  PackageService& operator=(const PackageService& other);
  ~PackageService();

  std::string getPackageUID() const;
  std::string getServiceID() const;
  std::string getResourceType() const;
  std::string getServiceClass() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT PackageServiceBrowser {
 public:
  class XIB_EXPORT Filter {
   public:
    Filter();
    Filter(const Filter& other);
    Filter& operator=(const Filter& other);
    ~Filter();

    Filter& packageUID(const std::string& uid);
    Filter& series(std::int32_t id);
    Filter& serviceID(const std::string& id);

    const PackageServiceDBOFilter& getDBOFilter() const;

    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  PackageServiceBrowser(const Controller::RegistryConfiguration& configuration,
                        const Filter& filter);
  PackageServiceBrowser(const PackageServiceBrowser& other);
  PackageServiceBrowser& operator=(const PackageServiceBrowser& other);
  ~PackageServiceBrowser();

  void browse();
  bool hasNext() const;
  PackageService next() const;
  void reset() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
