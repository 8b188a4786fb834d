/*
 * Checks what is reported about the processor, memory, network cards, system name and environment.
 * Parsing functions are fed fixed text, so their results do not depend on the machine. The live
 * figures are compared with a second source, such as /sys or uname, or only with limits that hold
 * everywhere. Tests that change the process's affinity or environment put it back before they end.
 */
#include "korvel_util/SystemInfo.h"

#include "winutil/RunTime.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace korvel_util {
namespace {

// A file that cannot be opened gives an empty string, which atoi turns into 0.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The form depends on the architecture. For 0 the revision follows in decimal, 0x3a09 being 14857;
// for 2 the level follows; and an unknown one shows its number and level, as in "unknown-12.8".
TEST(SystemInfo, MachineTextFollowsTheArchitectureTable) {
  const struct {
    std::uint32_t architecture, level, revision;
    const char* text;
  } cases[] = {
      {0, 6, 0x3a09, "i686-14857"}, {2, 21, 0, "alpha21"},   {6, 7, 0, "ia64"},
      {9, 6, 0x5501, "amd64"},      {10, 6, 0, "i686wow64"}, {12, 8, 0, "unknown-12.8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machineText(c.architecture, c.level, c.revision), c.text) << c.architecture;
  }
  EXPECT_EQ(architectureOf("x86_64"), 9u);
  EXPECT_EQ(architectureOf("i686"), 0u);
  EXPECT_EQ(architectureOf("aarch64"), 12u);
  EXPECT_EQ(architectureOf("riscv64"), 0xFFFFu);
}

TEST(SystemInfo, LevelAndRevisionComeFromTheFirstProcessor) {
  // The starting 99 shows that both values really are written. The second call finds the first
  // one's results in them and must reset them to 0 when the fields are missing.
  std::uint32_t level = 99, revision = 99;
  processorLevelAndRevision(
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
      "model name\t: Intel(R) Xeon(R)\nstepping\t: 7\n\nprocessor\t: 1\ncpu family\t: 15\n",
      level, revision);
  EXPECT_EQ(level, 6u);
  // The model goes above the low byte and the stepping into it: 85 * 256 + 7 = 21767. The "model
  // name" line must not be taken for "model", nor the second processor's family 15 for the
  // first's.
  EXPECT_EQ(revision, (85u << 8) | 7u);
  processorLevelAndRevision("processor\t: 0\nBogoMIPS\t: 50.00\n", level, revision);
  EXPECT_EQ(level, 0u);
  EXPECT_EQ(revision, 0u);
}

TEST(SystemInfo, MemoryFiguresAreWholeMebibytes) {
  // One byte short of 1024 MiB gives 1023, so the figure is rounded down.
  EXPECT_EQ(toMiB(1073741823ull), 1023u);
  EXPECT_EQ(toMiB(1073741824ull), 1024u);
  EXPECT_EQ(toMiB(0), 0u);
  const HardwareInfo h = hardwareInfo();
  EXPECT_GT(h.totalPhys, 0u);
  EXPECT_LE(h.availPhys, h.totalPhys);
  EXPECT_GE(h.totalPageFile, h.totalPhys);
  EXPECT_LE(h.availVirtual, h.totalVirtual);
  EXPECT_EQ(h.availExtendedVirtual, 0u);
  EXPECT_GE(h.numberOfProcessors, 1u);
  EXPECT_GE(h.activeProcessors, 1u);
}

TEST(SystemInfo, ActiveProcessorsFollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // The search starts from the saved mask because processor 0 may not be among those this process
  // is allowed to use.
  int firstCpu = 0;
  while (!CPU_ISSET(firstCpu, &saved)) ++firstCpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(firstCpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Read while pinned but checked only after the mask is restored, so a wrong count cannot leave
  // later tests on one processor.
  const HardwareInfo h = hardwareInfo();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(h.activeProcessors, 1u);
}

// What /sys says of the interfaces of this network namespace: 6-byte addresses, loopback left
// out, by interface index, in upper case.
TEST(SystemInfo, MacAddressesMatchSysfs) {
  // The map sorts by interface index, since readdir returns the entries in no fixed order.
  std::map<int, std::string> expected;
  DIR* dir = opendir("/sys/class/net");
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string base = "/sys/class/net/" + name + "/";
    if (std::atoi(readAll(base + "addr_len").c_str()) != 6) continue;
    // Loopback also has a 6-byte address, so the length test above does not remove it.
    if (std::atoi(readAll(base + "type").c_str()) == 772) continue;
    std::string address = readAll(base + "address");
    // The sysfs text ends in a line feed. If there is nothing else, npos + 1 wraps to 0 and the
    // whole string is erased.
    address.erase(address.find_last_not_of("\n") + 1);
    std::transform(address.begin(), address.end(), address.begin(), ::toupper);
    expected[std::atoi(readAll(base + "ifindex").c_str())] = address;
  }
  closedir(dir);
  std::vector<std::string> want;
  for (const auto& [index, address] : expected) want.push_back(address);
  EXPECT_EQ(macAddresses(), want);
}

// Keys must match in full: "PRETTY" may not pick up the earlier PRETTY_NAME line, and VERSION_ID
// is not answered from VERSION. Quotes of either kind are removed, and \" inside double quotes
// becomes a plain quote.
TEST(SystemInfo, OsReleaseValuesAreUnquoted) {
  const std::string text =
      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian \\\"GNU\\\"/Linux 12\"\nID=debian\n"
      "VERSION='12 (bookworm)'\nPRETTY=no\n";
  EXPECT_EQ(osReleaseValue(text, "PRETTY_NAME"), "Debian \"GNU\"/Linux 12");
  EXPECT_EQ(osReleaseValue(text, "ID"), "debian");
  EXPECT_EQ(osReleaseValue(text, "VERSION"), "12 (bookworm)");
  EXPECT_EQ(osReleaseValue(text, "VERSION_ID"), "");
  EXPECT_EQ(osReleaseValue(text, "PRETTY"), "no");
}

TEST(SystemInfo, HostOsNameFallsBackToLinux) {
  // An array rather than a pointer to the literal, because mkdtemp writes the chosen name over the
  // X's.
  char dirTemplate[] = "/tmp/korvel-osrel-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::ofstream(dir + "/named") << "NAME=Foo\nPRETTY_NAME=\"Foo Linux 1\"\n";
  std::ofstream(dir + "/unnamed") << "NAME=Foo\n";
  EXPECT_EQ(hostOsName(dir + "/named"), "Foo Linux 1");
  EXPECT_EQ(hostOsName(dir + "/unnamed"), "Linux");
  EXPECT_EQ(hostOsName(dir + "/missing"), "Linux");
  // A file that is there but cannot be read is a failure, not a guess.
  EXPECT_THROW(hostOsName(dir), winutil::Error);
  unlink((dir + "/named").c_str());
  unlink((dir + "/unnamed").c_str());
  rmdir(dir.c_str());
  EXPECT_FALSE(hostOsName().empty());
}

TEST(SystemInfo, MachineInformationIsUname) {
  const MachineInformation m = machineInformation();
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  EXPECT_EQ(m.sysname, name.sysname);
  EXPECT_EQ(m.release, name.release);
  EXPECT_EQ(m.version, name.version);
  EXPECT_FALSE(m.nodename.empty());
  // Only the beginning is compared, so the reported name may be longer than the one uname gives.
  EXPECT_EQ(m.nodename.compare(0, std::strlen(name.nodename), name.nodename), 0);
}

TEST(SystemInfo, EnvironmentVariablesAreSetOrRefused) {
  setEnvironmentVariable("KORVEL_UTIL_TEST_VAR", "a b");
  EXPECT_STREQ(getenv("KORVEL_UTIL_TEST_VAR"), "a b");
  setEnvironmentVariable("KORVEL_UTIL_TEST_VAR", "");
  // An empty value must leave the variable present but empty, which is not the same as removing
  // it.
  ASSERT_NE(getenv("KORVEL_UTIL_TEST_VAR"), nullptr);
  EXPECT_STREQ(getenv("KORVEL_UTIL_TEST_VAR"), "");
  // Names that are empty or contain "=" cannot be stored in an environment, and a zero byte would
  // cut the name or value short. The explicit lengths keep that byte in the test strings.
  const std::pair<std::string, std::string> refused[] = {
      {"", "x"},
      {"A=B", "x"},
      {std::string("A\0B", 3), "x"},
      {"KORVEL_UTIL_TEST_VAR", std::string("x\0y", 3)}};
  for (const auto& [name, value] : refused) {
    try {
      setEnvironmentVariable(name, value);
      ADD_FAILURE() << "accepted " << name;
    } catch (const winutil::Error& e) {
      EXPECT_EQ(e.code(), 87u);
      EXPECT_EQ(std::string(e.what()).rfind("Unable to set environment variable ", 0), 0u);
    }
  }
  // The refused value with the zero byte must not have replaced the empty one set earlier, not
  // even with its first part "x".
  EXPECT_STREQ(getenv("KORVEL_UTIL_TEST_VAR"), "");
  unsetenv("KORVEL_UTIL_TEST_VAR");
}

}  // namespace
}  // namespace korvel_util
