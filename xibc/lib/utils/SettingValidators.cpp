/*
 * Checks the text values of a setting against its metadata and reports the outcome as result
 * objects. SettingMetaValidator::validate picks one element validator by the type name, checks the
 * number of items of a multi-value setting, and then runs the validator over each value. An
 * element validator adds one result per value, either a success or the first failure it meets.
 * Limits arrive as text in the metadata and are parsed by the same helpers as the values; a limit
 * that cannot be parsed sets no bound.
 */
#include "utils/TextLength.h"
#include "xib/Controller/SettingChoice.h"
#include "xib/Controller/Validation/SettingElementValidator.h"
#include "xib/Controller/Validation/SettingMetaValidator.h"
#include "xib/Util/Exception.h"
#include "xib/Util/HostNameCheck.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>

namespace Xib {
namespace Controller {
namespace Validation {

using Util::utf16Length;

namespace {

const char* const kTrue = "true";
const char* const kFalse = "false";
// Characters a local part may hold besides ASCII letters and digits.
const char* const kLocalPartSpecials = "'+=*?&{}~^-_.";
// This limit and the two below count bytes, as they are compared with std::string::size().
constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxDomain = 256;
constexpr std::size_t kMaxLabel = 64;
// A date such as "2024-01-31" fills indexes 0 to 9, so a zone can start at 10 at the earliest.
// Searching from there keeps the hyphens inside the date from being taken for the sign of a zone
// offset.
constexpr std::size_t kDateZoneFrom = 10;

// Fixed ranges keep the answer independent of the locale, and bytes above 127 simply fail, where
// std::isalnum would be undefined for a negative char.
bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
std::string print(const T& value) {
  // The classic locale keeps the digit grouping of a global locale out of the messages: 1000 stays
  // "1000" and does not become "1,000".
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// A whole-text decimal number of the type; none for anything else. Non-finite floats are not
// numbers here: a NaN would slip past every bound.
template <typename T>
boost::optional<T> parseNumber(const std::string& text) {
  T value;
  // Fails without throwing on trailing text and on overflow: for std::int32_t both "12abc" and
  // "2147483648" give none.
  if (!boost::conversion::try_lexical_convert(text, value)) return boost::none;
  // The conversion accepts "nan" and "inf" for floating-point types, so they have to be sorted out
  // here.
  if (std::is_floating_point<T>::value && !std::isfinite(static_cast<double>(value))) {
    return boost::none;
  }
  return value;
}

// Runaway patterns end with an error instead of holding the request (ICU's steps are a few
// milliseconds each).
constexpr int32_t kPatternTimeLimit = 200;

// kInvalid is kept apart from kMismatch so that the caller can name the pattern instead of the
// value as the cause.
enum class PatternResult { kMatch, kMismatch, kInvalid };

// The whole value against the Perl-style pattern. An invalid pattern, or one that runs out of
// time or backtracking stack, is kInvalid.
PatternResult matchWhole(const std::string& pattern, const std::string& value) {
  UErrorCode status = U_ZERO_ERROR;
  // Both texts are read as UTF-8 in place; bytes that are not UTF-8 read as U+FFFD.
  std::unique_ptr<UText, UText* (*)(UText*)> patternText(
      utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status),
      &utext_close);
  std::unique_ptr<UText, UText* (*)(UText*)> valueText(
      utext_openUTF8(nullptr, value.data(), static_cast<int64_t>(value.size()), &status),
      &utext_close);
  // ICU calls do nothing once the status holds a failure, so one check covers both opens.
  if (U_FAILURE(status)) return PatternResult::kInvalid;
  UParseError where;
  // Declared after the two texts, so the expression is closed first, while the text it matches is
  // still open.
  std::unique_ptr<URegularExpression, void (*)(URegularExpression*)> expression(
      uregex_openUText(patternText.get(), 0, &where, &status), &uregex_close);
  if (U_FAILURE(status) || !expression) return PatternResult::kInvalid;
  // The limit has to be set before matching starts; running over it comes back as a failed status,
  // not as a mismatch.
  uregex_setTimeLimit(expression.get(), kPatternTimeLimit, &status);
  uregex_setUText(expression.get(), valueText.get(), &status);
  if (U_FAILURE(status)) return PatternResult::kInvalid;
  // A start of -1 matches the whole input region, so the pattern "ab" does not match the value
  // "abc".
  const UBool matched = uregex_matches(expression.get(), -1, &status);
  if (U_FAILURE(status)) return PatternResult::kInvalid;
  return matched ? PatternResult::kMatch : PatternResult::kMismatch;
}

// The domain part of an address; throws the library exception with the reason.
void checkEmailDomain(const std::string& domain) {
  if (domain.empty()) XIB_THROW("Domain name should not be empty");
  if (domain.size() > kMaxDomain) {
    XIB_THROW("Domain name should not be longer than 256 characters");
  }
  std::size_t labels = 0;
  std::string::size_type start = 0;
  // Each round cuts out the label between start and the next dot: "mail.example.org" has dots at 4
  // and 12 and gives three labels. The last label has no dot after it and ends the loop.
  for (;;) {
    std::string::size_type dot = domain.find('.', start);
    const std::string label =
        domain.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    ++labels;
    // Catches a leading dot, two dots in a row and a trailing dot. For "example.org." the last
    // round starts at 12, the size of the text, where substr gives an empty string rather than
    // throwing.
    if (label.empty()) XIB_THROW("Empty label in domain name");
    if (label.size() > kMaxLabel) {
      XIB_THROW(label + " label size is longer than 64 characters");
    }
    for (char c : label) {
      // Non-ASCII names have to come in their ASCII form, and the underscore, which host names may
      // hold, is refused here. A second '@' in the address also ends up here, because the address
      // is split at the first one.
      if (!isAsciiAlnum(c) && c != '-') {
        XIB_THROW(std::string("Incorrect character in domain name:'") + c + "'");
      }
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // A single label, as in "user@localhost", is not enough.
  if (labels < 2) XIB_THROW("email cannot be in TLD");
}

// The first failure of the local part, or "" when it passes.
std::string localPartProblem(const std::string& local) {
  // This check has to come first: front() and back() below are undefined for an empty string.
  if (local.empty()) return "Local part should not be empty";
  if (local.size() > kMaxLocalPart) return "Local part should not be longer than 64 characters";
  if (local.front() == '.') return "Local part should not start with dot";
  if (local.back() == '.') return "Local part should not end with dot";
  const std::string specials = kLocalPartSpecials;
  for (std::size_t i = 0; i < local.size(); ++i) {
    const char c = local[i];
    if (!isAsciiAlnum(c) && specials.find(c) == std::string::npos) {
      return std::string("Invalid character in localpart: ") + c;
    }
    // The dot is among the allowed specials, so a repeated one needs its own test: "a..b" is
    // refused at index 2, where the character before is a dot too.
    if (c == '.' && i > 0 && local[i - 1] == '.') {
      return "Local part can't have a dot (.) appeared two or more times consecutively";
    }
  }
  return std::string();
}

}  // namespace

// ---- conversions ----

boost::optional<std::uint32_t> parseLimit(const std::string& text) {
  // A limit is a count: a negative text would wrap to a huge number, so it sets none.
  std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
  // No digits are left: the text is empty or a lone "+".
  if (start == text.size()) return boost::none;
  std::uint64_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!isDigit(text[i])) return boost::none;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Tested after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot wrap. "4294967295" is accepted; "4294967296" gives none.
    if (value > std::numeric_limits<std::uint32_t>::max()) return boost::none;
  }
  return static_cast<std::uint32_t>(value);
}

boost::optional<boost::gregorian::date> parseDate(const std::string& text) {
  // Finds where a zone suffix begins: for "2024-01-31+02:00" that is index 10, leaving
  // "2024-01-31". The zone is dropped and does not shift the date. Texts of ten characters or
  // fewer are used whole.
  const std::string::size_type zone =
      text.size() > kDateZoneFrom ? text.find_first_of("Zz+-", kDateZoneFrom) : std::string::npos;
  const std::string date = text.substr(0, zone);
  try {
    // Throws for malformed text and for days that do not exist, such as 30 February; the handler
    // below turns both into none.
    boost::gregorian::date parsed = boost::gregorian::from_simple_string(date);
    // Special values such as not-a-date or infinity are no calendar days and could not be compared
    // sensibly with the bounds.
    if (parsed.is_special()) return boost::none;
    return parsed;
  } catch (const std::exception&) {
    return boost::none;
  }
}

// Read by hand rather than by the stream operator, which also takes "10:00" or "" and lets
// large hours wrap around.
boost::optional<boost::posix_time::time_duration> parseTime(const std::string& text) {
  // The zone is cut off and not applied: "10:15:30+02:00" is read as "10:15:30". A leading minus
  // leaves an empty text, which fails below for want of an hour digit, so negative durations are
  // refused.
  const std::string time = text.substr(0, text.find_first_of("Zz+-"));
  std::size_t pos = 0;
  std::uint64_t hours = 0;
  while (pos < time.size() && isDigit(time[pos])) {
    hours = hours * 10 + static_cast<std::uint64_t>(time[pos] - '0');
    // Keeps the total below within 64 bits: 2147483647 hours are about 7.7e18 microseconds, under
    // the limit of about 9.2e18. Hours beyond 23 are accepted, as the result is a duration.
    if (hours > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return boost::none;
    }
    ++pos;
  }
  if (pos == 0) return boost::none;
  // Reads a colon and two digits at pos and moves pos past them, leaving it alone on failure. In
  // "10:15:30" the first call starts at 2, yields 15 and leaves pos at 5; the second yields 30 and
  // leaves it at 8.
  auto twoDigits = [&time, &pos](std::int64_t& out) {
    if (pos >= time.size() || time[pos] != ':') return false;
    if (pos + 2 >= time.size() || !isDigit(time[pos + 1]) || !isDigit(time[pos + 2])) {
      return false;
    }
    out = (time[pos + 1] - '0') * 10 + (time[pos + 2] - '0');
    pos += 3;
    return true;
  };
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
  // The order matters, since both calls advance the same pos; minutes and seconds are both
  // required.
  if (!twoDigits(minutes) || !twoDigits(seconds)) return boost::none;
  std::int64_t micros = 0;
  if (pos < time.size()) {
    // Only a fraction may follow the seconds, and its dot needs at least one digit: "10:15:30." is
    // refused.
    if (time[pos] != '.' || pos + 1 == time.size()) return boost::none;
    ++pos;
    int digits = 0;
    for (; pos < time.size(); ++pos) {
      if (!isDigit(time[pos])) return boost::none;
      // Digits beyond microseconds are dropped, as the stream form does.
      if (digits < 6) {
        micros = micros * 10 + (time[pos] - '0');
        ++digits;
      }
    }
    // Scales a short fraction up to microseconds: ".5" leaves micros at 5 after one digit, and
    // five more rounds make it 500000.
    for (; digits < 6; ++digits) micros *= 10;
  }
  // For "10:15:30.5" this is 36930 seconds, or 36930500000 microseconds.
  const std::int64_t total =
      ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000000 + micros;
  return boost::posix_time::microseconds(total);
}

// ---- base ----

SettingElementValidator::SettingElementValidator(const SettingMeta& meta) : settingId_(meta.id()) {}
SettingElementValidator::~SettingElementValidator() = default;

SettingValidationResult SettingElementValidator::success() const {
  return SettingValidationResult(settingId_);
}

SettingValidationResult SettingElementValidator::failure(std::int32_t code,
                                                         const std::string& message) const {
  return SettingValidationResult(settingId_, code, message);
}

// ---- null and boolean ----

NullSettingElementValidator::NullSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta) {}
NullSettingElementValidator::~NullSettingElementValidator() = default;
// Accepts every value. createElementValidator falls back to this validator for a type name it does
// not know.
void NullSettingElementValidator::validate(const std::string&,
                                           std::vector<SettingValidationResult>& results) const {
  results.push_back(success());
}

BooleanSettingElementValidator::BooleanSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta) {}
BooleanSettingElementValidator::~BooleanSettingElementValidator() = default;
void BooleanSettingElementValidator::validate(const std::string& value,
                                              std::vector<SettingValidationResult>& results) const {
  // The comparison is exact, so "True", "1" and the empty text fail. Whether the setting is
  // optional plays no part here.
  if (value == kTrue || value == kFalse) {
    results.push_back(success());
  } else {
    results.push_back(failure(RC_SETTING_INVALID_BOOLEAN, "Value must be 'true' or 'false'"));
  }
}

// ---- names ----

DomainSettingElementValidator::DomainSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta), optional_(meta.isOptional()) {}
DomainSettingElementValidator::~DomainSettingElementValidator() = default;
void DomainSettingElementValidator::validate(const std::string& value,
                                             std::vector<SettingValidationResult>& results) const {
  // Has to precede the name check, which refuses an empty name.
  if (optional_ && value.empty()) {
    results.push_back(success());
    return;
  }
  try {
    checkHostNameLabels(value);
  } catch (const std::exception& e) {
    results.push_back(failure(RC_SETTING_INVALID_DOMAIN,
                              "Value '" + value + "' is not valid domain name." + e.what()));
    return;
  }
  results.push_back(success());
}

