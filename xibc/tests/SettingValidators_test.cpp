/*
 * Checks values of application settings against the rules declared in a descriptor. metaOf writes
 * a small descriptor around one setting and has it parsed into a SettingMeta; run passes that and
 * a list of values to SettingMetaValidator and reduces the results to pairs of code and message.
 * Most tests are tables of attributes, a value and the expected pair, run by runTable. Lists,
 * custom messages and the parsed limits are tested directly, because they need several values,
 * child elements or the validators themselves. No state is kept between cases.
 */
#include "DescriptorTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/Validation/SettingElementValidator.h"
#include "xib/Controller/Validation/SettingMetaValidator.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Xib::Controller::MetadataHelper;
using Xib::Controller::SettingMeta;
using namespace Xib::Controller::Validation;
using metatest::findElement;
using metatest::versioned;

// The metadata of a setting "s" written with `attributes` and `children`.
SettingMeta metaOf(const std::string& attributes, const std::string& children = "") {
  // The attributes are pasted into the XML as they are, so a pattern with a quote, an ampersand or
  // a less-than sign would have to be escaped by the caller. The helper ends with this function
  // while the returned metadata lives on, so the metadata must not depend on it.
  MetadataHelper helper(versioned("1.2", "<service id=\"svc\"><settings><setting id=\"s\" " +
                                             attributes + ">" + children +
                                             "</setting></settings></service>"));
  return helper.createSettingMeta(findElement(helper, "setting", "s"), "svc", false);
}

using Outcome = std::pair<int, std::string>;

// The results are reduced to pairs because those can be compared and printed as a whole. The
// validator's return value goes to `returned` when the caller passes a pointer; null means it is
// of no interest.
std::vector<Outcome> run(const SettingMeta& meta, const std::vector<std::string>& values,
                         bool* returned = nullptr) {
  std::vector<SettingValidationResult> results;
  const bool ok = SettingMetaValidator::validate(meta, values, results);
  if (returned) *returned = ok;
  std::vector<Outcome> outcomes;
  for (const auto& r : results) {
    // Results carry the ID of the setting, not that of the service around it.
    EXPECT_EQ(r.getSettingID(), "s");
    outcomes.emplace_back(r.getResultCode(), r.getMessage());
  }
  return outcomes;
}

// Success is code 0 with an empty message; a success that carried a text would fail the
// comparison.
const Outcome kOk{0, ""};

// The value is an owned string, so rows may be filled from the c_str() of a temporary. A value
// built from a character pointer ends at its first NUL, which is why the test with an embedded NUL
// calls run directly.
struct Case {
  const char* attributes;
  std::string value;
  Outcome expected;
};

void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SettingMeta meta = metaOf(c.attributes);
    bool ok = false;
    std::vector<Outcome> outcomes = run(meta, {c.value}, &ok);
    // One value has to give exactly one result. ASSERT leaves the table at this row, since
    // indexing an empty list next would be undefined.
    ASSERT_EQ(outcomes.size(), 1u) << c.attributes << " / " << c.value;
    EXPECT_EQ(outcomes[0], c.expected) << c.attributes << " / [" << c.value << "]";
    // The return value must agree with the code: true for 0 and false for anything else.
    EXPECT_EQ(ok, c.expected.first == 0);
  }
}

TEST(SettingValidatorsTest, BooleanAndTypeSelection) {
  // The two words are compared exactly, without trimming or folding of case. Being optional does
  // not help an empty boolean, whereas the numbers, strings and dates below accept an empty value
  // when optional.
  runTable({
      {"type=\"boolean\"", "true", kOk},
      {"type=\"boolean\"", "false", kOk},
      {"type=\"boolean\"", "True", {1007, "Value must be 'true' or 'false'"}},
      {"type=\"boolean\" optional=\"true\"", "", {1007, "Value must be 'true' or 'false'"}},
      {"type=\"boolean\"", " true", {1007, "Value must be 'true' or 'false'"}},
      // Unknown or differently cased types accept anything.
      {"type=\"Integer\"", "abc", kOk},
      {"type=\"nonNegativeInteger\"", "-1", kOk},
      {"type=\"Boolean\"", "maybe", kOk},
  });
}

