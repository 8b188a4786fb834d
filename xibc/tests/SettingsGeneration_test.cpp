// Generated setting values: GUIDs, passwords, random values and sequence numbers.
#include "xib/Controller/SettingsGeneration.h"

#include "SettingsTestUtil.h"
#include "settings/Generation.h"
#include "xib/Controller/GUID.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

using settingstest::FakeConfiguration;
using settingstest::FakeRegistry;
using settingstest::meta;
using settingstest::setting;
using settingstest::values;
using Xib::Controller::generateRandomValues;
using Xib::Controller::generateValues;
using Xib::Controller::Setting;
using Strings = std::vector<std::string>;

// The 62 letters and digits and the 32 punctuation characters, 94 in total, without the space. The
// tests take it as the full set a password may draw from, so a character added to the generator
// has to be added here as well.
const std::string kTable =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"
    "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// GoogleTest builds a new fixture for each test, so sequence numbers start afresh in each. Within
// one test the registry stays the same across calls of generate, which lets a second call go on
// counting.
class GenerationTest : public ::testing::Test {
 protected:
  // Generates for the one setting `xml` (id "s") and returns it.
  Setting generate(const std::string& xml, const Strings& existing = {}) {
    // The existing values are put in before the generation, since they can decide how many values
    // are made.
    Setting s = setting(meta(xml, "s"), existing);
    generateValues(s, configuration, registry);
    return s;
  }
  // Gives the text of the error that generating raises. The setting itself is lost, so a check of
  // what a failure leaves behind has to build its own.
  std::string failure(const std::string& xml, const Strings& existing = {}) {
    return metatest::messageOf([&] { generate(xml, existing); });
  }

  FakeConfiguration configuration;
  FakeRegistry registry;
};