HostnameSettingElementValidator::HostnameSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta), optional_(meta.isOptional()) {}
HostnameSettingElementValidator::~HostnameSettingElementValidator() = default;
void HostnameSettingElementValidator::validate(
    const std::string& value, std::vector<SettingValidationResult>& results) const {
  if (optional_ && value.empty()) {
    results.push_back(success());
    return;
  }
  try {
    checkHostName(value);
  } catch (const std::exception& e) {
    results.push_back(
        failure(RC_SETTING_INVALID_IP,
                "Value '" + value + "' is not valid hostname or IP address." + e.what()));
    return;
  }
  results.push_back(success());
}

EmailSettingElementValidator::EmailSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta), optional_(meta.isOptional()) {}
EmailSettingElementValidator::~EmailSettingElementValidator() = default;
void EmailSettingElementValidator::validate(const std::string& value,
                                            std::vector<SettingValidationResult>& results) const {
  if (optional_ && value.empty()) {
    results.push_back(success());
    return;
  }
  try {
    // Splits at the first '@': everything before it is the local part, everything after it the
    // domain.
    const std::string::size_type at = value.find('@');
    if (at == std::string::npos) {
      results.push_back(failure(RC_SETTING_INVALID_EMAIL, "No @ at address"));
      return;
    }
    const std::string problem = localPartProblem(value.substr(0, at));
    if (!problem.empty()) {
      results.push_back(failure(RC_SETTING_INVALID_EMAIL, problem));
      return;
    }
    checkEmailDomain(value.substr(at + 1));
  } catch (const std::exception& e) {
    // Domain problems arrive as exceptions and get this code, while a missing '@' or a bad local
    // part is reported above as RC_SETTING_INVALID_EMAIL.
    results.push_back(failure(RC_SETTING_VERIFICATION_FAILED, e.what()));
    return;
  }
  results.push_back(success());
}