TEST(SettingValidatorsTest, Numbers) {
  // Integers are 32 bits wide: 3000000000 is above 2147483647 and is refused as not numeric, and a
  // maximum of 99999999999 counts as no maximum. Bounds are inclusive, as 1.5 against a minimum of
  // 1.5 shows. A float bound is printed with six significant digits, so 1234567 appears as
  // 1.23457e+06. 1e39 is beyond the largest float, about 3.4e38, and is refused before any bound
  // is looked at.
  runTable({
      {"type=\"integer\"", "5", kOk},
      {"type=\"integer\"", "+5", kOk},
      {"type=\"integer\"", "-2147483648", kOk},
      {"type=\"integer\"", "1.5", {1002, "Invalid value '1.5' for numeric setting."}},
      {"type=\"integer\"", "3000000000", {1002, "Invalid value '3000000000' for numeric setting."}},
      {"type=\"integer\"", " 5", {1002, "Invalid value ' 5' for numeric setting."}},
      {"type=\"integer\"", "", {1002, "Invalid value '' for numeric setting."}},
      {"type=\"integer\" optional=\"true\"", "", kOk},
      {"type=\"integer\" max=\"10\" min=\"\"", "11", {1012, "Value could not be greater then 10."}},
      {"type=\"integer\" max=\"10\" min=\"\"", "-2000000000", kOk},
      {"type=\"integer\" min=\"-5\" max=\"10\"", "-6", {1011, "Value could not be less then -5."}},
      // A bound that does not convert as the type is unset.
      {"type=\"integer\" min=\"1.5\"", "-100", kOk},
      {"type=\"integer\" max=\"99999999999\"", "2147483647", kOk},
      {"type=\"float\" min=\"1.5\"", "1.4", {1011, "Value could not be less then 1.5."}},
      {"type=\"float\" min=\"1.5\"", "1.5", kOk},
      {"type=\"float\" max=\"1234567\"",
       "2e6",
       {1012, "Value could not be greater then 1.23457e+06."}},
      {"type=\"float\" max=\"0.5\"", "0.75", {1012, "Value could not be greater then 0.5."}},
      {"type=\"float\"", "1e39", {1002, "Invalid value '1e39' for numeric setting."}},
      {"type=\"float\"", "abc", {1002, "Invalid value 'abc' for numeric setting."}},
      // Not-a-number would pass every bound.
      {"type=\"float\" min=\"0\" max=\"10\"",
       "nan",
       {1002, "Invalid value 'nan' for numeric setting."}},
      {"type=\"float\"", "inf", {1002, "Invalid value 'inf' for numeric setting."}},
  });
}

TEST(SettingValidatorsTest, Strings) {
  // An empty optional value passes before any other rule, even with a broken pattern. Otherwise
  // the length goes before the pattern: "abc" with a minimum of 5 and a digits-only pattern breaks
  // both rules and reports 1009. U+1F600 takes four bytes in UTF-8 but two UTF-16 units, so it is
  // too long for a maximum of 1 and long enough for a minimum of 2. A limit may have a plus sign
  // but no leading blank, and 4294967296 is 2 to the 32nd, one more than 32 bits can hold.
  runTable({
      {"type=\"string\"", "", kOk},
      {"type=\"string\" min-length=\"1\"", "", {1009, "Value must be at least 1 characters long."}},
      {"type=\"string\" min-length=\"1\" optional=\"true\"", "", kOk},
      {"type=\"string\" max-length=\"3\"",
       "abcd",
       {1010, "Value must be no longer than 3 characters."}},
      {"type=\"password\" max-length=\"3\"",
       "abcd",
       {1010, "Value must be no longer than 3 characters."}},
      {"type=\"string\" max-length=\"+3\"",
       "abcd",
       {1010, "Value must be no longer than 3 characters."}},
      // Length in UTF-16 units: é is one, U+1F600 two, invalid UTF-8 counts bytes.
      {"type=\"string\" max-length=\"1\"", "\xc3\xa9", kOk},
      {"type=\"string\" max-length=\"1\"",
       "\xf0\x9f\x98\x80",
       {1010, "Value must be no longer than 1 characters."}},
      {"type=\"string\" min-length=\"2\"", "\xf0\x9f\x98\x80", kOk},
      {"type=\"string\" max-length=\"1\"", "\xc3", kOk},
      {"type=\"string\" max-length=\"1\"",
       "\xff\xfe",
       {1010, "Value must be no longer than 1 characters."}},
      // Limits that are not counts are unset, negative ones and those past 32 bits included.
      {"type=\"string\" min-length=\"-1\"", "x", kOk},
      {"type=\"string\" min-length=\"4294967296\"", "x", kOk},
      {"type=\"string\" max-length=\"abc\"", "xxxxxxxx", kOk},
      {"type=\"string\" max-length=\" 3\"", "xxxxxxxx", kOk},
      {"type=\"string\" regex=\"[a-z]+\"", "abc", kOk},
      {"type=\"string\" regex=\"[a-z]+\"",
       "abc1",
       {1008, "Value does not match regular expression: [a-z]+"}},
      {"type=\"string\" regex=\"(ab\"",
       "ab",
       {1008,
        "Invalid regular expression constraint is declared for setting in application metadata: "
        "(ab"}},
      {"type=\"string\" regex=\"(ab\" optional=\"true\"", "", kOk},
      {"type=\"string\" min-length=\"5\" regex=\"[0-9]+\"",
       "abc",
       {1009, "Value must be at least 5 characters long."}},
  });
}

