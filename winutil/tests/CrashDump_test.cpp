/*
 * Checks crash reporting from outside, by letting a helper program fault in a child process and
 * inspecting what it leaves behind. Each test writes settings to a private registry, starts the
 * helper in one of its modes, and then compares the printed lines, the exit status and the files
 * in the report folder. Settings have to be in place before the helper starts, because the folder
 * is prepared when the library loads. Two tests instead keep the helper waiting after load, so
 * that files can be moved or removed before the fault.
 */
#include "winutil/CrashDump.h"

#include "korvel/registry/Registry.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/PanelEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace winutil {
namespace {

namespace fs = std::filesystem;
namespace kr = korvel::registry;

// The status stays -1 until the child has been waited for, so a run that never finished cannot
// pass for success.
struct HelperRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Collects output until the end, a 30-second silence or 100 lines, and only then takes the exit
// status. The end markers are not stored, so a timeout shows up as missing lines; that is why
// callers check the number of lines before indexing.
HelperRun runHelper(const std::vector<std::string>& args) {
  korvel::testing::ChildProcess child(WINUTIL_CRASH_HELPER, args);
  HelperRun run;
  for (int i = 0; i < 100; ++i) {
    const std::string line = child.readLine(30000);
    if (line == "<eof>" || line == "<timeout>") break;
    run.lines.push_back(line);
  }
  run.status = child.finish();
  return run;
}

// A file that cannot be opened gives an empty string, which makes the searches for expected text
// fail.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private registry and product root for each test; helpers inherit them.
class CrashDumpTest : public ::testing::Test {
 protected:
  // The environment comes first, so that the key is created in the private registry. Only "root"
  // is made here; the report folder is left out so that tests can tell whether the library created
  // it. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-crash");
    dir_ = panel_->dir();
    fs::create_directories(dir_ / "root");
    ASSERT_EQ(kr::Key::create(kr::Hive::LocalMachine, kKey, kr::View::Wow64_32, key_),
              kr::kSuccess);
    ASSERT_EQ(key_.setString("PRODUCT_ROOT_D", (dir_ / "root").string()), kr::kSuccess);
  }
  // The key is closed while the environment it was opened in still exists.
  void TearDown() override {
    key_.close();
    panel_.reset();
  }
  // The folder expected for this product root when no other location is set. Nothing here creates
  // it.
  fs::path dumps() const { return dir_ / "root" / "etc" / "crashdumps"; }
  // A missing folder counts as no reports. Directory order is unspecified, hence the sorting;
  // since "." sorts before "_", a name without a suffix comes ahead of the same name with "_1".
  std::vector<fs::path> reports() const {
    std::vector<fs::path> found;
    if (!fs::exists(dumps())) return found;
    for (const auto& entry : fs::directory_iterator(dumps())) {
      if (entry.path().extension() == ".dmp") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  static constexpr const char* kKey = "SOFTWARE\\Korvel\\Zem Config\\Config";
  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  fs::path dir_;
  kr::Key key_;
};

TEST_F(CrashDumpTest, SettingsDecideWhetherAndWhere) {
  HelperRun run = runHelper({"settings"});
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  // Only the product root is set so far, so these are the defaults: on, and ten reports kept.
  EXPECT_EQ(run.lines[0],
            "enabled=1 max=10 dir=" + dumps().string() + " name=winutil_crash_helper");
  struct stat st {};
  ASSERT_EQ(stat(dumps().c_str(), &st), 0) << "made at load";
  // Group and others may add files but not list the folder, and the sticky bit stops them from
  // removing files of other users. The mask is 07777 because 0777 would hide that bit.
  EXPECT_EQ(st.st_mode & 07777, 01733u);

  ASSERT_EQ(
      key_.setString("CrashDumpsLocation", "%KORVEL_TEST_DUMPS%/elsewhere", kr::REG_EXPAND_SZ),
      kr::kSuccess);
  // The variable is set after the value was stored, so the expansion can only happen on reading.
  // It must exist before the helper starts in order to be inherited.
  setenv("KORVEL_TEST_DUMPS", dir_.c_str(), 1);
  ASSERT_EQ(key_.setDword("CrashDumpsMaxCount", 3), kr::kSuccess);
  run = runHelper({"settings"});
  unsetenv("KORVEL_TEST_DUMPS");
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0],
            "enabled=1 max=3 dir=" + (dir_ / "elsewhere").string() + " name=winutil_crash_helper");
  EXPECT_TRUE(fs::is_directory(dir_ / "elsewhere"));