// ---- dates and times ----

DateSettingElementValidator::DateSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta),
      max_(parseDate(meta.max())),
      min_(parseDate(meta.min())),
      optional_(meta.isOptional()) {}
DateSettingElementValidator::~DateSettingElementValidator() = default;
void DateSettingElementValidator::validate(const std::string& value,
                                           std::vector<SettingValidationResult>& results) const {
  if (optional_ && value.empty()) {
    results.push_back(success());
    return;
  }
  boost::optional<boost::gregorian::date> date = parseDate(value);
  // An unreadable date is reported before the bounds are looked at, since *date needs a value.
  // Both bounds are inclusive: a date equal to the minimum or maximum passes.
  if (!date) {
    results.push_back(
        failure(RC_SETTING_INVALID_DATE, "Invalid value '" + value + "' for date setting."));
  } else if (min_ && *date < *min_) {
    // The bound is printed in Boost's default form, such as 2024-Jan-31, not as the metadata
    // spells it.
    results.push_back(failure(RC_SETTING_MIN_VALUE_MISMATCH,
                              "Value could not be less then " + print(*min_) + "."));
  } else if (max_ && *date > *max_) {
    results.push_back(failure(RC_SETTING_MAX_VALUE_MISMATCH,
                              "Value could not be greater then " + print(*max_) + "."));
  } else {
    results.push_back(success());
  }
}

