#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"

namespace Xib {
namespace Registry {

DBOAbstractFactory::~DBOAbstractFactory() = default;

namespace DBAccess {

namespace {

// Copied when given with a value; in this order.
const char* const kConnectionKeys[] = {"DriverLibrary", "Driver",   "DSN",      "Host",    "Port",
                                       "UserName",      "Password", "Database", "LogLevel"};
const char kAutoCommit[] = "AutoCommit";
const char kIdentityTemplate[] = "IdentitySequenceNameTemplate";
const char kDefaultIdentityTemplate[] = "%t_%c_seq";

}  // namespace

struct RdbmsDBOFactory::Impl {
  explicit Impl(const Parameters& connection) : context(connection) {}
  RdbmsContext context;
};

RdbmsDBOFactory::Parameters RdbmsDBOFactory::connectionParameters(const Parameters& configuration) {
  Parameters connection;
  for (const char* key : kConnectionKeys) {
    const auto found = configuration.find(key);
    if (found != configuration.end() && !found->second.empty()) connection[key] = found->second;
  }
  // The registry commits its own transactions; a configured "ConnStr" could change what the
  // built connection string says, and is never passed on.
  connection[kAutoCommit] = "OFF";
  const auto identity = configuration.find(kIdentityTemplate);
  connection[kIdentityTemplate] =
      identity != configuration.end() ? identity->second : kDefaultIdentityTemplate;
  return connection;
}

RdbmsDBOFactory::RdbmsDBOFactory(const Parameters& configuration)
    : impl_(std::make_shared<Impl>(connectionParameters(configuration))) {}

RdbmsDBOFactory::~RdbmsDBOFactory() = default;

const RdbmsContext& RdbmsDBOFactory::getContext() const { return impl_->context; }

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