// Values come from users: long ones and runaway patterns end in a result, not a crash or a
// stuck request.
TEST(SettingValidatorsTest, HostilePatternsAndValues) {
  // The pattern is appended to this text, so the expected message below ends in the pattern
  // itself.
  const std::string invalid =
      "Invalid regular expression constraint is declared for setting in application metadata: ";
  // A long value that does match must still succeed, although the group is repeated 10000 times.
  EXPECT_EQ(run(metaOf("type=\"string\" regex=\"(a|b)*\""), {std::string(10000, 'a')}),
            std::vector<Outcome>{kOk});
  // Past the engine's backtracking stack the pattern is reported, not the process ended.
  std::vector<Outcome> huge =
      run(metaOf("type=\"string\" regex=\"(a|b)*c\""), {std::string(2000000, 'a')});
  ASSERT_EQ(huge.size(), 1u);
  // Just the code is compared. The value has no "c", so an ordinary mismatch would give 1008 as
  // well; what matters is that the call returns.
  EXPECT_EQ(huge[0].first, 1008);
  // A run of n letters can be split among the nested repeats in 2^(n-1) ways, and the "!" makes
  // them all fail. The matcher has to give up, and that is reported as an invalid constraint, not
  // as a mismatch.
  EXPECT_EQ(run(metaOf("type=\"string\" regex=\"(a+)+$\""), {std::string(5000, 'a') + "!"}),
            (std::vector<Outcome>{{1008, invalid + "(a+)+$"}}));
  // The explicit length keeps the NUL and the "c" in the value. Matching only up to the NUL would
  // see "ab" and accept it.
  EXPECT_EQ(run(metaOf("type=\"string\" regex=\"[a-z]+\""), {std::string("ab\0c", 4)}),
            (std::vector<Outcome>{{1008, "Value does not match regular expression: [a-z]+"}}));
  // Bytes that are not valid UTF-8 are no error in themselves; the pattern decides.
  EXPECT_EQ(run(metaOf("type=\"string\" regex=\".*\""), {"\xff\xfe"}), std::vector<Outcome>{kOk});
}

TEST(SettingValidatorsTest, CustomPatternMessage) {
  // The German message stands first in the document, yet the one without a language is reported:
  // selection goes by the missing xml:lang, not by position.
  SettingMeta meta = metaOf("type=\"string\" regex=\"[0-9]+\"",
                            "<error-message xml:lang=\"de\">Nur Ziffern</error-message>"
                            "<error-message>Digits only</error-message>");
  EXPECT_EQ(run(meta, {"x"}), (std::vector<Outcome>{{1008, "Digits only"}}));
  // With nothing but a localized message, the built-in wording with the pattern is used.
  SettingMeta localizedOnly = metaOf("type=\"string\" regex=\"[0-9]+\"",
                                     "<error-message xml:lang=\"de\">Nur Ziffern</error-message>");
  EXPECT_EQ(run(localizedOnly, {"x"}),
            (std::vector<Outcome>{{1008, "Value does not match regular expression: [0-9]+"}}));
}

