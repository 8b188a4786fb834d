/*
 * Runs two host name checks over names and addresses and compares the reasons they give for a
 * rejection. The label check looks at dot-separated labels alone; the full check also lets IP
 * addresses through and applies the label rules to whatever is not an address. Both reject by
 * throwing the library exception, which reasonOf turns into a string, so a table row can hold the
 * expected outcome, with an empty string for a pass.
 */
#include "xib/Util/HostNameCheck.h"

#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Xib::Controller::Validation::checkHostName;
using Xib::Controller::Validation::checkHostNameLabels;

// Labels of `label` characters joined by dots, exactly `total` characters long.
std::string nameOfLength(std::size_t total, std::size_t label) {
  // With labels of 63, a total of 255 gives four full labels and three dots (4 * 63 + 3). For 256
  // the loop runs once more, adds a dot and then min(63, 0) letters, so that name ends in a dot.
  // The dot is appended before the remaining length is taken, which cannot go below zero because
  // the loop condition left room for it.
  std::string name;
  while (name.size() < total) {
    if (!name.empty()) name += '.';
    name += std::string(std::min(label, total - name.size()), 'a');
  }
  return name;
}

// The reason of the rejection, or "" when the check passes.
template <typename Check>
std::string reasonOf(Check check, const std::string& text) {
  try {
    check(text);
    return "";
  } catch (const Xib::Util::Exception& e) {
    // The throw site is a fixed text, the same for both checks and for every rule. EXPECT is used
    // because the ASSERT macros need a function that returns void.
    EXPECT_STREQ(e.debug_info(), "[Utils\\IPconv:35]");
    const std::string what = e.what();
    const std::string prefix = "Invalid host name or IP address: ";
    EXPECT_EQ(what.compare(0, prefix.size(), prefix), 0) << what;
    return what.substr(prefix.size());
  }
}

std::string delimiter(const std::string& n) {
  // These helpers hold the exact wording, unusual spellings included, so a changed message has to
  // be changed here too.
  return "Invalid host name: misplaced delimiter. (" + n + ")";
}
std::string hyphen(const std::string& n) {
  return "Invalid host name: misplaced hyphen. (" + n + ")";
}
std::string character(const std::string& n) {
  return "Invalid host name: invalid charachter. (" + n + ")";
}
std::string numeric(const std::string& n) {
  return "Invalid host name: TLD should not be all numeric. (" + n + ")";
}
std::string tooLong(const std::string& n) { return "Host name is too long (" + n + ")"; }
std::string labelTooLong(const std::string& n) { return "Host name lavel is too long (" + n + ")"; }

TEST(HostNameCheck, LabelRules) {
  const std::string n255 = nameOfLength(255, 63);
  const std::string n256 = nameOfLength(256, 63);
  const std::string l63 = std::string(63, 'b') + ".com";
  const std::string l64 = std::string(64, 'b') + ".com";
  struct Case {
    std::string name;
    std::string reason;
  };
  // An underscore is refused at the start of a label, with the hyphen's reason, but accepted
  // inside or at the end; a hyphen is refused at both ends. The 256-character name also ends in a
  // dot, so its row shows that the length rule goes before the delimiter rule.
  const Case cases[] = {
      {"example.com", ""},
      {"localhost", ""},
      {"EXAMPLE.Com", ""},
      {"srv_.example.com", ""},
      {"s_rv.example.com", ""},
      {"a-b.c-d", ""},
      {"example.c0m", ""},
      {"123.example.com", ""},
      {n255, ""},
      {l63, ""},
      {"", "Empty name"},
      {n256, tooLong(n256)},
      {l64, labelTooLong(l64)},
      {"host.example.", delimiter("host.example.")},
      {".host", delimiter(".host")},
      {"a..b", delimiter("a..b")},
      {".", delimiter(".")},
      {"_srv.example.com", hyphen("_srv.example.com")},
      {"-a.com", hyphen("-a.com")},
      {"a-.com", hyphen("a-.com")},
      {"a.-", hyphen("a.-")},
      {"a b.com", character("a b.com")},
      {"*.example.com", character("*.example.com")},
      {"caf\xC3\xA9.com", character("caf\xC3\xA9.com")},
      {"example.123", numeric("example.123")},
      {"10.0.0.1", numeric("10.0.0.1")},
      {"7", numeric("7")},
      // The first failing rule decides, and labels go before the TLD rule.
      {"a b..c", character("a b..c")},
      {"-a.b c", hyphen("-a.b c")},
      {"x..123", delimiter("x..123")},
      {l64 + "..", labelTooLong(l64 + "..")},
      {"a*.123", character("a*.123")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reasonOf(checkHostNameLabels, c.name), c.reason) << c.name;
  }
}

TEST(HostNameCheck, AddressesPassOnlyTheFullCheck) {
  for (const std::string address :
       {"10.0.0.1", "::1", "fe80::1", "255.255.255.255", "0.0.0.0", "2001:db8::8a2e:370:7334"}) {
    EXPECT_EQ(reasonOf(checkHostName, address), "") << address;
  }
  // Not addresses, so the labels are checked: no trimming, no brackets removed.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Empty name"},
      {"example.com", ""},
      {" 10.0.0.1", character(" 10.0.0.1")},
      {"[::1]", character("[::1]")},
      {"256.1.1.1", numeric("256.1.1.1")},
      {"1.2.3", numeric("1.2.3")},
      {"example.123", numeric("example.123")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reasonOf(checkHostName, c.first), c.second) << c.first;
  }
}

// The address parser reads up to a NUL; the whole text must be checked.
TEST(HostNameCheck, ANulAnywhereIsAnInvalidCharacter) {
  // The explicit lengths keep the NUL inside the string: 8 characters of address, the NUL and 10
  // more make 19. Built from the bare literal, the string would end at the NUL and pass as a valid
  // address.
  for (const std::string& text :
       {std::string("10.0.0.1\0; rm -rf /", 19), std::string("::1\0x", 5),
        std::string("example.com\0", 12), std::string("\0", 1), std::string("a\0b.com", 8)}) {
    const std::string reason = reasonOf(checkHostName, text);
    // rfind limited to position 0 is a prefix test; the quoted name after the parenthesis is left
    // unchecked.
    EXPECT_EQ(reason.rfind("Invalid host name: invalid charachter. (", 0), 0u) << reason;
  }
}

}  // namespace
