/*
 * Turns the registry configuration into the parameters of a database connection and creates the
 * registry's database objects on them. The constructor filters and checks the configuration once
 * and keeps the result as a context; each creation method then passes that context to the object
 * it makes. The filter is also available by itself, so that code without a factory can connect
 * with the same settings.
 */
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"

#include "DBOMakers.h"
#include "xib/Registry/DBAccess/SequenceGeneratorImp.h"
#include "xib/Registry/DBAccess/SettingsDuplicateFinderImp.h"
#include "xib/Util/Exception.h"

#include <string>

namespace Xib {
namespace Registry {

DBOAbstractFactory::~DBOAbstractFactory() = default;

namespace DBAccess {

namespace {

// Copied when given with a value; in this order.
const char* const kConnectionKeys[] = {"DriverLibrary", "Driver",   "DSN",      "Host",    "Port",
                                       "UserName",      "Password", "Database", "LogLevel"};
// Set by connectionParameters itself; a value in the configuration is not looked at.
const char kAutoCommit[] = "AutoCommit";
const char kIdentityTemplate[] = "IdentitySequenceNameTemplate";
const char kDefaultIdentityTemplate[] = "%t_%c_seq";
// Seconds a registry connection waits for the server (connecting, reading, writing) before the
// call fails as a lost connection: a frozen server must not block its callers for ever.
const char kTimeout[] = "Timeout";
// Has five digits, which is why checkedTimeout can limit the text to five characters before
// converting it.
constexpr unsigned long kMaxTimeout = 86400;

// Accepts plain decimal digits without sign, blank or leading zero, so "0" and "030" are refused.
// The length and digit checks come before std::stoul, which therefore can neither overflow nor
// meet text it cannot convert: "86400" passes, "86401" fails the comparison, and "100000" fails on
// its length already.
std::string checkedTimeout(const std::string& text) {
  bool valid = !text.empty() && text.size() <= 5 && text.front() != '0';
  for (char c : text) valid = valid && c >= '0' && c <= '9';
  if (!valid || std::stoul(text) > kMaxTimeout) {
    XIB_THROW(
        "The registry database setting \"Timeout\" must be a whole number of seconds "
        "from 1 to 86400.");
  }
  return text;
}

}  // namespace

struct RdbmsDBOFactory::Impl {
  explicit Impl(const Parameters& connection) : context(connection) {}
  RdbmsContext context;
};

// Works as a list of what may pass: a configuration key not named here is dropped without an
// error. Throws when the timeout is malformed.
RdbmsDBOFactory::Parameters RdbmsDBOFactory::connectionParameters(const Parameters& configuration) {
  Parameters connection;
  for (const char* key : kConnectionKeys) {
    const auto found = configuration.find(key);
    if (found != configuration.end() && !found->second.empty()) connection[key] = found->second;
  }
  // The registry commits its own transactions; a configured "ConnStr" could change what the
  // built connection string says, and is never passed on.
  connection[kAutoCommit] = "OFF";
  // Without one, the sessions apply their default (Sessions.cpp).
  const auto timeout = configuration.find(kTimeout);
  // An empty timeout counts as not given, so it is not an error.
  if (timeout != configuration.end() && !timeout->second.empty()) {
    connection[kTimeout] = checkedTimeout(timeout->second);
  }
  // Differs from the keys above in that an empty value is kept: the default applies only when the
  // key is absent.
  const auto identity = configuration.find(kIdentityTemplate);
  connection[kIdentityTemplate] =
      identity != configuration.end() ? identity->second : kDefaultIdentityTemplate;
  return connection;
}

// A malformed timeout throws here, before any context exists, and not at the first use of the
// database.
RdbmsDBOFactory::RdbmsDBOFactory(const Parameters& configuration)
    : impl_(std::make_shared<Impl>(connectionParameters(configuration))) {}

RdbmsDBOFactory::~RdbmsDBOFactory() = default;

// The reference points into the factory's state; a caller that may outlive the factory should keep
// a copy of the context, which shares the descriptor.
const RdbmsContext& RdbmsDBOFactory::getContext() const { return impl_->context; }

// Each object gets its own copy of the factory's context.
std::shared_ptr<PackageDBO> RdbmsDBOFactory::newPackageDBO() const {
  return makePackageDBO(impl_->context);
}
std::shared_ptr<PackageServiceDBO> RdbmsDBOFactory::newPackageServiceDBO() const {
  return makePackageServiceDBO(impl_->context);
}
std::shared_ptr<PackageConfigurationDBO> RdbmsDBOFactory::newPackageConfigurationDBO() const {
  return makePackageConfigurationDBO(impl_->context);
}
std::shared_ptr<ApplicationDBO> RdbmsDBOFactory::newApplicationDBO() const {
  return makeApplicationDBO(impl_->context);
}
std::shared_ptr<ResourceDBO> RdbmsDBOFactory::newResourceDBO() const {
  return makeResourceDBO(impl_->context);
}
std::shared_ptr<ResourceRequirementDBO> RdbmsDBOFactory::newResourceRequirementDBO() const {
  return makeResourceRequirementDBO(impl_->context);
}
std::shared_ptr<ResourceLinkDBO> RdbmsDBOFactory::newResourceLinkDBO() const {
  return makeResourceLinkDBO(impl_->context);
}
std::shared_ptr<ApplicationBackupDBO> RdbmsDBOFactory::newApplicationBackupDBO() const {
  return makeApplicationBackupDBO(impl_->context);
}
std::shared_ptr<ResourceBackupDBO> RdbmsDBOFactory::newResourceBackupDBO() const {
  return makeResourceBackupDBO(impl_->context);
}
std::shared_ptr<ResourceRequirementBackupDBO> RdbmsDBOFactory::newResourceRequirementBackupDBO()
    const {
  return makeResourceRequirementBackupDBO(impl_->context);
}
// This class and the duplicate finder are constructed directly from their own headers; the other
// objects come from the maker functions.
std::shared_ptr<SequenceGenerator> RdbmsDBOFactory::newSequenceGenerator() const {
  return std::make_shared<SequenceGeneratorImp>(impl_->context);
}
std::shared_ptr<SettingsDuplicateFinder> RdbmsDBOFactory::newSettingsDuplicateFinder() const {
  return std::make_shared<SettingsDuplicateFinderImp>(impl_->context);
}
std::shared_ptr<ResourceUsageReportDBO> RdbmsDBOFactory::newResourceUsageReportDBO() const {
  return makeResourceUsageReportDBO(impl_->context);
}
std::shared_ptr<ResourceUsageCounterDBO> RdbmsDBOFactory::newResourceUsageCounterDBO() const {
  return makeResourceUsageCounterDBO(impl_->context);
}
std::shared_ptr<ResourceLogDBO> RdbmsDBOFactory::newResourceLogDBO() const {
  return makeResourceLogDBO(impl_->context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
