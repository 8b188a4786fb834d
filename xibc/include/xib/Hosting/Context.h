// The panel's side of one provisioning run. Holds no data. The panel keeps a context alive for
// as long as any provisioning handle made with it exists; handles keep a plain reference.
// Every operation may raise Xib::Hosting::Exception, which provisioning lets pass unchanged.
#pragma once

#include "xib/Controller/Registry.h"
#include "xib/Hosting/ResourceBrokerFactory.h"
#include "xib/Registry/Tag.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <string>
#include <vector>

namespace Xib {
namespace Hosting {

class XIB_EXPORT Context {
 public:
  Context();
  Context(const Context& other);
  Context& operator=(const Context& other);

  // Attached to the registry objects that provisioning creates.
  virtual std::vector<Registry::Tag> tags() = 0;
  // A handle that shares the panel's registry.
  virtual Controller::Registry registry() = 0;
  // Valid for as long as the context lives.
  virtual ResourceBrokerFactory& resourceBrokerFactory() = 0;
  // UIDs of existing applications that may act as brokers.
  virtual Util::SharedList<std::string> resourceBrokerApplications() = 0;
  virtual void onProvisionApplicationResource(const std::string& uid) = 0;
  virtual void onUnprovisionApplicationResource(const std::string& uid) = 0;
  virtual ~Context();
};

}  // namespace Hosting
}  // namespace Xib
