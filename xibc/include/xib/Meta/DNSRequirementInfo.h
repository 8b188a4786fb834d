// The DNS view of a requirement: one "record" element of the DNS namespace (an address, name
// server, mail exchanger, alias, text or service record), with values given literally or by the
// name of a package setting. Every value is read when the requirement is made; copies share the
// implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Meta {
namespace DNS {

// A text given literally, by a setting's name ("value-of-setting"), both, or neither. A shared
// handle over an immutable record.
class XIB_EXPORT SettingOrString {
 public:
  class SettingOrStringImp;

  // Neither form.
  SettingOrString();
  // Takes ownership of `imp`, which must come from new.
  explicit SettingOrString(SettingOrStringImp& imp);
  SettingOrString(const SettingOrString& other);
  SettingOrString& operator=(const SettingOrString& other);
  ~SettingOrString();

  const boost::optional<std::string>& settingName() const;
  // The element's text without blanks, tabs, line feeds and carriage returns at either end;
  // empty when nothing is left.
  const boost::optional<std::string>& value() const;

 private:
  std::shared_ptr<SettingOrStringImp> imp_;
};

// A number given literally, by a setting's name, both, or neither.
class XIB_EXPORT SettingOrUnsigned {
 public:
  class SettingOrUnsignedImp;

  // Neither form.
  SettingOrUnsigned();
  // Takes ownership of `imp`, which must come from new.
  explicit SettingOrUnsigned(SettingOrUnsignedImp& imp);
  SettingOrUnsigned(const SettingOrUnsigned& other);
  SettingOrUnsigned& operator=(const SettingOrUnsigned& other);
  ~SettingOrUnsigned();

  const boost::optional<std::string>& settingName() const;
  // The leading integer of the element's text ("10abc" gives 10, "abc" 0) as an unsigned 32-bit
  // value (a negative text wraps, a larger one is held at the maximum); empty for an empty text.
  const boost::optional<uint32_t>& value() const;

 private:
  std::shared_ptr<SettingOrUnsignedImp> imp_;
};

// The owner name or target of a record relative to the application's domain: exactly one of an
// external name, a prefix, the current domain or a wildcard.
class XIB_EXPORT Address {
 public:
  class AddressImp;

  // Takes ownership of `imp`, which must come from new.
  explicit Address(AddressImp& imp);
  Address(const Address& other);
  Address& operator=(const Address& other);
  ~Address();

  const SettingOrString& external() const;
  const SettingOrString& prefix() const;
  bool current() const;
  bool wildcard() const;

 private:
  std::shared_ptr<AddressImp> imp_;
};

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // The record children "ns", "mx", "cname", "a", "txt" and "srv".
  enum record_type {
    RECORDTYPE_NS = 0,
    RECORDTYPE_MX = 1,
    RECORDTYPE_CNAME = 2,
    RECORDTYPE_A = 3,
    RECORDTYPE_TXT = 4,
    RECORDTYPE_SRV = 5
  };

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // The type of the last record child.
  record_type type() const;
  const boost::optional<Address>& src() const;
  const boost::optional<Address>& dst() const;
  const SettingOrString& ip() const;
  const SettingOrString& text() const;
  const SettingOrUnsigned& priority() const;
  const SettingOrUnsigned& weight() const;
  const SettingOrUnsigned& port() const;
  const boost::optional<std::string>& service() const;
  const boost::optional<std::string>& protocol() const;
  // A "substitute" element of the DNS namespace stands in the last record child.
  bool subst() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace DNS
}  // namespace Meta
}  // namespace Xib