TimeSettingElementValidator::TimeSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta),
      max_(parseTime(meta.max())),
      min_(parseTime(meta.min())),
      optional_(meta.isOptional()) {}
TimeSettingElementValidator::~TimeSettingElementValidator() = default;
void TimeSettingElementValidator::validate(const std::string& value,
                                           std::vector<SettingValidationResult>& results) const {
  if (optional_ && value.empty()) {
    results.push_back(success());
    return;
  }
  boost::optional<boost::posix_time::time_duration> time = parseTime(value);
  // Both bounds are inclusive. The maximum counts only from one whole second up: "00:00:00" or
  // "00:00:00.5" divides down to 0 and sets no upper bound, while a minimum applies whatever its
  // size.
  if (!time) {
    results.push_back(
        failure(RC_SETTING_INVALID_TIME, "Invalid value '" + value + "' for time setting."));
  } else if (min_ && *time < *min_) {
    results.push_back(failure(RC_SETTING_MIN_VALUE_MISMATCH,
                              "Value could not be less then " + print(*min_) + "."));
  } else if (max_ && max_->total_microseconds() / 1000000 > 0 && *time > *max_) {
    results.push_back(failure(RC_SETTING_MAX_VALUE_MISMATCH,
                              "Value could not be greater then " + print(*max_) + "."));
  } else {
    results.push_back(success());
  }
}

