/*
 * Pins how argument lists become one command line and how that line is taken apart again. Quoting
 * and building are checked against splitting: fixed tables fix the exact text of each rule, and a
 * randomized test then requires that splitting a built line returns the original arguments. The
 * program name follows rules of its own in both directions, so it is tested apart from the
 * arguments behind it. Masking is tested on whole lines, because its result is split and quoted
 * anew.
 */
#include "winutil/CommandLine.h"

#include "winutil/vexception.h"

#include <gtest/gtest.h>

#include <random>

namespace winutil {
namespace {

using Args = std::vector<std::string>;

TEST(quoteCommandLineArgument, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"notepad.exe", "notepad.exe"},
      {"C:\\tools\\x.exe", "C:\\tools\\x.exe"},
      {"/usr/bin/php", "/usr/bin/php"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"a=b", "\"a=b\""},
      {"50%", "50%"},
      {"*.txt", "*.txt"},
      {"a?b", "a?b"},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\b c", "\"a\\b c\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"x\\\\", "x\\\\"},
      {"x\\\\ y\\\\", "\"x\\\\ y\\\\\\\\\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xC2\xA0"
       "b",
       "\"a\xC2\xA0"
       "b\""},
      {"a\xE3\x80\x80"
       "b",
       "\"a\xE3\x80\x80"
       "b\""},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteCommandLineArgument(c.in), c.out) << c.in;
  // Each of these forces quotes even without a blank. The wildcards and "%" are absent because the
  // table keeps them bare.
  for (char special : std::string("&<>()[]{}^=;!'+,`~|\"")) {
    const std::string arg = std::string("a") + special;
    EXPECT_EQ(quoteCommandLineArgument(arg).front(), '"') << special;
  }
}

// In the program a backslash is plain text and a closing quote ends the name, so "a"b c gives a, b
// and c; leading blanks give an empty program. In later arguments, backslashes before a quote are
// halved and an odd one makes the quote literal: a\\\"b gives a\"b. A doubled quote yields one
// quote inside quotes and nothing outside, and a newline does not separate.
TEST(parseCommandLine, PlatformRule) {
  const struct {
    const char* line;
    Args args;
  } cases[] = {
      {"", {}},
      {"prog", {"prog"}},
      {"prog a b", {"prog", "a", "b"}},
      {"  prog", {"", "prog"}},
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"\"C:\\dir\\\\\" a", {"C:\\dir\\\\", "a"}},
      {"\"a\"b c", {"a", "b", "c"}},
      {"prog \"a b c\" d e", {"prog", "a b c", "d", "e"}},
      {"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
      {"prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
      {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
      {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
      {"prog \"\" \"\"", {"prog", "", ""}},
      {"prog \t a\t\tb  ", {"prog", "a", "b"}},
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {"prog a\"\"b", {"prog", "ab"}},
      {"prog \"unterminated arg", {"prog", "unterminated arg"}},
      {"prog a\nb", {"prog", "a\nb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCommandLine(c.line), c.args) << "[" << c.line << "]";
}

// Two opening quotes count as one, a missing closing quote takes the rest of the line, and a tab
// does not end an unquoted name.
TEST(getCommandLineProgram, Table) {
  const struct {
    const char* line;
    const char* program;
  } cases[] = {
      {"", ""},
      {"prog a b", "prog"},
      {"\"C:\\Program Files\\p.exe\" a", "C:\\Program Files\\p.exe"},
      {"\"\"C:\\Program Files\\p.exe\" a\"", "C:\\Program Files\\p.exe"},
      {"\"unterminated rest", "unterminated rest"},
      {"\"", ""},
      {"\"\"", ""},
      {"prog\targ", "prog\targ"},
  };
  for (const auto& c : cases) EXPECT_EQ(getCommandLineProgram(c.line), c.program) << c.line;
}

// The line is split, masked and quoted again, so needless quotes vanish. Every piece after a "="
// becomes "*", as in --pwd=a=b to --pwd=*=*, and an empty value loses its "=". The name may merely
// contain the word, as dbpwd does, but case counts. A name with a blank is quoted by itself first,
// so its quotes are escaped when the whole argument is quoted.
TEST(maskCommandLinePasswords, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"util --password=secret", "util \"--password=*\""},
      {"util --pwd=a=b", "util \"--pwd=*=*\""},
      {"util --password=", "util --password"},
      {"util /pwd:secret", "util /pwd:secret"},
      {"util --password secret", "util --password secret"},
      {"util Password=secret", "util \"Password=secret\""},
      {"\"util\" \"a\" \"\" b", "util a \"\" b"},
      {"util \"my password=x\"", "util \"\\\"my password\\\"=*\""},
      {"util dbpwd=x user=root", "util \"dbpwd=*\" \"user=root\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maskCommandLinePasswords(c.in), c.out) << c.in;
}

TEST(trimWhitespace, FixedSet) {
  EXPECT_EQ(trimWhitespace("  a b \t\r\n"), "a b");
  EXPECT_EQ(trimWhitespace(" \t "), "");
  EXPECT_EQ(trimWhitespace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(trimWhitespace("\xE2\x82\xAC"), "\xE2\x82\xAC");
}

// The program has no escape for a quote, so such a name is refused, not written in a form that
// would split differently.
TEST(buildCommandLine, ProgramCannotHoldAQuote) {
  EXPECT_THROW(buildCommandLine({"a\"b", "x"}), ArgumentException);
  EXPECT_EQ(buildCommandLine({}), "");
  EXPECT_EQ(buildCommandLine({"/opt/my php", "a b"}), "\"/opt/my php\" \"a b\"");
}

// The quoting rule is the inverse of the splitting rule for any argument list.
TEST(CommandLineProperty, ParseOfJoinedQuotedArgsGivesThemBack) {
  // The backslash is listed twice to be drawn twice as often. Multi-byte characters are whole
  // entries, so arguments stay valid UTF-8.
  const std::vector<std::string> alphabet = {
      "a",
      "Z",
      "0",
      " ",
      "\t",
      "\"",
      "\\",
      "\\",
      "=",
      "&",
      "'",
      "%",
      "\n",
      "\xC3\xA9",
      "\xE6\x97\xA5",
      "\xC2\xA0",
      "\xF0\x9F\x98\x80",
      "/",
  };
  // The seed differs in each run and is printed on failure; putting it here repeats the failing
  // sequence.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // The upper bound is included: pick(5) gives 0 to 5, so there are 1 to 6 arguments, and indexing
  // needs size() - 1.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    Args args;
    const std::size_t count = 1 + pick(5);
    for (std::size_t k = 0; k < count; ++k) {
      std::string arg;
      const std::size_t length = pick(4) == 0 ? 0 : pick(12);
      for (std::size_t i = 0; i < length; ++i) {
        // Runs of backslashes before quotes and the end are the hard part: favour them.
        if (pick(5) == 0) arg += std::string(pick(4), '\\');
        const std::string& piece = alphabet[pick(alphabet.size() - 1)];
        if (k == 0 && piece == "\"") continue;  // program names hold no quotes
        arg += piece;
      }
      args.push_back(arg);
    }
    const std::string line = buildCommandLine(args);
    ASSERT_EQ(parseCommandLine(line), args) << "seed " << seed << " line [" << line << "]";
    // Each argument alone also survives behind a plain program.
    for (std::size_t k = 1; k < args.size(); ++k) {
      // Here the argument also stands last on the line, so its trailing backslashes meet the
      // closing quote or the end.
      const Args single = {"p", args[k]};
      ASSERT_EQ(parseCommandLine("p " + quoteCommandLineArgument(args[k])), single)
          << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace winutil