  // Off: an empty product root even with a location; "CrashDumpsEnabled" 0; a value of the
  // wrong type.
  ASSERT_EQ(key_.setString("PRODUCT_ROOT_D", ""), kr::kSuccess);
  // The location from the previous step is still set, so the empty root alone is what turns
  // reports off.
  run = runHelper({"settings"});
  ASSERT_EQ(run.lines.size(), 1u);
  // Only the nine characters of the switch are compared; the rest of the line is left open when
  // reports are off.
  EXPECT_EQ(run.lines[0].substr(0, 9), "enabled=0");
  ASSERT_EQ(key_.setString("PRODUCT_ROOT_D", (dir_ / "root2").string()), kr::kSuccess);
  // Without a location the folder would come from "root2", which does not exist yet. Its absence
  // after the run shows that nothing was prepared.
  ASSERT_EQ(key_.deleteValue("CrashDumpsLocation"), kr::kSuccess);
  ASSERT_EQ(key_.setDword("CrashDumpsEnabled", 0), kr::kSuccess);
  run = runHelper({"settings"});
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].substr(0, 9), "enabled=0");
  EXPECT_FALSE(fs::exists(dir_ / "root2")) << "nothing is created when off";
  // The text "1" replaces the number 0. It must count as off, not fall back to the default, which
  // is on.
  ASSERT_EQ(key_.setString("CrashDumpsEnabled", "1"), kr::kSuccess);
  run = runHelper({"settings"});
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].substr(0, 9), "enabled=0");
}

TEST_F(CrashDumpTest, GuardedFaultsBecomeExceptionsAndReports) {
  const struct {
    const char* fault;
    const char* code;
    const char* signal;
  } cases[] = {{"null", "0xc0000005", "SIGSEGV"},
               {"divide", "0xc0000094", "SIGFPE"},
               {"overflow", "0xc0000005", "SIGSEGV"}};
  for (const auto& c : cases) {
    // Each fault starts with an empty folder, so the single report found afterwards belongs to it.
    fs::remove_all(dumps());
    fs::create_directories(dumps());
    const HelperRun run = runHelper({"guarded", c.fault});
    EXPECT_EQ(run.status, 0) << c.fault;
    ASSERT_EQ(run.lines.size(), 2u) << c.fault;
    // The line number is copied from the actual output, so everything except that number is pinned
    // and edits to the helper's source do not break the test.
    EXPECT_EQ(run.lines[0], std::string("C structured exception: ") + c.code +
                                "|   at probe(x)(Probe::run line " +
                                run.lines[0].substr(run.lines[0].rfind(' ') + 1));
    EXPECT_EQ(run.lines[1], "alive");
    const std::vector<fs::path> found = reports();
    ASSERT_EQ(found.size(), 1u) << c.fault;
    const std::string name = found[0].filename().string();
    EXPECT_EQ(name.rfind("winutil_crash_helper", 0), 0u) << name;
    // 19 characters follow the program name: 15 for the time and 4 for ".dmp".
    EXPECT_EQ(name.size(), std::string("winutil_crash_helper").size() + 19) << name;
    struct stat st {};
    ASSERT_EQ(stat(found[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = readFile(found[0]);
    for (const std::string& section :
         {std::string("Signal: ") + c.signal, std::string("Exception code: ") + c.code,
          std::string("Backtrace:\n"), std::string("Memory map:\n"),
          std::string("Program: winutil_crash_helper")}) {
      EXPECT_NE(text.find(section), std::string::npos) << c.fault << ": " << section;
    }
    EXPECT_NE(text.find("[stack]"), std::string::npos) << "the memory map is copied";
    // The frames down to the fault and below, each as "<object>(<symbol>+<offset>)[<address>]".
    const std::size_t frames = text.find("Backtrace:\n");
    const std::size_t map = text.find("\nMemory map:\n");
    ASSERT_LT(frames, map);
    // The search is limited to the text between the two headings, so nothing in the memory map can
    // stand in for a stack frame.
    EXPECT_NE(text.substr(frames, map - frames).find(")[0x"), std::string::npos)
        << c.fault << ": the backtrace lists the stack's frames:\n"
        << text.substr(frames, map - frames);
  }
}

TEST_F(CrashDumpTest, NoReportBehindALinkedFolder) {
  const fs::path target = dir_ / "target";
  fs::create_directories(target);
  // Before start: the folder, then a folder above it, is a link.
  for (const fs::path& linked : {dumps(), dumps().parent_path()}) {
    // remove_all() deletes a link itself and does not follow it, so the target folder survives
    // into the next round.
    fs::remove_all(dir_ / "root" / "etc");
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(target, linked);
    // In the second round "etc" is the link. With "crashdumps" present behind it, the full path
    // leads to a real folder, so checking only the last component would not notice the link.
    if (linked != dumps()) fs::create_directories(target / "crashdumps");
    const HelperRun run = runHelper({"guarded", "null"});
    EXPECT_EQ(run.status, 0);
    // The walk is recursive because in the second round a stray report would lie one level down,
    // in target/crashdumps.
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      EXPECT_NE(entry.path().extension(), ".dmp") << entry.path();
    }
  }
  // After load: the folder moved away and a link put in its place.
  fs::remove_all(dir_ / "root" / "etc");
  fs::remove_all(target);
  fs::create_directories(target);
  korvel::testing::ChildProcess helper(WINUTIL_CRASH_HELPER, {"wait-guarded"});
  // This line tells that the library has loaded and its folder is open. Swapping the folder
  // earlier would only repeat the cases above.
  ASSERT_EQ(helper.readLine(), "loaded");
  // A rename leaves the directory itself unchanged, so a descriptor opened at load still leads to
  // it under its new name.
  fs::rename(dumps(), dir_ / "moved");
  fs::create_directory_symlink(target, dumps());
  ASSERT_TRUE(helper.writeLine("go"));
  EXPECT_EQ(helper.readLine().rfind("C structured exception: 0xc0000005", 0), 0u);
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_TRUE(fs::is_empty(target)) << "nothing behind the link";
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "moved")) {
    // The comparison adds 1 for each report and 0 for other files.
    kept += entry.path().extension() == ".dmp";
  }
  EXPECT_EQ(kept, 1u) << "the report went to the folder opened at load";
}