// ---- strings ----

StringSettingElementValidator::StringSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta),
      minLength_(parseLimit(meta.min_length())),
      maxLength_(parseLimit(meta.max_length())),
      pattern_(meta.regex()),
      optional_(meta.isOptional()),
      errorMessage_(meta.error_message(std::string())) {}
StringSettingElementValidator::~StringSettingElementValidator() = default;
void StringSettingElementValidator::validate(const std::string& value,
                                             std::vector<SettingValidationResult>& results) const {
  // An empty optional value passes even when a minimum length or a pattern is set.
  if (optional_ && value.empty()) {
    results.push_back(success());
    return;
  }
  // size() would count bytes, so a character of several UTF-8 bytes would use up more than its
  // share of the limit.
  const std::size_t length = utf16Length(value);
  // The checks run from minimum length to maximum length to pattern and stop at the first failure,
  // so the pattern only runs on a value whose length is within the limits.
  if (minLength_ && length < *minLength_) {
    results.push_back(
        failure(RC_SETTING_MIN_LENGTH_MISMATCH,
                "Value must be at least " + print(*minLength_) + " characters long."));
    return;
  }
  if (maxLength_ && length > *maxLength_) {
    results.push_back(
        failure(RC_SETTING_MAX_LENGTH_MISMATCH,
                "Value must be no longer than " + print(*maxLength_) + " characters."));
    return;
  }
  // An empty pattern means that no pattern constraint is set.
  if (!pattern_.empty()) {
    const PatternResult result = matchWhole(pattern_, value);
    // Both kinds of pattern failure carry the same code; only the message tells a pattern that
    // could not be run from a value that does not match it.
    if (result == PatternResult::kInvalid) {
      results.push_back(
          failure(RC_SETTING_PATTERN_MISMATCH,
                  "Invalid regular expression constraint is declared for setting in application "
                  "metadata: " +
                      pattern_));
      return;
    }
    if (result == PatternResult::kMismatch) {
      // A message given in the metadata replaces the general text, which would show the raw
      // pattern.
      results.push_back(failure(RC_SETTING_PATTERN_MISMATCH,
                                !errorMessage_.empty()
                                    ? errorMessage_
                                    : "Value does not match regular expression: " + pattern_));
      return;
    }
  }
  results.push_back(success());
}

// ---- enumerations ----

EnumSettingElementValidator::EnumSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta), meta_(meta) {}
EnumSettingElementValidator::~EnumSettingElementValidator() = default;
void EnumSettingElementValidator::validate(const std::string& value,
                                           std::vector<SettingValidationResult>& results) const {
  if (meta_.isOptional() && value.empty()) {
    results.push_back(success());
    return;
  }
  for (const SettingChoice& choice : meta_.choices()) {
    // A value has to equal a choice's id exactly, including case. With no choices declared, only
    // an empty optional value can pass.
    if (choice.id() == value) {
      results.push_back(success());
      return;
    }
  }
  results.push_back(
      failure(RC_SETTING_INVALID_ENUM_VALUE,
              "Value '" + value + "' is not within the range of allowed values for enumeration."));
}

// ---- numbers ----

template <typename T>
NumericSettingElementValidator<T>::NumericSettingElementValidator(const SettingMeta& meta)
    : SettingElementValidator(meta),
      max_(parseNumber<T>(meta.max())),
      min_(parseNumber<T>(meta.min())),
      optional_(meta.isOptional()) {}

template <typename T>
NumericSettingElementValidator<T>::~NumericSettingElementValidator() = default;

