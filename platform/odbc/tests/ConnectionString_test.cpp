// Connection-string values: quoting keeps a value inside its entry, masking keeps passwords out
// of texts meant for logs.
#include "korvel/odbc/ConnectionString.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using korvel::odbc::maskPasswords;
using korvel::odbc::passwordValues;
using korvel::odbc::quoteValue;

TEST(ConnectionString, QuotingAndMasking) {
  // The last value would open a PWD entry of its own if written bare; braced, with its '}'
  // doubled, it stays one value.
  const std::pair<const char*, const char*> quoting[] = {
      {"plain", "plain"}, {"", ""}, {"a;b", "{a;b}"}, {"a}b", "{a}}b}"}, {"};PWD=x", "{}};PWD=x}"},
  };
  for (const auto& [value, quoted] : quoting) EXPECT_EQ(quoted, quoteValue(value)) << value;
  const std::pair<const char*, const char*> masking[] = {
      {"Uid=u;Pwd=secret;X=1", "Uid=u;Pwd=***;X=1"},
      {"PASSWORD={a;}}b};X=1", "PASSWORD=***;X=1"},
      {" p W d =s", " p W d =***"},
      {"Server=h;trailing", "Server=h;trailing"},
      {"", ""},
  };
  for (const auto& [text, masked] : masking) EXPECT_EQ(masked, maskPasswords(text)) << text;
}

TEST(ConnectionString, PasswordValuesAsWrittenAndAsRead) {
  // A braced value is listed as written and as read, an unbraced one such as "two" once.
  // Database=pwd yields nothing, because the key decides and not the value; an empty password is
  // listed as an empty string, which masking() skips.
  const struct {
    const char* text;
    std::vector<std::string> values;
  } cases[] = {
      {"Uid=u;Pwd=secret;X=1", {"secret"}},
      {"PWD={a;}}b};password=two", {"{a;}}b}", "a;}b", "two"}},
      {"Uid=u;Database=pwd", {}},
      {"PWD=", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.values, passwordValues(c.text)) << c.text;
}

}  // namespace
