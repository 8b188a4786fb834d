// A hosting context over a registry of its own, for servers of the endpoint in tests and
// benchmarks; without a configuration, over an empty registry handle. Counts the contexts alive.
#pragma once

#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Hosting/Context.h"

#include <atomic>
#include <string>
#include <vector>

namespace xibtest {

class RegistryContext : public Xib::Hosting::Context {
 public:
  explicit RegistryContext(const Xib::Controller::RegistryConfiguration* configuration) {
    if (configuration != nullptr) registry_ = Xib::Controller::Registry(*configuration);
    ++alive();
  }
  ~RegistryContext() override { --alive(); }
  std::vector<Xib::Registry::Tag> tags() override { return {}; }
  Xib::Controller::Registry registry() override { return registry_; }
  Xib::Hosting::ResourceBrokerFactory& resourceBrokerFactory() override { return factory_; }
  Xib::Util::SharedList<std::string> resourceBrokerApplications() override { return {}; }
  void onProvisionApplicationResource(const std::string&) override {}
  void onUnprovisionApplicationResource(const std::string&) override {}

  // The contexts not deleted yet.
  static std::atomic<int>& alive() {
    static std::atomic<int> count{0};
    return count;
  }

 private:
  Xib::Controller::Registry registry_;
  Xib::Hosting::ResourceBrokerFactory factory_;
};

}  // namespace xibtest