TEST(SettingValidatorsTest, DatesAndTimes) {
  // A time zone suffix is accepted on dates and times. A date must exist in the calendar, so
  // February 30 is refused, and a time needs its seconds and no sign. Bounds are printed in
  // Boost's form and not as written: 2012-01-10 becomes 2012-Jan-10, and 08:30:00.5 becomes
  // 08:30:00.500000. A bound that is no date, such as "soon", sets nothing.
  runTable({
      {"type=\"date\"", "2012-01-05", kOk},
      {"type=\"date\"", "2012-01-05Z", kOk},
      {"type=\"date\"", "2012-01-05+02:00", kOk},
      {"type=\"date\"", "2012-02-30", {1021, "Invalid value '2012-02-30' for date setting."}},
      {"type=\"date\"", "", {1021, "Invalid value '' for date setting."}},
      {"type=\"date\"", "yesterday", {1021, "Invalid value 'yesterday' for date setting."}},
      {"type=\"date\" min=\"2012-01-10\"",
       "2012-01-05",
       {1011, "Value could not be less then 2012-Jan-10."}},
      {"type=\"date\" max=\"2012-01-10\"",
       "2013-01-01",
       {1012, "Value could not be greater then 2012-Jan-10."}},
      {"type=\"date\" max=\"soon\"", "2999-01-01", kOk},
      {"type=\"date\" optional=\"true\"", "", kOk},
      {"type=\"time\"", "10:00:00", kOk},
      {"type=\"time\"", "10:00:00+02:00", kOk},
      {"type=\"time\"", "10:00:00.25Z", kOk},
      {"type=\"time\"", "10:00", {1022, "Invalid value '10:00' for time setting."}},
      {"type=\"time\"", "-10:00:00", {1022, "Invalid value '-10:00:00' for time setting."}},
      {"type=\"time\"", "", {1022, "Invalid value '' for time setting."}},
      {"type=\"time\"",
       "99999999999:00:00",
       {1022, "Invalid value '99999999999:00:00' for time setting."}},
      {"type=\"time\" max=\"08:30:00\"",
       "08:30:01",
       {1012, "Value could not be greater then 08:30:00."}},
      {"type=\"time\" max=\"08:30:00.5\"",
       "08:30:01",
       {1012, "Value could not be greater then 08:30:00.500000."}},
      {"type=\"time\" min=\"08:30:00\"",
       "08:29:59",
       {1011, "Value could not be less then 08:30:00."}},
      // A maximum below one second never rejects.
      {"type=\"time\" max=\"00:00:00\"", "23:00:00", kOk},
      {"type=\"time\" max=\"00:00:00.9\"", "23:00:00", kOk},
      {"type=\"time\" optional=\"true\"", "", kOk},
  });
  // Digits past the microsecond are cut off, not rounded: .1234567 gives 123456, where rounding
  // would give 123457.
  EXPECT_EQ(parseTime("10:00:00.1234567"), boost::posix_time::time_duration(10, 0, 0, 123456));
  // Boost's Gregorian calendar begins with the year 1400, so an earlier year gives no date.
  EXPECT_FALSE(parseDate("1399-01-01"));
  // The parser takes more than the ISO form: slashes, a month name and a day of one digit are fine
  // too.
  EXPECT_EQ(parseDate("2012/Jan/5"), boost::gregorian::date(2012, 1, 5));
}

TEST(SettingValidatorsTest, NamesAndAddresses) {
  runTable({
      {"type=\"domain-name\"", "example.com", kOk},
      {"type=\"domain-name\"",
       "-bad.example.com",
       {1004,
        "Value '-bad.example.com' is not valid domain name.Invalid host name or IP address: "
        "Invalid host name: misplaced hyphen. (-bad.example.com)"}},
      {"type=\"domain-name\"",
       "10.0.0.1",
       {1004,
        "Value '10.0.0.1' is not valid domain name.Invalid host name or IP address: Invalid host "
        "name: TLD should not be all numeric. (10.0.0.1)"}},
      {"type=\"domain-name\" optional=\"true\"", "", kOk},
      {"type=\"host-name\"", "10.0.0.1", kOk},
      {"type=\"host-name\"", "::1", kOk},
      {"type=\"host-name\"",
       "host.123",
       {1013,
        "Value 'host.123' is not valid hostname or IP address.Invalid host name or IP address: "
        "Invalid host name: TLD should not be all numeric. (host.123)"}},
      {"type=\"host-name\"",
       "",
       {1013,
        "Value '' is not valid hostname or IP address.Invalid host name or IP address: Empty "
        "name"}},
  });
}

