#include "xib/Registry/ResourceRequirement.h"

#include "registry/RegistryHandles.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceRequirementBrowser.h"
#include "xib/Registry/ResourceRequirementDBO.h"
#include "xib/Util/Exception.h"

#include <cstddef>
#include <utility>

namespace Xib {
namespace Registry {

namespace {

const char kClassName[] = "ResourceRequirement";
const char kRollbackLine[] = "Transaction rollback";

std::shared_ptr<ResourceRequirementDBO> newDBO(
    const Controller::RegistryConfiguration& configuration) {
  const auto& factory = configuration.getDBOFactory();
  if (!factory) XIB_THROW("The registry configuration has no database parameters.");
  return factory->newResourceRequirementDBO();
}

}  // namespace

class ResourceRequirement::Impl {
 public:
  Impl(std::shared_ptr<ResourceRequirementDBO> object,
       const Controller::RegistryConfiguration& configuration)
      // The database objects' context holds the factory's form of the parameters; the handle's
      // transaction must be the one their sessions join.
      : dbo(std::move(object)),
        descriptor(DBAccess::RdbmsDBOFactory::connectionParameters(configuration.getDBParams())) {
    if (!dbo) XIB_THROW("A resource requirement needs a database object.");
  }

  std::shared_ptr<ResourceRequirementDBO> dbo;
  Controller::Registry::StorageDescriptor descriptor;
};

ResourceRequirement::ResourceRequirement(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(newDBO(configuration), configuration)) {}

ResourceRequirement::ResourceRequirement(const Controller::RegistryConfiguration& configuration,
                                         const std::shared_ptr<ResourceRequirementDBO>& dbo)
    : impl_(std::make_shared<Impl>(dbo, configuration)) {}

ResourceRequirement::ResourceRequirement(const ResourceRequirement& other) = default;
ResourceRequirement& ResourceRequirement::operator=(const ResourceRequirement& other) = default;
ResourceRequirement::~ResourceRequirement() = default;

const std::string& ResourceRequirement::getUID() const { return impl_->dbo->getUID(); }
const std::string& ResourceRequirement::getType() const { return impl_->dbo->getType(); }
const std::string& ResourceRequirement::getName() const { return impl_->dbo->getName(); }
const std::string& ResourceRequirement::getBranch() const { return impl_->dbo->getBranch(); }
void ResourceRequirement::setUID(const std::string& uid) { impl_->dbo->setUID(uid); }
void ResourceRequirement::setType(const std::string& type) { impl_->dbo->setType(type); }
void ResourceRequirement::setName(const std::string& name) { impl_->dbo->setName(name); }
void ResourceRequirement::setBranch(const std::string& branch) { impl_->dbo->setBranch(branch); }

bool ResourceRequirement::load(const std::string& uid) { return impl_->dbo->load(uid); }
bool ResourceRequirement::load(int id) { return impl_->dbo->load(id); }

std::string ResourceRequirement::save() {
  runInTransaction(impl_->descriptor, kClassName, "save", kRollbackLine,
                   [this] { impl_->dbo->save(); });
  return impl_->dbo->getUID();
}

void ResourceRequirement::remove() {
  runInTransaction(impl_->descriptor, kClassName, "remove", kRollbackLine,
                   [this] { impl_->dbo->remove(); });
}

// ---- browser filter

class ResourceRequirementBrowser::Filter::Impl {
 public:
  ResourceRequirementDBOFilter criteria;
};

ResourceRequirementBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
ResourceRequirementBrowser::Filter::Filter(const Filter& other) = default;
ResourceRequirementBrowser::Filter& ResourceRequirementBrowser::Filter::operator=(
    const Filter& other) = default;
ResourceRequirementBrowser::Filter::~Filter() = default;

ResourceRequirementBrowser::Filter& ResourceRequirementBrowser::Filter::resourceUID(
    const std::string& uid) {
  impl_->criteria.resourceUID(uid);
  return *this;
}

ResourceRequirementBrowser::Filter& ResourceRequirementBrowser::Filter::resourceType(
    const std::string& type) {
  impl_->criteria.resourceType(type);
  return *this;
}

ResourceRequirementBrowser::Filter& ResourceRequirementBrowser::Filter::withBranch(
    bool withBranch) {
  impl_->criteria.withBranch(withBranch);
  return *this;
}

const ResourceRequirementDBOFilter& ResourceRequirementBrowser::Filter::getDBOFilter() const {
  return impl_->criteria;
}

// ---- browser

class ResourceRequirementBrowser::Impl {
 public:
  // The browser shares the given filter's criteria: browse asks with them as they are then.
  Impl(const Controller::RegistryConfiguration& config, const Filter& given)
      : criteria(given.getDBOFilter()), configuration(config) {}

  ResourceRequirementDBOFilter criteria;
  Controller::RegistryConfiguration configuration;
  std::vector<ResourceRequirement> objects;
  std::size_t position = 0;
  std::vector<std::string> uids;
};

ResourceRequirementBrowser::ResourceRequirementBrowser(
    const Controller::RegistryConfiguration& configuration, const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}

ResourceRequirementBrowser::ResourceRequirementBrowser(const ResourceRequirementBrowser& other) =
    default;
ResourceRequirementBrowser& ResourceRequirementBrowser::operator=(
    const ResourceRequirementBrowser& other) = default;
ResourceRequirementBrowser::~ResourceRequirementBrowser() = default;

void ResourceRequirementBrowser::browse() {
  ResourceRequirementDBO::List found;
  newDBO(impl_->configuration)->find(found, impl_->criteria);
  for (const auto& dbo : found) {
    impl_->objects.emplace_back(impl_->configuration, dbo);
    impl_->uids.push_back(dbo->getUID());
  }
  impl_->position = 0;
}

bool ResourceRequirementBrowser::hasNext() const { return impl_->position < impl_->objects.size(); }

ResourceRequirement ResourceRequirementBrowser::next() const {
  if (impl_->position >= impl_->objects.size()) {
    throw Util::Exception("Registry\\ResourceRequirementBrowser", 116,
                          "Browser is already placed on the last object.");
  }
  return impl_->objects[impl_->position++];
}

void ResourceRequirementBrowser::reset() const { impl_->position = 0; }

const std::vector<std::string>& ResourceRequirementBrowser::getUIDs() const { return impl_->uids; }

}  // namespace Registry
}  // namespace Xib