TEST_F(GenerationTest, Guids) {
  const Setting s = generate(R"(<setting id="s" type="string" generate="uuid"/>)");
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(36u, s[0].size());
  EXPECT_TRUE(isValidGUID(s[0]));

  struct Case {
    std::string xml;
    std::string message;
  };
  // A GUID's text has 36 characters, so a maximum of 35 or a minimum of 37 rules it out. The
  // message quotes the limits as the metadata has them: "" for a missing one, and "x" although it
  // is no number.
  const Case cases[] = {
      {R"(<setting id="s" type="string" generate="uuid" max-length="35"/>)",
       "String setting limitations -- min length = \"\", max length = \"35\" prevent GUID "
       "generation."},
      {R"(<setting id="s" type="string" generate="uuid" min-length="37" max-length="x"/>)",
       "String setting limitations -- min length = \"37\", max length = \"x\" prevent GUID "
       "generation."},
      {R"(<setting id="s" type="integer" generate="uuid"/>)",
       "GUID generation for the value type \"integer\" is not supported."},
      {R"(<setting id="s" type="boolean" generate="password"/>)",
       "Password generation for the value type \"boolean\" is not supported."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, failure(c.xml)) << c.xml;
  // A failure keeps the values the setting had.
  Setting kept = setting(meta(cases[0].xml, "s"), {"old"});
  EXPECT_THROW(generateValues(kept, configuration, registry), Xib::Util::Exception);
  EXPECT_EQ((Strings{"old"}), values(kept));
}

TEST_F(GenerationTest, PasswordLengths) {
  struct Case {
    std::string limits;
    std::size_t shortest;
    std::size_t longest;
  };
  // Without usable limits the length runs from 5 to 15, and a limit that is empty or no number
  // counts as missing. A maximum of 300 is cut to 255 while the minimum stays 5. With 0 and 2 the
  // minimum is raised to 1, giving lengths 1 to 2.
  const Case cases[] = {
      {"", 5, 15},
      {R"(min-length="8" max-length="8")", 8, 8},
      // Limits beyond what the generator makes are brought into 1-255 when the setting's own
      // limits still hold.
      {R"(max-length="300")", 5, 255},
      {R"(min-length="0" max-length="2")", 1, 2},
      {R"(min-length="255" max-length="1000")", 255, 255},
      {R"(min-length="x" max-length="")", 5, 15},
  };
  for (const Case& c : cases) {
    // The length is drawn anew each time, so each row is tried twenty times. This catches lengths
    // outside the bounds but does not prove that both ends are reached.
    for (int i = 0; i < 20; ++i) {
      const Setting s =
          generate(R"(<setting id="s" type="string" generate="password" )" + c.limits + "/>");
      ASSERT_EQ(1u, s.size());
      EXPECT_GE(s[0].size(), c.shortest) << c.limits;
      EXPECT_LE(s[0].size(), c.longest) << c.limits;
      EXPECT_EQ(std::string::npos, s[0].find_first_not_of(kTable)) << s[0];
    }
  }
  // Limits no length meets are an error, never an empty password.
  for (const std::string limits : {R"(min-length="256")", R"(min-length="9" max-length="8")",
                                   R"(max-length="0")", R"(max-length="-4")"}) {
    // These limits leave no length between 1 and 255: 256 is too high, 9 is above 8, and 0 and -4
    // are too low. Just the start of the message is compared, because the limits quoted after it
    // differ by row.
    const std::string message =
        failure(R"(<setting id="s" type="string" generate="password" )" + limits + "/>");
    EXPECT_EQ(0u, message.find("Password generation is not possible with the length limits of "
                               "the setting \"s\" -- min length = "))
        << message;
  }
}

// The allowed characters are worked out here from the mask and the exclusion text, independently
// of the generator, and then compared in both directions: nothing else may appear, and nothing may
// be missing.
TEST_F(GenerationTest, TenThousandPasswordsKeepTheirClassLimits) {
  struct Case {
    unsigned mask;
    std::string exclusion;
  };
  const Case cases[] = {
      {Xib::Controller::kPasswordAllClasses, ""},
      {Xib::Controller::kPasswordDigits, ""},
      {Xib::Controller::kPasswordLower | Xib::Controller::kPasswordUpper, "lIO0"},
      {Xib::Controller::kPasswordPunctuation, "\"'\\`"},
  };
  for (const Case& c : cases) {
    std::string allowed;
    for (char ch : kTable) {
      const bool digit = ch >= '0' && ch <= '9';
      const bool upper = ch >= 'A' && ch <= 'Z';
      const bool lower = ch >= 'a' && ch <= 'z';
      // The class bits are 1 for digits, 2 for punctuation, 4 for upper and 8 for lower case. They
      // must agree with the kPassword constants the masks are built from, or the expected set
      // would be wrong.
      const unsigned cls = digit ? 1 : upper ? 4 : lower ? 8 : 2;
      // For lower and upper case without "lIO0" this leaves 52 - 3 = 49 characters; the "0"
      // changes nothing, as digits are not in that mask.
      if ((cls & c.mask) != 0 && c.exclusion.find(ch) == std::string::npos) allowed += ch;
    }
    std::set<char> seen;
    // Four cases of 2500 make the ten thousand. Each case yields at least 12,500 characters for at
    // most 94 different ones, so with an even draw a missing character is practically impossible.
    for (int i = 0; i < 2500; ++i) {
      std::string text;
      // The text starts empty in each round, so its size can be compared with the returned length.
      const int length = Xib::Controller::pickPasswordChars(text, 5, 15, c.mask, c.exclusion);
      ASSERT_GE(length, 5);
      ASSERT_LE(length, 15);
      ASSERT_EQ(static_cast<std::size_t>(length), text.size());
      ASSERT_EQ(std::string::npos, text.find_first_not_of(allowed)) << text;
      seen.insert(text.begin(), text.end());
    }
    EXPECT_EQ(allowed.size(), seen.size()) << "every allowed character turns up";
  }
  // Through the setting: 10,000 generated passwords, each of the table's characters only.
  Setting many =
      setting(meta(R"(<setting id="s" type="string" min-length="6" max-length="9"/>)", "s"));
  // The kind and the number of values are passed in directly, which is why this setting's metadata
  // needs no generate attribute.
  Xib::Controller::generateSettingValues(many, Xib::Controller::SettingMeta::GEN_PASSWORD, 10000);
  ASSERT_EQ(10000u, many.size());
  std::set<std::string> distinct;
  for (unsigned int i = 0; i < many.size(); ++i) {
    ASSERT_GE(many[i].size(), 6u);
    ASSERT_LE(many[i].size(), 9u);
    ASSERT_EQ(std::string::npos, many[i].find_first_not_of(kTable)) << many[i];
    distinct.insert(many[i]);
  }
  // Even at the shortest length of six there are 94^6, about 690 billion, passwords. With an even
  // draw, the chance of one repeat among 10,000 is below one in ten thousand.
  EXPECT_EQ(10000u, distinct.size());

  std::string untouched = "keep";
  // A minimum of 0, a maximum above 255 and a minimum above the maximum are each refused with -1,
  // and the output text is left as it was. Callers have to look at the return value, since nothing
  // is thrown.
  EXPECT_EQ(-1, Xib::Controller::pickPasswordChars(untouched, 0, 5, 15, ""));
  EXPECT_EQ(-1, Xib::Controller::pickPasswordChars(untouched, 5, 256, 15, ""));
  EXPECT_EQ(-1, Xib::Controller::pickPasswordChars(untouched, 6, 5, 15, ""));
  EXPECT_EQ("keep", untouched);
  // An exclusion text of the whole table is ignored.
  EXPECT_NE(std::string::npos, kTable.find(Xib::Controller::pickPasswordChar(15, kTable + "x")));
}

// The result is 0 when the text has a character of each class in the mask, and 1 when a class is
// missing. Mask 13 is 1 + 4 + 8, which "aB3" meets; 15 adds punctuation, which it lacks. An
// excluded "!" in the text still satisfies the punctuation class, and a mask of 0 asks for
// nothing.
TEST_F(GenerationTest, PasswordClassCheck) {
  EXPECT_EQ(0, Xib::Controller::checkPasswordClasses("aB3", 13, ""));
  EXPECT_EQ(1, Xib::Controller::checkPasswordClasses("aB3", 15, ""));
  EXPECT_EQ(0, Xib::Controller::checkPasswordClasses("aB3!", 15, "!"));
  EXPECT_EQ(1, Xib::Controller::checkPasswordClasses("", 1, ""));
  EXPECT_EQ(0, Xib::Controller::checkPasswordClasses("", 0, ""));
}

TEST_F(GenerationTest, RandomValues) {
  EXPECT_EQ(
      (Strings{"3"}),
      values(generate(R"(<setting id="s" type="integer" generate="random" min="3" max="3"/>)")));
  const Setting any = generate(R"(<setting id="s" type="integer" generate="random"/>)");
  // Turning the number back into text must give the same string, which rules out leading zeros, a
  // plus sign or trailing characters. Without min and max the value stays in the signed 32-bit
  // range.
  const long long drawn = std::atoll(any[0].c_str());
  EXPECT_EQ(std::to_string(drawn), any[0]);
  EXPECT_GE(drawn, -2147483648LL);
  EXPECT_LE(drawn, 2147483647LL);
  std::set<std::string> small;
  // A float setting gets whole numbers too, and both limits belong to the range: -1 to 1 gives
  // exactly three values. With 200 even draws, missing one of them is practically impossible.
  for (int i = 0; i < 200; ++i) {
    small.insert(
        generate(R"(<setting id="s" type="float" generate="random" min="-1" max="1"/>)")[0]);
  }
  EXPECT_EQ((std::set<std::string>{"-1", "0", "1"}), small);

  // An enum is filled with its first choice and not with a drawn one, so min-items of 2 gives
  // "red" twice. That makes an exact comparison possible here.
  const std::string enumXml =
      R"(<setting id="s" type="list" element-type="enum" generate="random" min-items="2">
           <choice id="red"/><choice id="blue"/></setting>)";
  EXPECT_EQ((Strings{"red", "red"}), values(generate(enumXml)));

  const Setting email = generate(R"(<setting id="s" type="email" generate="random"/>)");
  // "@example.com" is 12 characters long, so finding it at size minus 12 means that the address
  // ends with it.
  EXPECT_EQ(email[0].size() - 12, email[0].find("@example.com"));

  // Limits the wrong way round are an error and are not swapped. An enum without choices fails as
  // well, having no first choice to use.
  const std::string upsideDown =
      failure(R"(<setting id="s" type="integer" generate="random" min="5" max="4"/>)");
  EXPECT_NE(std::string::npos, upsideDown.find("is above max")) << upsideDown;
  const std::string noChoices = failure(R"(<setting id="s" type="enum" generate="random"/>)");
  EXPECT_NE(std::string::npos, noChoices.find("has no choices")) << noChoices;
}

