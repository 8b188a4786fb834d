#include "xib/Registry/ApplicationDBOFilter.h"

#include <utility>

namespace Xib {
namespace Registry {

// ---- ApplicationDBOFilter

struct ApplicationDBOFilter::Impl {
  std::string uid;
  bool uidSet = false;
  std::string masterUID;
  bool masterUIDSet = false;
  std::string packageUID;
  bool packageUIDSet = false;
  std::string packageConfigurationUID;
  bool packageConfigurationUIDSet = false;
  bool enabled = false;
  bool enabledSet = false;
  std::string minVersion;
  bool minVersionSet = false;
  TagValues tagValues;
};

ApplicationDBOFilter::ApplicationDBOFilter() : impl_(std::make_shared<Impl>()) {}
ApplicationDBOFilter::ApplicationDBOFilter(const ApplicationDBOFilter& other) = default;
ApplicationDBOFilter& ApplicationDBOFilter::operator=(const ApplicationDBOFilter& other) = default;
ApplicationDBOFilter::~ApplicationDBOFilter() = default;

ApplicationDBOFilter& ApplicationDBOFilter::UID(const std::string& uid) {
  impl_->uid = uid;
  impl_->uidSet = true;
  return *this;
}

ApplicationDBOFilter& ApplicationDBOFilter::masterUID(const std::string& uid) {
  impl_->masterUID = uid;
  impl_->masterUIDSet = true;
  return *this;
}

ApplicationDBOFilter& ApplicationDBOFilter::packageUID(const std::string& uid) {
  impl_->packageUID = uid;
  impl_->packageUIDSet = true;
  return *this;
}

ApplicationDBOFilter& ApplicationDBOFilter::packageConfigurationUID(const std::string& uid) {
  impl_->packageConfigurationUID = uid;
  impl_->packageConfigurationUIDSet = true;
  return *this;
}

ApplicationDBOFilter& ApplicationDBOFilter::enabled(bool enabled) {
  impl_->enabled = enabled;
  impl_->enabledSet = true;
  return *this;
}

ApplicationDBOFilter& ApplicationDBOFilter::tagValue(const std::string& name,
                                                     const std::string& value) {
  impl_->tagValues[name] = value;
  return *this;
}

ApplicationDBOFilter& ApplicationDBOFilter::minVersion(const std::string& version) {
  impl_->minVersion = version;
  impl_->minVersionSet = true;
  return *this;
}

bool ApplicationDBOFilter::hasUID() const { return impl_->uidSet; }
std::string ApplicationDBOFilter::getUID() const { return impl_->uid; }
bool ApplicationDBOFilter::hasMasterUID() const { return impl_->masterUIDSet; }
std::string ApplicationDBOFilter::getMasterUID() const { return impl_->masterUID; }
bool ApplicationDBOFilter::hasPackageUID() const { return impl_->packageUIDSet; }
std::string ApplicationDBOFilter::getPackageUID() const { return impl_->packageUID; }
bool ApplicationDBOFilter::hasPackageConfigurationUID() const {
  return impl_->packageConfigurationUIDSet;
}
std::string ApplicationDBOFilter::getPackageConfigurationUID() const {
  return impl_->packageConfigurationUID;
}
bool ApplicationDBOFilter::hasEnabled() const { return impl_->enabledSet; }
bool ApplicationDBOFilter::getEnabled() const { return impl_->enabled; }
bool ApplicationDBOFilter::hasMinVersion() const { return impl_->minVersionSet; }
std::string ApplicationDBOFilter::getMinVersion() const { return impl_->minVersion; }
bool ApplicationDBOFilter::hasTagValues() const { return !impl_->tagValues.empty(); }
ApplicationDBOFilter::TagValues ApplicationDBOFilter::getTagValues() const {
  return impl_->tagValues;
}

}  // namespace Registry
}  // namespace Xib