// The program's name is read when a report is made: a program file named with ".exe" (any case)
// and removed while it runs (an upgrade) still names its reports, without either ending.
TEST_F(CrashDumpTest, AReportIsNamedAfterTheProgramFileWhenItIsMade) {
  const fs::path copy = dir_ / "replaced.EXE";
  fs::copy_file(WINUTIL_CRASH_HELPER, copy);
  fs::permissions(copy, fs::perms::owner_all);
  korvel::testing::ChildProcess helper(copy.string(), {"wait-guarded"});
  ASSERT_EQ(helper.readLine(), "loaded");
  // On Linux, /proc/self/exe of a running program whose file is gone reads with " (deleted)"
  // appended, here after ".EXE". Neither may end up in the report's name.
  fs::remove(copy);
  ASSERT_TRUE(helper.writeLine("go"));
  EXPECT_EQ(helper.readLine().rfind("C structured exception: 0xc0000005", 0), 0u);
  EXPECT_EQ(helper.finish(), 0);
  const std::vector<fs::path> found = reports();
  ASSERT_EQ(found.size(), 1u);
  const std::string name = found[0].filename().string();
  // The "2" is the first digit of the year, which shows that the time follows the bare name
  // directly.
  EXPECT_EQ(name.rfind("replaced2", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("replaced").size() + 19) << name;
  EXPECT_NE(readFile(found[0]).find("Program: replaced\n"), std::string::npos);
}

TEST_F(CrashDumpTest, TwoReportsInOneSecondAndOnAnotherThread) {
  HelperRun run = runHelper({"twice"});
  EXPECT_EQ(run.status, 0);
  std::vector<fs::path> found = reports();
  ASSERT_EQ(found.size(), 2u) << "the second report does not replace the first";
  const std::string first = found[0].stem().string();
  const std::string second = found[1].stem().string();
  // Either both in one second (the second with a suffix) or in two seconds.
  if (second.rfind(first, 0) == 0) {
    EXPECT_EQ(second, first + "_1");
  }

  run = runHelper({"wait"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{"clean"});

  run = runHelper({"thread"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  // The "|" after the code shows that more text follows it, as in the guarded runs.
  EXPECT_EQ(run.lines[0].rfind("C structured exception: 0xc0000005|", 0), 0u) << run.lines[0];
}

// The translator's own entry, for a fault its caller caught: a report when reports are on
// (through writeCrashDump and internalDumpMiniDump), then the exception; without reports only
// the exception.
TEST_F(CrashDumpTest, TheTranslatorReportsThenThrows) {
  HelperRun run = runHelper({"translate"});
  EXPECT_EQ(run.status, 0);
  // The whole line is compared: an exception thrown by the translator directly carries the code
  // and no call trace after it.
  EXPECT_EQ(run.lines, std::vector<std::string>{"C structured exception: 0xc0000005"});
  std::vector<fs::path> found = reports();
  ASSERT_EQ(found.size(), 1u);
  const std::string text = readFile(found[0]);
  EXPECT_NE(text.find("Program: winutil_crash_helper\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Signal: SIGSEGV (11)"), std::string::npos) << text;
  EXPECT_NE(text.find("Exception code: 0xc0000005"), std::string::npos) << text;
  EXPECT_NE(text.find("Address: 0x0000000000000010"), std::string::npos) << text;

  // The first run's report is removed so that it cannot be counted again. The folder may stay
  // missing, since reports() treats that as empty.
  fs::remove_all(dumps());
  ASSERT_EQ(key_.setDword("CrashDumpsEnabled", 0), kr::kSuccess);
  run = runHelper({"translate"});
  EXPECT_EQ(run.lines, std::vector<std::string>{"C structured exception: 0xc0000005"});
  EXPECT_TRUE(reports().empty());
}

// One report to a path of the caller's: a second one to the same path gets "_1"; a folder that
// is missing or behind a link gets none, and the caller goes on.
TEST_F(CrashDumpTest, AReportToAGivenPath) {
  fs::create_directories(dir_ / "given");
  fs::create_directory_symlink(dir_ / "given", dir_ / "linked");
  const std::string path = (dir_ / "given" / "explicit.dmp").string();
  // The four paths are a fresh name, the same name again, a folder that does not exist and a
  // folder reached through a link.
  const HelperRun run = runHelper({"dump", path, path, (dir_ / "missing" / "x.dmp").string(),
                                   (dir_ / "linked" / "behind.dmp").string()});
  EXPECT_EQ(run.status, 0);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back().substr(run.lines.back().size() - 4), "done") << "the caller goes on";
  // Each refused path is logged (to the console here) as a failure of its own.
  std::vector<std::string> failures;
  for (const std::string& line : run.lines) {
    // Lines that start with "   at " are the trace of the failure above them. Since exactly two
    // others may remain, the last line, which ends in "done", has to be a trace line as well.
    if (line.rfind("   at ", 0) != 0) failures.push_back(line);
  }
  ASSERT_EQ(failures.size(), 2u) << "the missing folder and the link";
  EXPECT_EQ(failures[0],
            "No such file or directory (Error code 2) at Unable to generate dump file");
  // The words are the system's for ELOOP, while the number is the Win32 error for a file name that
  // cannot be resolved. Code 2 above means a missing file in both numberings.
  EXPECT_EQ(failures[1].rfind("Too many levels of symbolic links (Error code 1921) at Unable to "
                              "generate dump file",
                              0),
            0u)
      << failures[1];
  std::set<std::string> names;
  // "linked" leads to this same folder, so the listing also proves that behind.dmp was not written
  // through the link. The suffix goes before the extension.
  for (const auto& entry : fs::directory_iterator(dir_ / "given")) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"explicit.dmp", "explicit_1.dmp"}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = readFile(path);
  EXPECT_NE(text.find("Exception code: 0xc0000094"), std::string::npos) << text;
  EXPECT_NE(text.find("Signal: SIGFPE"), std::string::npos) << text;
  // A missing folder is reported as a failure and not created.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(CrashDumpTest, UnguardedFaultsGoToThePreviousHandler) {
  HelperRun run = runHelper({"unguarded"});
  // 128 plus the signal number is the shell's way of writing an end by signal; SIGSEGV is 11 on
  // Linux, so 139 is expected. The line "engine" shows that the earlier handler got the fault.
  EXPECT_EQ(run.status, 128 + SIGSEGV);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"installed", "engine"}));
  EXPECT_TRUE(reports().empty()) << "no report outside a guard";

  // A signal sent to the process is not a fault, even inside a guard.
  run = runHelper({"sent"});
  // The same handler is reached here, but the process carries on and exits normally, with no
  // exception line printed.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"engine", "survived"}));
  EXPECT_TRUE(reports().empty());
}

