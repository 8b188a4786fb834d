// The records that cross between provisioning and the panel, the interfaces' own bodies (they
// hold no state) and the list instances of their element types.
#include "xib/Hosting/Code.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/Resource.h"
#include "xib/Hosting/ResourceBroker.h"
#include "xib/Hosting/ResourceBrokerFactory.h"
#include "xib/Hosting/ScriptingEngine.h"
#include "xib/Hosting/URLMapping.h"
#include "xib/Provision/Resource.h"
#include "xib/Provision/ResourceBroker.h"
#include "xib/Provision/ResourceTemplate.h"

// These lines stand outside the namespaces, so the types are written in full. Hosting and
// Provision each have their own Resource and ResourceBroker, and the lists of pointers to them are
// separate types.
XIB_INSTANTIATE_SHARED_LIST(Xib::Hosting::ScriptingEngine);
XIB_INSTANTIATE_SHARED_LIST(Xib::Hosting::URLMappingItem);
XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::ResourceTemplate);
XIB_INSTANTIATE_SHARED_LIST(boost::shared_ptr<Xib::Provision::Resource>);
XIB_INSTANTIATE_SHARED_LIST(boost::shared_ptr<Xib::Provision::ResourceBroker>);
XIB_INSTANTIATE_SHARED_LIST(boost::shared_ptr<Xib::Hosting::Resource>);
XIB_INSTANTIATE_SHARED_LIST(boost::shared_ptr<Xib::Hosting::ResourceBroker>);

namespace Xib {
namespace Hosting {

// Plain bool members have no value of their own accord; a new request therefore starts as neither
// binary nor privileged, and a caller has to ask for either.
Code::Code() : binaryExecutable(false), privilegedExecution(false) {}
Code::Code(const Code& other) = default;
Code& Code::operator=(const Code& other) = default;
Code::~Code() = default;

// Starts as failed, so a result that nobody fills in does not read as success.
CodeExecutionResult::CodeExecutionResult() : successful(false) {}
CodeExecutionResult::CodeExecutionResult(const CodeExecutionResult& other) = default;
CodeExecutionResult& CodeExecutionResult::operator=(const CodeExecutionResult& other) = default;
CodeExecutionResult::~CodeExecutionResult() = default;

Resource::Resource() = default;
Resource::Resource(const Resource&) = default;
// Assigns nothing because the interface has no data; a derived class's own members are left to its
// own assignment. A data member added to the interface would have to be copied here. The other
// interfaces' assignments below follow the same rule.
Resource& Resource::operator=(const Resource&) { return *this; }
Resource::~Resource() = default;

// The default for kinds of resource that offer a script nothing: resourceToEnvironmentVariables
// then loops over an empty map and leaves the request unchanged.
Util::SharedMap<std::string, std::string> Resource::environmentVariables(const std::string&) const {
  return Util::SharedMap<std::string, std::string>();
}

ResourceBroker::ResourceBroker() = default;
ResourceBroker::ResourceBroker(const ResourceBroker&) = default;
ResourceBroker& ResourceBroker::operator=(const ResourceBroker&) { return *this; }
ResourceBroker::~ResourceBroker() = default;

ResourceBrokerFactory::ResourceBrokerFactory() = default;
ResourceBrokerFactory::ResourceBrokerFactory(const ResourceBrokerFactory&) = default;
ResourceBrokerFactory& ResourceBrokerFactory::operator=(const ResourceBrokerFactory&) {
  return *this;
}
ResourceBrokerFactory::~ResourceBrokerFactory() = default;

// A factory that does not override this offers no brokers, whatever type is asked for; callers get
// an empty list rather than an error.
Util::SharedList<boost::shared_ptr<ResourceBroker>> ResourceBrokerFactory::getResourceBrokers(
    const std::string&) const {
  return Util::SharedList<boost::shared_ptr<ResourceBroker>>();
}

Context::Context() = default;
Context::Context(const Context&) = default;
// Returns the target unchanged, so assigning through a Context reference does not carry over a
// derived context's data.
Context& Context::operator=(const Context&) { return *this; }
Context::~Context() = default;

}  // namespace Hosting

namespace Provision {

Resource::Resource() = default;
Resource::Resource(const Resource&) = default;
// This is the provisioning side's own interface, apart from Hosting::Resource; HostingResource is
// where a provisioning resource leads to a hosting one.
Resource& Resource::operator=(const Resource&) { return *this; }
Resource::~Resource() = default;

ResourceBroker::ResourceBroker() = default;
ResourceBroker::ResourceBroker(const ResourceBroker&) = default;
// As with the hosting broker, assignment through this base changes nothing in the target.
ResourceBroker& ResourceBroker::operator=(const ResourceBroker&) { return *this; }
ResourceBroker::~ResourceBroker() = default;

}  // namespace Provision
}  // namespace Xib
