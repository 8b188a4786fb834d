// The kinds of hosting resources: their fixed types, absent descriptors and the licence's two
// stored values. Their script variables are in EnvironmentOperations.cpp.
#include "xib/Hosting/DNSRecord.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/Environment.h"
#include "xib/Hosting/License.h"
#include "xib/Hosting/Mailbox.h"
#include "xib/Hosting/OutgoingMail.h"
#include "xib/Hosting/ResourceTypes.h"

namespace Xib {
namespace Hosting {

// Defines all members of a kind that has no values of its own. Type and base type are the same
// string, and the descriptor is absent. The generated assignment copies nothing, so a kind that
// gains a field can no longer use this macro and needs its members written out, as License has.
#define XIB_TYPED_HOSTING_RESOURCE(Kind, TYPE)                                      \
  Kind::Kind() = default;                                                           \
  Kind::Kind(const Kind&) = default;                                                \
  Kind& Kind::operator=(const Kind&) { return *this; }                              \
  Kind::~Kind() = default;                                                          \
  std::string Kind::resourceType() const { return TYPE; }                           \
  std::string Kind::resourceBaseType() const { return TYPE; }                       \
  boost::optional<Provision::ResourceDescriptor> Kind::resourceDescriptor() const { \
    return boost::none;                                                             \
  }

// Here Kind is Environment, so Environment::resourceType() and Environment::resourceBaseType()
// both return ENVIRONMENT_RESOURCE_TYPE.
XIB_TYPED_HOSTING_RESOURCE(Environment, ENVIRONMENT_RESOURCE_TYPE)
XIB_TYPED_HOSTING_RESOURCE(Database, DATABASE_RESOURCE_TYPE)
XIB_TYPED_HOSTING_RESOURCE(DNSRecord, DNS_RECORD_RESOURCE_TYPE)
XIB_TYPED_HOSTING_RESOURCE(Mailbox, MAILBOX_RESOURCE_TYPE)
XIB_TYPED_HOSTING_RESOURCE(OutgoingMail, OUTGOING_MAIL_RESOURCE_TYPE)

#undef XIB_TYPED_HOSTING_RESOURCE

License::License() = default;
License::License(const License&) = default;
// Fields are copied by hand here, while the defaulted copy constructor picks them up by itself. A
// new field must be added to this list or assignment will lose it.
License& License::operator=(const License& other) {
  licenseType_ = other.licenseType_;
  licenseActivationData_ = other.licenseActivationData_;
  return *this;
}
License::~License() = default;

std::string License::resourceType() const { return LICENSE_RESOURCE_TYPE; }
std::string License::resourceBaseType() const { return LICENSE_RESOURCE_TYPE; }
boost::optional<Provision::ResourceDescriptor> License::resourceDescriptor() const {
  return boost::none;
}

std::string License::licenseType() const { return licenseType_; }
boost::optional<std::string> License::licenseActivationData() const {
  return licenseActivationData_;
}
void License::setLicenseType(const std::string& type) { licenseType_ = type; }
// Takes a plain string, so it cannot make the data absent again; an empty string is still a value.
void License::setLicenseActivationData(const std::string& data) { licenseActivationData_ = data; }

}  // namespace Hosting
}  // namespace Xib
