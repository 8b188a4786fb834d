/*
 * Collects the optional UID and series criteria for a query of stored package configurations, each
 * with a flag that tells whether it was set.
 */
#include "xib/Registry/PackageConfigurationDBOFilter.h"

namespace Xib {
namespace Registry {

// The flags are needed because the defaults are possible values too: series 0 with seriesSet true
// is a criterion, without it there is none.
struct PackageConfigurationDBOFilter::Impl {
  std::string uid;
  bool uidSet = false;
  std::int32_t series = 0;
  bool seriesSet = false;
};

PackageConfigurationDBOFilter::PackageConfigurationDBOFilter() : impl_(std::make_shared<Impl>()) {}
// Copies share one record, so a criterion set through a copy also applies to the original.
PackageConfigurationDBOFilter::PackageConfigurationDBOFilter(
    const PackageConfigurationDBOFilter& other) = default;
PackageConfigurationDBOFilter& PackageConfigurationDBOFilter::operator=(
    const PackageConfigurationDBOFilter& other) = default;
PackageConfigurationDBOFilter::~PackageConfigurationDBOFilter() = default;

PackageConfigurationDBOFilter& PackageConfigurationDBOFilter::UID(const std::string& uid) {
  impl_->uid = uid;
  impl_->uidSet = true;
  return *this;
}

PackageConfigurationDBOFilter& PackageConfigurationDBOFilter::series(std::int32_t seriesID) {
  impl_->series = seriesID;
  impl_->seriesSet = true;
  return *this;
}

bool PackageConfigurationDBOFilter::hasUID() const { return impl_->uidSet; }
std::string PackageConfigurationDBOFilter::getUID() const { return impl_->uid; }
bool PackageConfigurationDBOFilter::hasSeries() const { return impl_->seriesSet; }
std::int32_t PackageConfigurationDBOFilter::getSeries() const { return impl_->series; }

}  // namespace Registry
}  // namespace Xib
