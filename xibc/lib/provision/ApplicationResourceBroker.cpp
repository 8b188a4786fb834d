/*
 * Answers each question with a constant and reads none of its arguments: compatibility checks say
 * yes, searches come back empty.
 */
#include "provision/ApplicationResourceBroker.h"

namespace Xib {
namespace Provision {

ApplicationResourceBroker::ApplicationResourceBroker() = default;
ApplicationResourceBroker::ApplicationResourceBroker(const Application&) {}
ApplicationResourceBroker::~ApplicationResourceBroker() = default;

// The answer is true with nothing added to the issues list, so a caller finds no reason or warning
// there.
bool ApplicationResourceBroker::isResourceConfigurationCompatible(
    const ResourceConfiguration&, Util::SharedModifiableList<Issue>) {
  return true;
}

Util::SharedList<ResourceTemplate> ApplicationResourceBroker::getCompatibleResourceConfigurations(
    const std::string&) {
  return Util::SharedList<ResourceTemplate>();
}

bool ApplicationResourceBroker::isResourceCompatibleWithConfiguration(
    const Resource&, const ResourceConfiguration&, Util::SharedModifiableList<Issue>) {
  return true;
}

Util::SharedList<boost::shared_ptr<Resource>>
ApplicationResourceBroker::getResourcesCompatibleWithConfiguration(const ResourceConfiguration&) {
  return Util::SharedList<boost::shared_ptr<Resource>>();
}

// The pointer returned is null, so a caller must test it before use.
boost::shared_ptr<Resource> ApplicationResourceBroker::newResource(const ResourceConfiguration&) {
  return boost::shared_ptr<Resource>();
}

// Agrees with getResource below, which returns a null pointer for whatever id it is given.
bool ApplicationResourceBroker::resourceExists(const std::string&) { return false; }

boost::shared_ptr<Resource> ApplicationResourceBroker::getResource(const std::string&,
                                                                   boost::optional<std::string>) {
  return boost::shared_ptr<Resource>();
}

}  // namespace Provision
}  // namespace Xib