// As a PHP extension: the library lives in a module loaded after the engine set its handler.
TEST_F(CrashDumpTest, AModuleGuardsItsOwnCallsAndLeavesTheRestToTheEngine) {
  for (const char* after : {"stay", "unload"}) {
    const HelperRun run = runHelper({"module", WINUTIL_GUARD_PROBE, after});
    EXPECT_EQ(run.status, 128 + SIGSEGV) << after;
    std::vector<std::string> expected{"C structured exception: 0xc0000005"};
    // "safe" is expected between the guarded fault and the final one. After the module is
    // unloaded, a later fault must still reach the engine's handler and not code that is no longer
    // mapped.
    if (std::string(after) == "unload") expected.push_back("safe");
    expected.push_back("engine");
    EXPECT_EQ(run.lines, expected) << after;
  }
}

TEST_F(CrashDumpTest, AbortIsReportedThenTakesItsCourse) {
  const HelperRun run = runHelper({"abort"});
  // The report does not turn the abort into an exception: the process still ends with SIGABRT, 128
  // + 6 = 134.
  EXPECT_EQ(run.status, 128 + SIGABRT);
  const std::vector<fs::path> found = reports();
  ASSERT_EQ(found.size(), 1u);
  const std::string text = readFile(found[0]);
  EXPECT_NE(text.find("Signal: SIGABRT"), std::string::npos);
  EXPECT_NE(text.find("Exception code: 0xc0000374"), std::string::npos);
}