// Every value of a small range turns up, and nothing outside it.
TEST_F(GenerationTest, RandomBelowStaysInItsRange) {
  // The bound itself is excluded, so a bound of 1 leaves 0 as the single answer.
  EXPECT_EQ(0u, Xib::Controller::randomBelow(1));
  std::set<std::uint32_t> seen;
  // With an even draw each of the six values is expected about 100 times, so one that never turns
  // up points to a broken range and not to bad luck.
  for (int i = 0; i < 600; ++i) {
    const std::uint32_t drawn = Xib::Controller::randomBelow(6);
    ASSERT_LT(drawn, 6u);
    seen.insert(drawn);
  }
  EXPECT_EQ(6u, seen.size());
  EXPECT_LT(Xib::Controller::randomBelow(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST_F(GenerationTest, HowManyValues) {
  // The text stops inside the min-items attribute; each use below adds the number, the closing
  // quote and the end of the element.
  const std::string list =
      R"(<setting id="s" type="list" element-type="string" generate="password" min-items=")";
  EXPECT_EQ(3u, generate(list + "3\"/>").size());
  // Existing values decide the count before min-items does: two old values are replaced by two new
  // ones although the metadata asks for three. Without old values min-items counts, and 0, -1 or
  // an empty text still give one value. Beyond 10,000 the generation fails.
  const Setting replaced = generate(list + "3\"/>", {"a", "b"});
  EXPECT_EQ(2u, replaced.size());
  EXPECT_NE("a", replaced[0]);
  EXPECT_EQ(1u, generate(list + "0\"/>").size());
  EXPECT_EQ(1u, generate(list + "-1\"/>").size());
  EXPECT_EQ(1u, generate(list + "\"/>").size());
  EXPECT_NE(std::string::npos, failure(list + "4000000000\"/>").find("at most 10000 values"));

  // generateRandomValues appends after the values there are.
  Setting appended = setting(meta(list + "2\"/>", "s"), {"keep"});
  // Unlike generateValues, this keeps "keep" in front and adds the two values of min-items behind
  // it.
  generateRandomValues(appended, configuration, registry);
  ASSERT_EQ(3u, appended.size());
  EXPECT_EQ("keep", appended[0]);
}

TEST_F(GenerationTest, Sequences) {
  const std::string xml = R"(<setting id="s" type="integer" generate="sequence"/>)";
  // A sequence gives a single number however many values there were, so "5" and "6" become just
  // "1". The second call asks the registry under the same name and therefore gets "2".
  EXPECT_EQ((Strings{"1"}), values(generate(xml, {"5", "6"})));
  EXPECT_EQ((Strings{"2"}), values(generate(xml)));
  EXPECT_EQ((Strings{"7svcs", "7svcs"}), registry.sequenceNames);
  // A setting without a generate attribute passes through generateValues unchanged.
  EXPECT_TRUE(values(generate(R"(<setting id="s" type="string"/>)", {"x"})) == Strings{"x"});
}

}  // namespace