TEST(SettingValidatorsTest, Email) {
  // 64 characters are the longest local part allowed, so these two lie on either side of the
  // limit. The label limit is the same number, which is why the long label has 65.
  const std::string local64(64, 'a');
  const std::string local65(65, 'a');
  const std::string longLabel(65, 'b');
  // Faults in the local part, or a missing @, give 1005 and faults in the domain give 1001. The
  // split is at the first @: for user@@example.com the domain is "@example.com", so the second @
  // is reported as a wrong domain character. The domain of 304 characters also has a label that is
  // too long, but the total length is tested first. A domain without a dot is refused as a bare
  // top-level name.
  const std::vector<Case> cases = {
      {"type=\"email\"", "user@example.com", kOk},
      {"type=\"email\"", "o'neil+tag@mail.example.com", kOk},
      {"type=\"email\" optional=\"true\"", "", kOk},
      {"type=\"email\"", "", {1005, "No @ at address"}},
      {"type=\"email\"", "user.example.com", {1005, "No @ at address"}},
      {"type=\"email\"", "@example.com", {1005, "Local part should not be empty"}},
      {"type=\"email\"", (local64 + "@example.com").c_str(), kOk},
      {"type=\"email\"",
       (local65 + "@example.com").c_str(),
       {1005, "Local part should not be longer than 64 characters"}},
      {"type=\"email\"", ".a@example.com", {1005, "Local part should not start with dot"}},
      {"type=\"email\"", "a.@example.com", {1005, "Local part should not end with dot"}},
      {"type=\"email\"",
       "a..b@example.com",
       {1005, "Local part can't have a dot (.) appeared two or more times consecutively"}},
      {"type=\"email\"", "a b@example.com", {1005, "Invalid character in localpart:  "}},
      {"type=\"email\"", "a\"b@example.com", {1005, "Invalid character in localpart: \""}},
      {"type=\"email\"", "user@", {1001, "Domain name should not be empty"}},
      {"type=\"email\"", "user@localhost", {1001, "email cannot be in TLD"}},
      {"type=\"email\"", "user@@example.com", {1001, "Incorrect character in domain name:'@'"}},
      {"type=\"email\"", "user@example..com", {1001, "Empty label in domain name"}},
      {"type=\"email\"", "user@a_b.com", {1001, "Incorrect character in domain name:'_'"}},
      {"type=\"email\"",
       ("user@" + longLabel + ".com").c_str(),
       {1001, longLabel + " label size is longer than 64 characters"}},
      {"type=\"email\"",
       ("user@" + std::string(300, 'c') + ".com").c_str(),
       {1001, "Domain name should not be longer than 256 characters"}},
  };
  runTable(cases);
}

TEST(SettingValidatorsTest, Enumeration) {
  // The IDs and names differ just in case, so a comparison with the wrong one, or one that ignores
  // case, would show.
  const std::string choices =
      "<choice id=\"red\"><name>Red</name></choice><choice id=\"green\"><name>Green</name>"
      "</choice>";
  SettingMeta meta = metaOf("type=\"enum\"", choices);
  const std::string outOfRange = "' is not within the range of allowed values for enumeration.";
  // "green" is an ID and passes; "Red" is merely the display name of "red" and fails. An empty
  // value is refused like any other unknown one unless the setting is optional, as the next check
  // shows.
  EXPECT_EQ(run(meta, {"green", "Red", ""}),
            (std::vector<Outcome>{
                kOk, {1006, "Value 'Red" + outOfRange}, {1006, "Value '" + outOfRange}}));
  EXPECT_EQ(run(metaOf("type=\"enum\" optional=\"true\"", choices), {""}),
            std::vector<Outcome>{kOk});
  // Without any choice there is nothing to match, so a value is refused rather than accepted
  // unchecked.
  EXPECT_EQ(run(metaOf("type=\"enum\""), {"x"}),
            (std::vector<Outcome>{{1006, "Value 'x" + outOfRange}}));
}

