// Validation of the values of one setting against its metadata, reported as result records.
//
// Pure computation: no registry, file or network, no state kept between calls, safe on any
// thread. Value failures are results, never exceptions.
#pragma once

#include "xib/Controller/SettingMeta.h"
#include "xib/Controller/Validation/SettingValidationResult.h"
#include "xib/xib_export.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {
class Setting;
namespace Validation {

// Result codes (the names are part of the interface, misspellings included; there is no 1020).
inline constexpr std::int32_t RC_OK = 0;
inline constexpr std::int32_t RC_SETTING_VERIFICATION_FAILED = 1001;
inline constexpr std::int32_t RC_SETTING_INVLAID_NUMERIC = 1002;
inline constexpr std::int32_t RC_SETTING_INVALID_HOSTNAME = 1003;
inline constexpr std::int32_t RC_SETTING_INVALID_DOMAIN = 1004;
inline constexpr std::int32_t RC_SETTING_INVALID_EMAIL = 1005;
inline constexpr std::int32_t RC_SETTING_INVALID_ENUM_VALUE = 1006;
inline constexpr std::int32_t RC_SETTING_INVALID_BOOLEAN = 1007;
inline constexpr std::int32_t RC_SETTING_PATTERN_MISMATCH = 1008;
inline constexpr std::int32_t RC_SETTING_MIN_LENGTH_MISMATCH = 1009;
inline constexpr std::int32_t RC_SETTING_MAX_LENGTH_MISMATCH = 1010;
inline constexpr std::int32_t RC_SETTING_MIN_VALUE_MISMATCH = 1011;
inline constexpr std::int32_t RC_SETTING_MAX_VALUE_MISMATCH = 1012;
inline constexpr std::int32_t RC_SETTING_INVALID_IP = 1013;
inline constexpr std::int32_t RC_SETTING_MANDATORY_VALUE_NOT_SPECIFIED = 1014;
inline constexpr std::int32_t RC_SETTING_INVLAID_INTEGER = 1015;
inline constexpr std::int32_t RC_SETTING_INVLAID_FLOAT = 1016;
inline constexpr std::int32_t RC_SETTING_LIST_TOO_MANY_VALUES = 1017;
inline constexpr std::int32_t RC_SETTING_LIST_NOT_ENOUGH_VALUES = 1018;
inline constexpr std::int32_t RC_SETTING_UNIQUE_VALIDATION_FAILED = 1019;
inline constexpr std::int32_t RC_SETTING_INVALID_DATE = 1021;
inline constexpr std::int32_t RC_SETTING_INVALID_TIME = 1022;

// A calendar date: the text up to a zone suffix ("Z", "z", "+" or "-" at position 10 or
// later) read as year, month and day. None when it does not parse.
XIB_EXPORT boost::optional<boost::gregorian::date> parseDate(const std::string& text);
// A time as H:MM:SS with optional fractional seconds, after cutting at the first "Z", "z",
// "+" or "-". None when it does not parse (hours beyond 32 bits included).
XIB_EXPORT boost::optional<boost::posix_time::time_duration> parseTime(const std::string& text);

// A descriptor limit as an unsigned 32-bit number: the whole text a decimal number, "+"
// allowed; none for anything else, negative and out-of-range numbers included.
XIB_EXPORT boost::optional<std::uint32_t> parseLimit(const std::string& text);

class XIB_EXPORT SettingMetaValidator {
 public:
  // The form over a setting: its metadata and its values, as the call below.
  static bool validate(const Setting& setting, std::vector<SettingValidationResult>& results);
  // Validates `values` (the setting's values in order) against `meta`: the list rules, then
  // each value with the validator of the metadata's type. Appends to `results` (never
  // clears it) and returns true when every result this call appended is successful.
  static bool validate(const SettingMeta& meta, const std::vector<std::string>& values,
                       std::vector<SettingValidationResult>& results);
};

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
