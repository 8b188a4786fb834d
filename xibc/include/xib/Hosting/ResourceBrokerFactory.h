// The panel's source of hosting brokers per resource type. Holds no data.
#pragma once

#include "xib/Hosting/ResourceBroker.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT ResourceBrokerFactory {
 public:
  ResourceBrokerFactory();
  ResourceBrokerFactory(const ResourceBrokerFactory& other);
  ResourceBrokerFactory& operator=(const ResourceBrokerFactory& other);

  // The brokers that can supply resources of the type, in the order they are to be tried.
  // By default a new empty list.
  virtual Util::SharedList<boost::shared_ptr<ResourceBroker>> getResourceBrokers(
      const std::string& resourceType) const;
  virtual ~ResourceBrokerFactory();
};

}  // namespace Hosting
}  // namespace Xib