TEST(SettingValidatorsTest, ListRules) {
  // Starts as false, so the first true below must come from the validator.
  bool ok = false;
  // An optional list without values: one success.
  EXPECT_EQ(run(metaOf("type=\"list\" element-type=\"integer\" optional=\"true\" min-items=\"2\""),
                {}, &ok),
            std::vector<Outcome>{kOk});
  EXPECT_TRUE(ok);
  // Not a list, no values: nothing at all.
  EXPECT_TRUE(run(metaOf("type=\"integer\""), {}, &ok).empty());
  EXPECT_TRUE(ok);
  // A list that is not optional gives no result either, as long as it declares no minimum number
  // of items.
  EXPECT_TRUE(run(metaOf("type=\"list\" element-type=\"integer\""), {}, &ok).empty());
  EXPECT_TRUE(ok);
  // Too few: the values are not examined.
  EXPECT_EQ(run(metaOf("type=\"list\" element-type=\"integer\" min-items=\"2\""), {"x"}, &ok),
            (std::vector<Outcome>{{1018, "Not enough values for list setting."}}));
  // A wrong number of items gives a single result for the whole list. "x" is no integer, but its
  // own 1002 does not appear.
  EXPECT_FALSE(ok);
  EXPECT_EQ(run(metaOf("type=\"list\" element-type=\"integer\" max-items=\"1\""), {"1", "2"}, &ok),
            (std::vector<Outcome>{{1017, "Too many values for list setting."}}));
  EXPECT_FALSE(ok);
  // Limits that are not counts set nothing.
  for (const char* limit : {"", "two", "-1", "99999999999"}) {
    // The same bad limit is used for both ends at once. Three results show that neither took
    // effect; reading "-1" as a maximum, for instance, would have refused the list.
    EXPECT_EQ(run(metaOf(std::string("type=\"list\" element-type=\"integer\" min-items=\"") +
                         limit + "\" max-items=\"" + limit + "\""),
                  {"1", "2", "3"}, &ok),
              (std::vector<Outcome>{kOk, kOk, kOk}))
        << limit;
  }
  // Every value gets its result, in order.
  EXPECT_EQ(run(metaOf("type=\"list\" element-type=\"integer\" max=\"5\""), {"a", "9", "b"}, &ok),
            (std::vector<Outcome>{{1002, "Invalid value 'a' for numeric setting."},
                                  {1012, "Value could not be greater then 5."},
                                  {1002, "Invalid value 'b' for numeric setting."}}));
  EXPECT_FALSE(ok);
  // The failure is in the middle and a good value follows it, so the return value has to cover the
  // whole list and not just the last element.
  EXPECT_EQ(run(metaOf("type=\"list\" element-type=\"integer\""), {"1", "x", "2"}, &ok),
            (std::vector<Outcome>{kOk, {1002, "Invalid value 'x' for numeric setting."}, kOk}));
  EXPECT_FALSE(ok);
}

TEST(SettingValidatorsTest, ResultsAreAppended) {
  // The list already holds a failure of another setting, so that clearing or overwriting it would
  // be noticed.
  std::vector<SettingValidationResult> results{SettingValidationResult("earlier", 1019, "dup")};
  EXPECT_FALSE(SettingMetaValidator::validate(metaOf("type=\"boolean\""), {"x", "true"}, results));
  // One earlier result plus one for each of the two values.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].getSettingID(), "earlier");
  EXPECT_EQ(results[1].getResultCode(), RC_SETTING_INVALID_BOOLEAN);
  // The second value is still examined after the first has failed.
  EXPECT_TRUE(results[2].successful());
}

TEST(SettingValidatorsTest, StateTakenFromTheMetadata) {
  // The accessors show what the constructor made of the attributes. A limit that was not given is
  // absent rather than 0, and a missing pattern is an empty string.
  StringSettingElementValidator plain(metaOf("type=\"string\""));
  EXPECT_FALSE(plain.minimumLength());
  EXPECT_FALSE(plain.maximumLength());
  EXPECT_EQ(plain.pattern(), "");

  NumericSettingElementValidator<std::int32_t> integer(
      metaOf("type=\"integer\" max=\"10\" min=\"\""));
  // An optional equals a plain value only when it is set, so this tests presence and value
  // together. The empty minimum next to it stays unset.
  EXPECT_EQ(integer.maximum(), 10);
  EXPECT_FALSE(integer.minimum());
  // For the integer type 1.5 is no bound at all; it is not shortened to 1. The float validator
  // below takes the same text as it stands, and 1.5 has an exact binary form, so comparing for
  // equality is sound.
  NumericSettingElementValidator<std::int32_t> fractional(metaOf("type=\"integer\" min=\"1.5\""));
  EXPECT_FALSE(fractional.minimum());
  NumericSettingElementValidator<float> real(metaOf("type=\"float\" min=\"1.5\""));
  EXPECT_EQ(real.minimum(), 1.5f);

  // Month 13 makes the maximum unusable, while the valid minimum beside it is kept: the two bounds
  // are parsed independently.
  DateSettingElementValidator date(metaOf("type=\"date\" max=\"2012-13-01\" min=\"2012-01-01\""));
  EXPECT_FALSE(date.maximum());
  EXPECT_EQ(date.minimum(), boost::gregorian::date(2012, 1, 1));

  // Ties the names to their numbers, which the tables above use directly.
  EXPECT_EQ(RC_OK, 0);
  EXPECT_EQ(RC_SETTING_INVLAID_NUMERIC, 1002);
  EXPECT_EQ(RC_SETTING_INVALID_TIME, 1022);
}

}  // namespace
