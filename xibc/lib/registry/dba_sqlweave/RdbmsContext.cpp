/*
 * Keeps the connection parameters of a registry database as one storage descriptor and hands out
 * sessions for it.
 */
#include "xib/Registry/DBAccess/RdbmsContext.h"

#include "registry/dba_sqlweave/RegistrySessions.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

// Immutable once built, since the context holds it as const; copies of a context share it through
// the shared pointer, so copying one does not copy the parameters.
struct RdbmsContext::Impl {
  explicit Impl(const std::map<std::string, std::string>& parameters) : descriptor(parameters) {}
  Controller::Registry::StorageDescriptor descriptor;
};

RdbmsContext::RdbmsContext(const std::map<std::string, std::string>& parameters)
    : impl_(std::make_shared<const Impl>(parameters)) {}
RdbmsContext::RdbmsContext(const RdbmsContext& other) = default;
RdbmsContext& RdbmsContext::operator=(const RdbmsContext& other) = default;
RdbmsContext::~RdbmsContext() = default;

Controller::RdbmsSession RdbmsContext::getSession() const {
  return Controller::getRdbmsSession(impl_->descriptor);
}

// Unlike getSession, this asks for a new ordinary session at each call.
Controller::RdbmsSession RdbmsContext::newSession() const {
  return Controller::newOrdinaryRdbmsSession(impl_->descriptor);
}

const Controller::Registry::StorageDescriptor& RdbmsContext::getStorageDescriptor() const {
  return impl_->descriptor;
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
