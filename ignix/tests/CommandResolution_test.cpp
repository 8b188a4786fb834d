// Command resolution: the command-line forms, script sniffing, the decision table and the
// search, with the interpreters' directories from the stand-in panel service.
#include "CommandResolution.h"

#include "IgnixTestUtil.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ignix {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
// With the execute bits a script is started directly. With kText the resolution has to find an
// interpreter from the extension or the first line, unless runAsIs is set.
constexpr auto kExec = fs::perms::owner_all;
constexpr auto kText = fs::perms::owner_read | fs::perms::owner_write;

// The error text a call raises (standard exceptions; a vexception is reported as a failure).
template <class Body>
std::string failure(Body&& body) {
  try {
    body();
  } catch (const winutil::vexception& e) {
    // Records the failure without ending the test, and the text still goes back to the caller for
    // its own comparison.
    ADD_FAILURE() << "vexception: " << e.what();
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Reached only when the body returned normally, so a call that should have raised cannot pass
  // unnoticed.
  ADD_FAILURE() << "no error";
  return "";
}

TEST(CommandLineForms, TextsAndArgv) {
  // The text keeps the arguments exactly as given after the quoted path, while argv holds them
  // split: the quoted "y z" stays one element and the empty pair of quotes becomes an empty one.
  const CommandLine q = quotedCommandLine("/p/a b", "x \"y z\" \"\"");
  EXPECT_EQ(q.text, "\"/p/a b\" x \"y z\" \"\"");
  EXPECT_EQ(q.argv, (Args{"/p/a b", "x", "y z", ""}));
  // The separator is there even without arguments, but it adds no empty element to argv.
  EXPECT_EQ(quotedCommandLine("/p", "").text, "\"/p\" ") << "the space stays";
  EXPECT_EQ(quotedCommandLine("/p", "").argv, Args{"/p"});
  // A quote in a path cannot shift the arguments: paths never go through the splitter.
  EXPECT_EQ(quotedCommandLine("/r\" /evil/x", "a").argv, (Args{"/r\" /evil/x", "a"}));

  const CommandLine i = interpreterCommandLine("/perl/bin/perl", "/s/t.pl", "-v");
  EXPECT_EQ(i.text, "\"/perl/bin/perl\" \"/s/t.pl\" -v");
  EXPECT_EQ(i.argv, (Args{"/perl/bin/perl", "/s/t.pl", "-v"}));
  // The options stand unquoted between interpreter and script and become an argv element of their
  // own. The unquoted a b at the end splits into two.
  const CommandLine o = interpreterOptionsCommandLine("/e/php", "-q", "/s/t.php", "a b");
  EXPECT_EQ(o.text, "\"/e/php\" -q \"/s/t.php\" a b");
  EXPECT_EQ(o.argv, (Args{"/e/php", "-q", "/s/t.php", "a", "b"}));

  // Only a backslash directly before a quote goes, together with that quote. Two backslashes and a
  // quote before x therefore leave one backslash and x, and a space between backslash and quote
  // leaves both in place.
  const std::pair<std::string, std::string> removals[] = {
      {"a \\\"b\\\" c", "a b c"}, {"\\\"", ""}, {"\\\\\"x", "\\x"}, {"\\ \"", "\\ \""}, {"", ""}};
  for (const auto& [in, out] : removals) EXPECT_EQ(removeEscapedQuotes(in), out) << in;
}

TEST(CommandLineForms, SmallFunctions) {
  // The entry's name must be exactly PATH, in that case and from its first character, so PATHEXT,
  // Path and XPATH are passed over. Leading spaces and empty elements are dropped: "  /a::/b:"
  // gives /a and /b.
  const std::pair<Args, Args> paths[] = {
      {{"PATHEXT=.COM", "Path=/c", "PATH=/a:/b"}, {"/a", "/b"}},
      {{"PATHEXT=.COM"}, {}},
      {{"Path=/x"}, {}},
      {{"PATH=  /a::/b:"}, {"/a", "/b"}},
      {{"PATH="}, {}},
      {{}, {}},
      {{"XPATH=/no", "PATH=/yes"}, {"/yes"}},
  };
  for (const auto& [env, dirs] : paths) EXPECT_EQ(searchPathFromEnvironment(env), dirs);

  // The extension is what follows the last dot of the whole string, in upper case. A slash does
  // not end the search, so /a.d/b gives D/B; a name without a dot, or ending in one, gives
  // nothing.
  const std::pair<std::string, std::string> extensions[] = {
      {"/a/b.php", "PHP"}, {"t.Php3", "PHP3"}, {"/a.d/b", "D/B"},         {"x", ""},
      {"x.", ""},          {"a.b.c", "C"},     {"f.\xc3\xa9", "\xc3\x89"}};
  for (const auto& [path, ext] : extensions) EXPECT_EQ(fileExtension(path), ext) << path;
  // Upper-casing works on UTF-8 characters rather than bytes: the two-byte e acute changes to its
  // capital, while the sharp s, which has no single-letter capital in common use, and the
  // four-byte emoji pass through intact.
  EXPECT_EQ(toUpper("abc \xc3\xa9\xc3\x9f \xf0\x9f\x98\x80 z"),
            "ABC \xc3\x89\xc3\x9f \xf0\x9f\x98\x80 Z");
  EXPECT_EQ(systemDirectory(), "/usr/bin");
  EXPECT_EQ(windowsDirectory(), "/");
}

// Gives each test its own folders for the two interpreters and for scripts. SetUp only adds lines
// to config_; a test that needs components calls startService itself, after any change to config_,
// and tests that merely read files do without it.
class ResolutionTest : public testing::ServiceFixture {
 protected:
  void SetUp() override {
    // The base goes first because dir_ and config_, used below, are inherited from it.
    ServiceFixture::SetUp();
    fs::create_directories(dir_ / "perl" / "bin");
    fs::create_directories(dir_ / "phpc");
    fs::create_directories(dir_ / "s");
    // Only the folders are made, not the interpreters. DecisionTable expects perl in bin below its
    // component's folder, but php directly in its own.
    config_.push_back("component perl:2=" + (dir_ / "perl").string());
    config_.push_back("component php:2=" + (dir_ / "phpc").string());
  }
  // Writes without execute permission unless told otherwise, so that by default the content and
  // the extension decide how the script is run.
  std::string script(const std::string& name, const std::string& content, fs::perms mode = kText) {
    const fs::path p = dir_ / "s" / name;
    writeFile(p, content, mode);
    return p.string();
  }
};

TEST_F(ResolutionTest, SniffingScripts) {
  struct Case {
    std::string name;
    std::string content;
    bool php;
    const char* interpreter;  // null: no interpreter line
  };
  // Some rows work as pairs: the same <% text counts as PHP under .php but not under .txt, and a
  // blank-only first line may precede the tag (d.txt) where an empty one may not (b.txt). The
  // interpreter is what follows the last slash or backslash, in upper case and with its options,
  // as in PERL -W. The last row passes its length, 6, because the text holds a NUL that would
  // otherwise end it.
  const Case cases[] = {
      {"a.txt", "<?php echo 1;\n", true, nullptr},
      {"b.txt", "\n<?php\n", false, nullptr},
      {"c.txt", "#!/usr/bin/php\n<?php\n", true, "PHP"},
      {"d.txt", "   \n \t <?\n", true, nullptr},
      {"e.php", "<% x %>\n", true, nullptr},
      {"f.txt", "<% x %>\n", false, nullptr},
      {"g.php3", "<script language=php>\n", true, nullptr},
      {"h.txt", "<script>\n", false, nullptr},
      {"i", "#!/usr/bin/perl -w\nprint 1;\n", false, "PERL -W"},
      {"j", "#!/usr/bin/env python\n", false, "ENV PYTHON"},
      {"k", "#!C:\\Perl\\bin\\perl.exe\r\n", false, "PERL.EXE"},
      {"l", "#!\n", false, nullptr},
      {"m", "  #!/bin/sh\n", false, "SH"},
      {"n", "", false, nullptr},
      {"o", "#!/bin/sh", false, "SH"},
      {"p", "#!/x/\xc3\xa9", false, "\xc3\x89"},
      {"q", std::string("<?\0php", 6), true, nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = script(c.name, c.content);
    EXPECT_EQ(isPhpScript(path), c.php) << c.name;
    std::string text;
    EXPECT_EQ(readInterpreterLine(path, text), c.interpreter != nullptr) << c.name;
    // A null pointer must not reach the comparison, which would read it as a C string.
    if (c.interpreter) {
      EXPECT_EQ(text, c.interpreter) << c.name;
    }
  }
}

TEST_F(ResolutionTest, DecisionTable) {
  // Comes after SetUp has entered both components, whose folders the expected paths below are
  // built from.
  startService();
  const std::string perl = (dir_ / "perl" / "bin" / "perl").string();
  const std::string php = (dir_ / "phpc" / "php").string();
  const std::string panelPhp = engine().string();
  struct Case {
    std::string name;
    std::string content;
    fs::perms mode;
    bool runAsIs;
    bool panelPhp;
    Args argv;  // {} : an error, whose text starts with `error`
    std::string error;
  };
  const std::string s = (dir_ / "s").string() + "/";
  // The argument text is the same for each row, so a successful argv ends in a and b c. The
  // prog.sh and noexec rows differ in permission, not content: without the execute bit the shell
  // named in the first line is no known interpreter, and the error carries it as (SH). PHP scripts
  // go to the component's php, or with panelPhp to the panel's engine with -q added. The x.py,
  // z.pm and e.php rows are recognised without an interpreter line.
  const Case cases[] = {
      {"asis.txt", "text", kText, true, false, {s + "asis.txt", "a", "b c"}, ""},
      {"prog.sh", "#!/bin/sh\n", kExec, false, false, {s + "prog.sh", "a", "b c"}, ""},
      {"noexec",
       "#!/bin/sh\n",
       kText,
       false,
       false,
       {},
       "Unable to start (" + s + "noexec): Is not a known application (SH)"},
      {"t.txt", "<?php\n", kText, false, false, {php, s + "t.txt", "a", "b c"}, ""},
      {"u.txt", "<?php\n", kText, false, true, {panelPhp, "-q", s + "u.txt", "a", "b c"}, ""},
      {"v", "#!/usr/bin/perl\n", kText, false, false, {perl, s + "v", "a", "b c"}, ""},
      {"w", "#!/usr/bin/env php\n", kText, false, true, {panelPhp, "-q", s + "w", "a", "b c"}, ""},
      {"x.py",
       "print(1)\n",
       kText,
       false,
       false,
       {},
       "Unable to start (" + s + "x.py): Python is not installed"},
      {"y",
       "#!/usr/bin/python3\n",
       kText,
       false,
       false,
       {},
       "Unable to start (" + s + "y): Python is not installed"},
      {"z.pm", "1;\n", kText, false, false, {perl, s + "z.pm", "a", "b c"}, ""},
      {"e.php", "", kText, false, false, {php, s + "e.php", "a", "b c"}, ""},
      {"t.vbs",
       "x\n",
       kText,
       false,
       false,
       {"/usr/bin/cscript", "/nologo", s + "t.vbs", "a", "b c"},
       ""},
      {"t.xyz",
       "x\n",
       kText,
       false,
       false,
       {},
       "Unable to start (" + s + "t.xyz): Is not a known application"},
      {"plain",
       "x\n",
       kText,
       false,
       false,
       {},
       "Unable to start (" + s + "plain): Is not a known application"},
  };
  for (const Case& c : cases) {
    const std::string path = script(c.name, c.content, c.mode);
    // An empty argv marks a row that must raise. Its text is compared whole, and there is no
    // command line left to check.
    if (c.argv.empty()) {
      EXPECT_EQ(failure([&] { buildCommandLine(path, "a \"b c\"", c.runAsIs, c.panelPhp); }),
                c.error)
          << c.name;
      continue;
    }
    const CommandLine line = buildCommandLine(path, "a \"b c\"", c.runAsIs, c.panelPhp);
    EXPECT_EQ(line.argv, c.argv) << c.name;
  }
  // Texts of the interpreter forms.
  EXPECT_EQ(buildCommandLine(s + "u.txt", "a", false, true).text,
            "\"" + panelPhp + "\" -q \"" + s + "u.txt\" a");
  EXPECT_EQ(buildCommandLine(s + "t.vbs", "a", false, false).text,
            "\"/usr/bin/cscript\" /nologo \"" + s + "t.vbs\" a");
  // A batch file: every backslash-quote pair of the line is dropped.
  const std::string bat = script("x.bat", "@echo off\n");
  // The batch file is itself the program, although script wrote it without execute permission.
  // Both the text and argv come out without the quotes.
  const CommandLine b = buildCommandLine(bat, "say \\\"hi\\\"", false, false);
  EXPECT_EQ(b.text, "\"" + bat + "\" say hi");
  EXPECT_EQ(b.argv, (Args{bat, "say", "hi"}));
}

TEST_F(ResolutionTest, ComponentsMissingOrFailing) {
  // Replaces the whole list, dropping the two component lines SetUp added, so that the service
  // knows the product root but neither interpreter.
  config_ = {"setting PRODUCT_ROOT_D=" + root_.string()};
  startService();
  const std::string pl = script("t.pl", "print 1;\n");
  EXPECT_EQ(failure([&] { buildCommandLine(pl, "", false, false); }),
            "Unable to start (" + pl + "): Perl is not installed");
  const std::string ph = script("t.php", "<?php\n");
  EXPECT_EQ(failure([&] { buildCommandLine(ph, "", false, false); }),
            "Unable to start (" + ph + "): PHP is not installed");

  // A failed service query is not a candidate's failure: it ends the resolution at once.
  startService({"--error", "refused by the service"});
  try {
    // Goes through resolveCommand, which collects the errors of failing candidates. The service's
    // error must come out as a vexception with its own text, not as "Perl is not installed".
    resolveCommand(pl, "", {}, false, false);
    ADD_FAILURE() << "no error";
  } catch (const winutil::vexception& e) {
    EXPECT_EQ(e.text(), "refused by the service");
    // Stops the test here when the list is empty, since the checks below read its first element.
    ASSERT_FALSE(e.locations().empty());
    EXPECT_EQ(e.locations()[0].detail, "componentInfo for package 'perl'");
    EXPECT_EQ(e.locations()[0].function, "KorvelSrvClient::componentInfo");
    EXPECT_EQ(e.locations()[0].line, 583);
  }
}

TEST_F(ResolutionTest, SearchOrderAndCandidates) {
  const std::string d = (dir_ / "s").string();
  // An absolute program: found in the first step.
  const std::string prog = script("prog", "#!/bin/sh\n", kExec);
  EXPECT_EQ(resolveCommand(prog, "x", {}, false, false).text, "\"" + prog + "\" x");

  // No file "tool": its "tool.*" candidates in name order; a FIFO (which would block a reader)
  // and a directory are no candidates; failed ones are collected and then dropped.
  script("tool.ini", "[x]\n");
  script("tool.sh", "#!/bin/sh\n", kExec);
  script("tool.zz", "#!/bin/sh\n", kExec);
  ASSERT_EQ(::mkfifo((dir_ / "s" / "tool.fifo").c_str(), 0700), 0);
  fs::create_directories(dir_ / "s" / "tool.d");
  const std::string tool = d + "/tool";
  // In byte order tool.ini is tried first and fails as unknown, then tool.sh is executable and
  // wins. The equally executable tool.zz is not reached, and the error for tool.ini does not
  // surface.
  EXPECT_EQ(resolveCommand(tool, "", {}, false, false).argv, Args{d + "/tool.sh"});

  // Every candidate failing: the collected texts, one per line, in order.
  script("bad.ini", "x\n");
  script("bad.txt", "y\n");
  // The line feed stands between the texts only, with none after the last.
  EXPECT_EQ(failure([&] { resolveCommand(d + "/bad", "", {}, false, false); }),
            "Unable to start (" + d + "/bad.ini): Is not a known application\n" +
                "Unable to start (" + d + "/bad.txt): Is not a known application");

  // Nothing anywhere.
  const std::string none = d + "/none";
  EXPECT_EQ(failure([&] { resolveCommand(none, "", {}, false, false); }),
            "'" + none +
                "' is not recognized as an internal or external command, operable program or "
                "batch file.");
  ASSERT_EQ(::mkfifo((dir_ / "s" / "only.fifo").c_str(), 0700), 0);
  // The FIFO is the only match, so this counts as finding nothing rather than as a failed
  // candidate. Looking for the quote at position 0 tests how the text begins: "not recognized"
  // starts with a quote, a candidate's error with "Unable".
  EXPECT_EQ(failure([&] { resolveCommand(d + "/only", "", {}, false, false); }).rfind("'", 0), 0u);

  // Relative names: the PATH entry of the environment, and only the one named exactly PATH.
  const std::string name = "ignix-test-tool-" + std::to_string(getpid());
  fs::create_directories(dir_ / "bin");
  writeFile(dir_ / "bin" / name, "#!/bin/sh\n", kExec);
  const std::string bin = (dir_ / "bin").string();
  // The folder /nowhere comes first to show that a PATH entry without a match does not end the
  // search.
  EXPECT_EQ(resolveCommand(name, "", {"PATHEXT=.COM", "PATH=/nowhere:" + bin}, false, false).argv,
            Args{bin + "/" + name});
  // Both entries point at the folder that holds the tool, so finding it would mean that one of
  // them was taken for PATH.
  EXPECT_EQ(failure([&] {
              resolveCommand(name, "", {"PATHEXT=" + bin, "Path=" + bin}, false, false);
            }).rfind("'" + name + "' is not recognized", 0),
            0u);
  EXPECT_EQ(failure([&] {
              resolveCommand(name, "", {}, false, false);
            }).rfind("'" + name + "' is not recognized", 0),
            0u)
      << "an empty environment searches no PATH";
}

}  // namespace
}  // namespace ignix
