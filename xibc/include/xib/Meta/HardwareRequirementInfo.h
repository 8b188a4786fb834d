// The hardware view of a requirement: one "hardware" element with its minimal and recommended
// configurations. Copies share the implementation.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>

namespace Xib {
namespace Meta {
namespace Hardware {

// CPU and memory of one configuration: a shared handle over an immutable record.
class XIB_EXPORT Configuration {
 public:
  class ConfigurationImp;

  // Takes ownership of `imp`, which must come from new.
  explicit Configuration(ConfigurationImp& imp);
  Configuration(const Configuration& other);
  Configuration& operator=(const Configuration& other);
  ~Configuration();

  // The leading integer of the element's text as an unsigned 32-bit value (a negative text
  // wraps, a larger one is held at the maximum); empty without the element.
  const boost::optional<uint32_t>& cpu() const;
  const boost::optional<uint32_t>& ram() const;

 private:
  std::shared_ptr<ConfigurationImp> imp_;
};

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  const boost::optional<Configuration>& minimal() const;
  const boost::optional<Configuration>& recommended() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Hardware
}  // namespace Meta
}  // namespace Xib