// At unload, or once before it when a program asks (and then not again at exit: a report put
// there afterwards stays).
TEST_F(CrashDumpTest, UnloadKeepsTheNewestReports) {
  // maxCount is the setting written to the registry, kept the number of reports that should
  // remain, and mode the helper's way of reaching the pruning.
  struct Case {
    std::uint32_t maxCount;
    std::size_t kept;
    const char* mode;
  };
  // A maximum of 0 keeps no report at all; it does not mean unlimited.
  for (const Case c : {Case{10, 10, "exit"}, Case{0, 0, "exit"}, Case{10, 10, "prune-early"},
                       Case{0, 0, "prune-early"}}) {
    fs::remove_all(dumps());
    fs::create_directories(dumps());
    ASSERT_EQ(key_.setDword("CrashDumpsMaxCount", c.maxCount), kr::kSuccess);
    // Twelve reports, one minute apart, written out of order; a .ZIP and a folder beside them.
    const auto now = fs::file_time_type::clock::now();
    // A higher number is newer: r0 is 60 minutes old and r11 is 49. The shuffled creation order
    // keeps a cleanup that follows creation or directory order from passing by chance.
    for (int i : {3, 0, 11, 7, 1, 9, 4, 2, 10, 5, 8, 6}) {
      const fs::path file = dumps() / ("r" + std::to_string(i) + ".dmp");
      std::ofstream(file) << i;
      fs::last_write_time(file, now - std::chrono::minutes(60 - i));
    }
    // Neither may be counted or removed: one has another extension, the other is a folder despite
    // its ".dmp" name.
    std::ofstream(dumps() / "reports.ZIP") << "zip";
    fs::create_directory(dumps() / "folder.dmp");
    ASSERT_EQ(runHelper({c.mode}).status, 0) << c.mode;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dumps())) {
      left.insert(entry.path().filename().string());
    }
    std::set<std::string> expected{"reports.ZIP", "folder.dmp"};
    // With 10 kept the loop starts at 12 - 10 = 2 and expects r2 to r11. With 0 kept it starts at
    // 12 and adds nothing.
    for (std::size_t i = 12 - c.kept; i < 12; ++i)
      expected.insert("r" + std::to_string(i) + ".dmp");
    // This file remains even with a maximum of 0, which shows that the early cleanup is not
    // repeated at exit.
    if (std::string(c.mode) == "prune-early") expected.insert("late.dmp");
    EXPECT_EQ(left, expected) << "max " << c.maxCount << " " << c.mode;
  }
}

