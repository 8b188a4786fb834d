// Checks of one setting value against what the descriptor declares for its setting, one
// class per value type. Each validator copies what it needs from the setting's metadata when
// it is made (the enumeration validator keeps a share of the metadata itself) and appends
// exactly one result per value to the caller's vector; a failing value never throws.
//
// Constraint texts that do not convert (the empty text included) leave the constraint unset.
// Validators keep no shared state: one object is used by one thread at a time, different
// objects are independent.
#pragma once

#include "xib/Controller/SettingMeta.h"
#include "xib/Controller/Validation/SettingValidationResult.h"
#include "xib/xib_export.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {
namespace Validation {

class XIB_EXPORT SettingElementValidator {
 public:
  explicit SettingElementValidator(const SettingMeta& meta);
  SettingElementValidator(const SettingElementValidator&) = delete;
  SettingElementValidator& operator=(const SettingElementValidator&) = delete;

  // Appends one result for `value`.
  virtual void validate(const std::string& value,
                        std::vector<SettingValidationResult>& results) const = 0;
  virtual ~SettingElementValidator();

 protected:
  SettingValidationResult success() const;
  SettingValidationResult failure(std::int32_t code, const std::string& message) const;

  const std::string settingId_;
};

// Any type text not listed below: every value passes.
class XIB_EXPORT NullSettingElementValidator : public SettingElementValidator {
 public:
  explicit NullSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~NullSettingElementValidator() override;
};

// "true" or "false" exactly; no optional shortcut (an empty value fails).
class XIB_EXPORT BooleanSettingElementValidator : public SettingElementValidator {
 public:
  explicit BooleanSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~BooleanSettingElementValidator() override;
};

// A domain name by the host-name label rules.
class XIB_EXPORT DomainSettingElementValidator : public SettingElementValidator {
 public:
  explicit DomainSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~DomainSettingElementValidator() override;

 private:
  const bool optional_;
};

class XIB_EXPORT EmailSettingElementValidator : public SettingElementValidator {
 public:
  explicit EmailSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~EmailSettingElementValidator() override;

 private:
  const bool optional_;
};

// A host name or an IPv4/IPv6 address literal.
class XIB_EXPORT HostnameSettingElementValidator : public SettingElementValidator {
 public:
  explicit HostnameSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~HostnameSettingElementValidator() override;

 private:
  const bool optional_;
};

class XIB_EXPORT DateSettingElementValidator : public SettingElementValidator {
 public:
  explicit DateSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~DateSettingElementValidator() override;

  const boost::optional<boost::gregorian::date>& maximum() const { return max_; }
  const boost::optional<boost::gregorian::date>& minimum() const { return min_; }

 private:
  const boost::optional<boost::gregorian::date> max_;
  const boost::optional<boost::gregorian::date> min_;
  const bool optional_;
};

// A maximum below one second never rejects a value; the minimum always applies.
class XIB_EXPORT TimeSettingElementValidator : public SettingElementValidator {
 public:
  explicit TimeSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~TimeSettingElementValidator() override;

  const boost::optional<boost::posix_time::time_duration>& maximum() const { return max_; }
  const boost::optional<boost::posix_time::time_duration>& minimum() const { return min_; }

 private:
  const boost::optional<boost::posix_time::time_duration> max_;
  const boost::optional<boost::posix_time::time_duration> min_;
  const bool optional_;
};

// "string" and "password": length in UTF-16 code units (bytes when the value is not UTF-8),
// then the whole value against the Perl-syntax pattern.
class XIB_EXPORT StringSettingElementValidator : public SettingElementValidator {
 public:
  explicit StringSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~StringSettingElementValidator() override;

  const boost::optional<std::uint32_t>& minimumLength() const { return minLength_; }
  const boost::optional<std::uint32_t>& maximumLength() const { return maxLength_; }
  const std::string& pattern() const { return pattern_; }

 private:
  const boost::optional<std::uint32_t> minLength_;
  const boost::optional<std::uint32_t> maxLength_;
  const std::string pattern_;
  const bool optional_;
  const std::string errorMessage_;
};

// One of the ids of the setting's choices, compared byte for byte.
class XIB_EXPORT EnumSettingElementValidator : public SettingElementValidator {
 public:
  explicit EnumSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~EnumSettingElementValidator() override;

 private:
  const SettingMeta meta_;
};

// "integer" (int32_t) and "float" (float): strict decimal conversion, then the bounds.
template <typename T>
class XIB_EXPORT NumericSettingElementValidator : public SettingElementValidator {
 public:
  explicit NumericSettingElementValidator(const SettingMeta& meta);
  void validate(const std::string& value,
                std::vector<SettingValidationResult>& results) const override;
  ~NumericSettingElementValidator() override;

  const boost::optional<T>& maximum() const { return max_; }
  const boost::optional<T>& minimum() const { return min_; }

 private:
  const boost::optional<T> max_;
  const boost::optional<T> min_;
  const bool optional_;
};

extern template class XIB_EXPORT NumericSettingElementValidator<std::int32_t>;
extern template class XIB_EXPORT NumericSettingElementValidator<float>;

// The validator the type text selects (exact, case-sensitive comparison); unknown texts give
// the null validator.
XIB_EXPORT std::shared_ptr<SettingElementValidator> createElementValidator(const SettingMeta& meta,
                                                                           const std::string& type);

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
