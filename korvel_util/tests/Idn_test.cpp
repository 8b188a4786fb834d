/*
 * Checks the conversion of whole domain names between Unicode and ASCII, the wording of the errors
 * and the sharing of the ICU objects behind them. Good names are compared directly with the
 * expected text, while bad ones go through a helper that turns the exception into its message. The
 * last argument of a conversion switches the STD3 rules on, and each setting of it has its own
 * shared object.
 */
#include "korvel_util/Idn.h"

#include "winutil/vexception.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel_util {
namespace {

TEST(Idn, ConvertsWholeNamesBothWays) {
  // The literal is split after \xBC because a hex escape takes every hex digit that follows, and
  // the "c" of "cher" is one.
  const struct {
    const char* unicode;
    const char* ascii;
  } cases[] = {
      {"b\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example"},
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",
       "xn--e1afmkfd.xn--p1ai"},
      {"example.com", "example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idnToAscii(c.unicode, false), c.ascii);
    EXPECT_EQ(idnToUnicode(c.ascii, false), c.unicode);
  }
  // Mapped to lower case, and transitional: the sharp s becomes "ss".
  EXPECT_EQ(idnToAscii("WWW.Example.COM", false), "www.example.com");
  EXPECT_EQ(idnToAscii("stra\xC3\x9F"
                       "e.de",
                       false),
            "strasse.de");
}

// Returns a fixed text when nothing is thrown, so that a name wrongly accepted shows up as a
// mismatch in the caller's comparison. Only vexception is caught; another exception would fail the
// test by itself.
std::string failure(const std::string& name, bool ascii, bool std3 = false) {
  try {
    ascii ? idnToAscii(name, std3) : idnToUnicode(name, std3);
  } catch (const winutil::vexception& e) {
    return e.message();
  }
  return "no failure";
}

TEST(Idn, ErrorBitsAreNamed) {
  const std::string label64(64, 'a');
  EXPECT_EQ(failure(label64 + ".com", true),
            "Unable to convert a whole domain name '" + label64 +
                ".com' into its ASCII form for DNS lookup using UTS46. IDNA error bit set: 2.\n"
                "A domain name label is longer than 63 bytes.\n");
  // The bits add up: 8 for the leading hyphen and 16 for the trailing one make 24, and each set
  // bit adds a line of its own.
  EXPECT_EQ(failure("-a-.com", false),
            "Unable to convert a whole domain name '-a-.com' into its Unicode form for "
            "human-readable display. IDNA error bit set: 24\n"
            "A label starts with a hyphen-minus ('-').\n"
            "A label ends with a hyphen-minus ('-').\n");
  // STD3 rules refuse the underscore; without them it passes.
  EXPECT_EQ(idnToAscii("a_b.com", false), "a_b.com");
  EXPECT_NE(failure("a_b.com", true, true).find("IDNA error bit set: 128."), std::string::npos);
  // Malformed UTF-8 becomes U+FFFD, which is disallowed; the message shows it replaced.
  EXPECT_NE(failure("a\xFF.com", true).find("'a\xEF\xBF\xBD.com'"), std::string::npos);
  EXPECT_NE(failure("xn--999999999999.com", true)
                .find("A label starts with \"xn--\" but does not contain "
                      "valid Punycode."),
            std::string::npos);
}

TEST(Idn, ErrorTextOfNoKnownBit) {
  // Neither zero nor a value made only of unknown bits may give an empty explanation, so both get
  // the general sentence.
  EXPECT_EQ(idnaErrorText(0), "Unspecified or empty IDNA error bit set.");
  EXPECT_EQ(idnaErrorText(0x10000), "Unspecified or empty IDNA error bit set.");
  EXPECT_EQ(idnaErrorText(0x1 | 0x4000),
            "A non-final domain name label (or the whole domain name) is empty.\n"
            "A label does not meet the IDNA CONTEXTO requirements for digits.\n");
}

// Addresses are compared, not contents: a second call with the same switch must return the very
// same object.
TEST(Idn, OneSharedObjectPerSwitch) {
  const icu::IDNA* plain = &uts46Instance(false);
  const icu::IDNA* std3 = &uts46Instance(true);
  EXPECT_NE(plain, std3);
  EXPECT_EQ(&uts46Instance(false), plain);
}

}  // namespace
}  // namespace korvel_util