// A module's profile: its own switch, read at every fault, its own names with microseconds,
// the product's folder only when it exists, and the panel's settings out of play.
TEST_F(CrashDumpTest, AProfileHasItsOwnSwitchNamesAndFolder) {
  // The panel's own switch is off throughout, so any report below comes from the profile's switch
  // alone.
  ASSERT_EQ(key_.setDword("CrashDumpsEnabled", 0), kr::kSuccess);
  struct Case {
    const char* what;
    std::function<void()> setSwitch;
    bool folder;
    bool report;
  };
  // Only the exact text "true" switches reports on; other capitals, digits, numbers and a leading
  // space do not. Each entry sets its own value, so the order does not matter. The last one has
  // the switch on but no folder.
  const Case cases[] = {
      {"true", [&] { key_.setString("GenerateProbeCrashDumps", "true"); }, true, true},
      {"capitals", [&] { key_.setString("GenerateProbeCrashDumps", "TRUE"); }, true, false},
      {"digit", [&] { key_.setString("GenerateProbeCrashDumps", "1"); }, true, false},
      {"number", [&] { key_.setDword("GenerateProbeCrashDumps", 1); }, true, false},
      {"spaces", [&] { key_.setString("GenerateProbeCrashDumps", " true"); }, true, false},
      {"missing", [&] { key_.deleteValue("GenerateProbeCrashDumps"); }, true, false},
      {"no folder", [&] { key_.setString("GenerateProbeCrashDumps", "true"); }, false, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "root" / "etc");
    if (c.folder) fs::create_directories(dumps());
    c.setSwitch();
    const HelperRun run = runHelper({"profile", "null"});
    EXPECT_EQ(run.status, 0) << c.what;
    // Both lines are required in every case, because the guard turns the fault into an exception
    // whether or not a report is written.
    ASSERT_EQ(run.lines.size(), 2u) << c.what;
    EXPECT_EQ(run.lines[0].rfind("C structured exception: 0xc0000005", 0), 0u) << c.what;
    EXPECT_EQ(fs::exists(dumps()), c.folder) << c.what << ": the folder is never made";
    const std::vector<fs::path> found = reports();
    ASSERT_EQ(found.size(), c.report ? 1u : 0u) << c.what;
    if (!c.report) continue;
    // probe_YYYYMMDD_HHMMSS.uuuuuu.dmp
    const std::string name = found[0].filename().string();
    // The sample gives the length: 6 for "probe_", 8 for the date, 1, 6 for the time, 1, 6 for the
    // microseconds and 4 for ".dmp", 32 in all.
    ASSERT_EQ(name.size(), std::string("probe_20240131_142359.012345.dmp").size()) << name;
    EXPECT_EQ(name.rfind("probe_", 0), 0u) << name;
    // These positions sample the digit groups: the date fills 6 to 13, the time 15 to 20 and the
    // microseconds 22 to 27.
    for (std::size_t i : {6u, 7u, 13u, 15u, 20u, 22u, 27u})
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
    EXPECT_EQ(name[14], '_') << name;
    EXPECT_EQ(name[21], '.') << name;
    EXPECT_EQ(name.substr(28), ".dmp") << name;
    struct stat st {};
    ASSERT_EQ(stat(found[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(found[0]).find("Signal: SIGSEGV"), std::string::npos);
  }
  // A root written with a trailing separator names the same folder; an empty root none.
  fs::create_directories(dumps());
  key_.setString("GenerateProbeCrashDumps", "true");
  ASSERT_EQ(key_.setString("PRODUCT_ROOT_D", (dir_ / "root").string() + "/"), kr::kSuccess);
  EXPECT_EQ(runHelper({"profile", "divide"}).status, 0);
  // The loop's last case removed the folder, so the count starts from zero here. It must still be
  // 1 after the run with an empty root.
  EXPECT_EQ(reports().size(), 1u);
  ASSERT_EQ(key_.setString("PRODUCT_ROOT_D", ""), kr::kSuccess);
  EXPECT_EQ(runHelper({"profile", "null"}).status, 0);
  EXPECT_EQ(reports().size(), 1u);
}

// At unload a profile keeps the newest of its own reports and leaves every other file alone.
TEST_F(CrashDumpTest, AProfilePrunesOnlyItsOwnReports) {
  fs::create_directories(dumps());
  // The profile has its own switch, but the number of reports it keeps comes from this common
  // setting.
  ASSERT_EQ(key_.setDword("CrashDumpsMaxCount", 3), kr::kSuccess);
  const auto now = fs::file_time_type::clock::now();
  // Both prefixes get a file for each age, so counting them together would leave fewer than three
  // probe reports. By age alone, probe_3 to probe_5 are the newest.
  for (int i : {4, 0, 2, 5, 1, 3}) {
    for (const char* prefix : {"probe_", "other_"}) {
      const fs::path file = dumps() / (prefix + std::to_string(i) + ".dmp");
      std::ofstream(file) << i;
      fs::last_write_time(file, now - std::chrono::minutes(60 - i));
    }
  }
  ASSERT_EQ(runHelper({"profile-exit"}).status, 0);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dumps()))
    left.insert(entry.path().filename().string());
  std::set<std::string> expected{"probe_3.dmp", "probe_4.dmp", "probe_5.dmp"};
  for (int i = 0; i < 6; ++i) expected.insert("other_" + std::to_string(i) + ".dmp");
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace winutil