template <typename T>
void NumericSettingElementValidator<T>::validate(
    const std::string& value, std::vector<SettingValidationResult>& results) const {
  if (optional_ && value.empty()) {
    results.push_back(success());
    return;
  }
  boost::optional<T> number = parseNumber<T>(value);
  // Both bounds are inclusive. They were parsed as T too, so a maximum of "3000000000" on an
  // std::int32_t setting does not convert and leaves the setting without an upper bound.
  if (!number) {
    results.push_back(
        failure(RC_SETTING_INVLAID_NUMERIC, "Invalid value '" + value + "' for numeric setting."));
  } else if (min_ && *number < *min_) {
    results.push_back(failure(RC_SETTING_MIN_VALUE_MISMATCH,
                              "Value could not be less then " + print(*min_) + "."));
  } else if (max_ && *number > *max_) {
    results.push_back(failure(RC_SETTING_MAX_VALUE_MISMATCH,
                              "Value could not be greater then " + print(*max_) + "."));
  } else {
    results.push_back(success());
  }
}

// The member templates are defined in this source file, so another number type needs its own
// instantiation here or its users will not link.
template class NumericSettingElementValidator<std::int32_t>;
template class NumericSettingElementValidator<float>;

// ---- selection and the setting as a whole ----

std::shared_ptr<SettingElementValidator> createElementValidator(const SettingMeta& meta,
                                                                const std::string& type) {
  // The type names are compared as exact strings. A new type needs a branch here; until it has
  // one, its values reach the fallback at the end and pass unchecked.
  if (type == SettingMeta::SETTING_VALUE_TYPE_BOOL) {
    return std::make_shared<BooleanSettingElementValidator>(meta);
  }
  // Passwords follow the same length and pattern rules as plain strings.
  if (type == SettingMeta::SETTING_VALUE_TYPE_STRING ||
      type == SettingMeta::SETTING_VALUE_TYPE_PASSWORD) {
    return std::make_shared<StringSettingElementValidator>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_INT) {
    return std::make_shared<NumericSettingElementValidator<std::int32_t>>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_FLOAT) {
    return std::make_shared<NumericSettingElementValidator<float>>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_EMAIL) {
    return std::make_shared<EmailSettingElementValidator>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_DOMAIN_NAME) {
    return std::make_shared<DomainSettingElementValidator>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_HOSTNAME) {
    return std::make_shared<HostnameSettingElementValidator>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_ENUM) {
    return std::make_shared<EnumSettingElementValidator>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_DATE) {
    return std::make_shared<DateSettingElementValidator>(meta);
  }
  if (type == SettingMeta::SETTING_VALUE_TYPE_TIME) {
    return std::make_shared<TimeSettingElementValidator>(meta);
  }
  return std::make_shared<NullSettingElementValidator>(meta);
}

bool SettingMetaValidator::validate(const SettingMeta& meta, const std::vector<std::string>& values,
                                    std::vector<SettingValidationResult>& results) {
  // Made once for all values, so the bounds in the metadata are parsed a single time.
  std::shared_ptr<SettingElementValidator> validator = createElementValidator(meta, meta.type());
  if (meta.isMultiValue()) {
    // An optional list may be empty even when a minimum item count is set, so this comes before
    // the limits. It still adds one success result for the setting.
    if (meta.isOptional() && values.empty()) {
      results.push_back(SettingValidationResult(meta.id()));
      return true;
    }
    const boost::optional<std::uint32_t> minItems = parseLimit(meta.min_items());
    const boost::optional<std::uint32_t> maxItems = parseLimit(meta.max_items());
    // A wrong item count ends the check: the caller gets this one failure and no results for the
    // individual values.
    if (minItems && values.size() < *minItems) {
      results.push_back(SettingValidationResult(meta.id(), RC_SETTING_LIST_NOT_ENOUGH_VALUES,
                                                "Not enough values for list setting."));
      return false;
    }
    if (maxItems && values.size() > *maxItems) {
      results.push_back(SettingValidationResult(meta.id(), RC_SETTING_LIST_TOO_MANY_VALUES,
                                                "Too many values for list setting."));
      return false;
    }
  }
  // Results are gathered separately because the caller's vector may already hold those of other
  // settings, and their failures must not affect the value returned here.
  std::vector<SettingValidationResult> own;
  own.reserve(values.size());
  // Goes on after a failure, so that every bad value of a list is reported. Without values nothing
  // is added and the answer is true.
  for (const std::string& value : values) validator->validate(value, own);
  bool ok = true;
  for (const SettingValidationResult& result : own) {
    if (!result.successful()) ok = false;
  }
  results.insert(results.end(), own.begin(), own.end());
  return ok;
}

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
