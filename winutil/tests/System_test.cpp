/*
 * Checks the code that depends on the host: the system version, the lookup of services and the
 * conversion and listing of IP addresses. Where a result varies by machine, it is compared with
 * what the system itself reports, such as uname, or with a second call. The service tests run in a
 * fixture that points SYSTEMD_UNIT_PATH at temporary directories; the variable belongs to the
 * whole process, so these tests must not overlap in one process. Failures are checked by exception
 * code, text and the first recorded location.
 */
#include "winutil/IPAddress.h"
#include "winutil/OsVersion.h"
#include "winutil/RunTime.h"
#include "winutil/Services.h"
#include "winutil/vexception.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace winutil {
namespace {

namespace fs = std::filesystem;

TEST(OsVersion, ComesFromTheKernelReleaseOncePerProcess) {
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const OsVersion& version = OsVersion::instance();
  // Searching from index 2 steps over the dot after a one-digit major number: "5.15.0" is cut at
  // index 4 and leaves "5.15".
  EXPECT_EQ(std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion),
            std::string(name.release).substr(0, std::string(name.release).find('.', 2)));
  EXPECT_EQ(version.platformId, 2u);
  EXPECT_EQ(version.osVersionInfoSize, 284u);
  std::vector<const OsVersion*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that no longer grows, so no lock is needed,
  // and the joins come before the slots are read.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &OsVersion::instance(); });
  for (auto& t : threads) t.join();
  for (const OsVersion* p : seen) EXPECT_EQ(p, &version);

  // The minor number counts only when the major is 6: 10.0 passes although 0 is below 2, and 5.9
  // fails although 9 is above it.
  const struct {
    std::uint32_t major, minor;
    bool result;
  } cases[] = {{6, 1, false}, {6, 2, true}, {6, 3, true}, {10, 0, true}, {5, 9, false}};
  EXPECT_EQ(version.isWindows8OrGreater(),
            OsVersion::isAtLeast62(version.majorVersion, version.minorVersion));
  // A copy, so changing its numbers leaves the shared instance alone.
  OsVersion other = version;
  for (const auto& c : cases) {
    other.majorVersion = c.major;
    other.minorVersion = c.minor;
    EXPECT_EQ(other.isWindows8OrGreater(), c.result) << c.major << "." << c.minor;
  }
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a random number keep simultaneous runs in separate directories.
    dir_ = fs::temp_directory_path() / ("winutil-units-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    std::ofstream(dir_ / "b" / "korvel-test.service") << "[Unit]\n";
    std::ofstream(dir_ / "a" / "getty@.service") << "[Unit]\n";
    std::ofstream(dir_ / "a" / "web.socket") << "[Unit]\n";
    // The missing directory comes first and korvel-test.service lies in the last one, so a lookup
    // has to pass over an absent entry and go on to the end.
    const std::string path =
        (dir_ / "missing").string() + ":" + (dir_ / "a").string() + ":" + (dir_ / "b").string();
    setenv("SYSTEMD_UNIT_PATH", path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SYSTEMD_UNIT_PATH");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ServiceTest, ExistsWhenTheUnitFileDoes) {
  // A name without a unit suffix is looked up as a .service, so "web" does not find web.socket. An
  // instance such as getty@tty1 is found through the template getty@.service, but plain "getty" is
  // not.
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"korvel-test", true}, {"korvel-test.service", true},
               {"getty@tty1", true},  {"getty@tty1.service", true},
               {"web.socket", true},  {"web", false},
               {"nothing", false},    {"getty", false}};
  for (const auto& c : cases) EXPECT_EQ(service::exist(c.name), c.exists) << c.name;
  // A malformed name raises with code 123 instead of being reported as a service that does not
  // exist.
  for (const char* bad : {"", "..", "../etc/passwd", "a/b"}) {
    try {
      service::exist(bad);
      FAIL() << bad;
    } catch (const vosexception& e) {
      EXPECT_EQ(e.code(), 123u);
      EXPECT_NE(e.text().find(std::string("OpenService '") + bad + "'"), std::string::npos);
      EXPECT_EQ(e.locations().at(0).function, "service::exist");
    }
  }
  try {
    servicemanager manager(SC_MANAGER_CONNECT, "\\\\elsewhere.invalid", nullptr);
    FAIL();
  } catch (const vosexception& e) {
    EXPECT_NE(e.text().find("OpenSCManager"), std::string::npos);
  }
  // Root passes over permission bits, so the check means something only for other users.
  if (geteuid() != 0) {
    fs::permissions(dir_ / "a", fs::perms::none);
    EXPECT_THROW(service::exist("getty@tty2"), VAccessDeniedException);
    // Restored so that TearDown can enter and delete the directory.
    fs::permissions(dir_ / "a", fs::perms::owner_all);
  }
}

TEST(IPAddress, LinkLocalRuleAndConversions) {
  // The rule tested is wider than fe80::/10: fec0::1 and ff80::1 count as link-local too, while
  // ff02::1 does not. A scope suffix is accepted, but an address with brackets and a port is IPv6
  // without counting as link-local.
  const struct {
    const char* text;
    bool v6, linkLocal;
  } cases[] = {{"fe80::1", true, true},          {"fec0::1", true, true},
               {"FEBF::1", true, true},          {"ff80::1", true, true},
               {"ff02::1", true, false},         {"::1", true, false},
               {"2001:db8::1", true, false},     {"fe80::1%1", true, true},
               {"127.0.0.1", false, false},      {"192.0.2.5", false, false},
               {"not an address", false, false}, {"[fe80::1]:80", true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IPAddress::isIPv6(c.text), c.v6) << c.text;
    EXPECT_EQ(IPAddress::isLinkLocal(c.text), c.linkLocal) << c.text;
  }

  sockaddr_storage store;
  // The last argument selects IPv6, and the returned length is the size of the structure filled
  // in. The number after % ends up in the scope id.
  socklen_t length = IPAddress::stringAddrToSockAddr("fe80::1%7", store, true);
  EXPECT_EQ(length, sizeof(sockaddr_in6));
  EXPECT_EQ(reinterpret_cast<sockaddr_in6*>(&store)->sin6_scope_id, 7u);
  EXPECT_EQ(IPAddress::sockAddrToStringAddr(reinterpret_cast<sockaddr*>(&store), length), "fe80::1")
      << "no scope suffix";
  length = IPAddress::stringAddrToSockAddr("192.0.2.5:8080", store, false);
  EXPECT_EQ(length, sizeof(sockaddr_in));
  // The port is stored in network byte order, and the conversion back to text leaves it out.
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&store)->sin_port), 8080);
  EXPECT_EQ(IPAddress::sockAddrToStringAddr(reinterpret_cast<sockaddr*>(&store), length),
            "192.0.2.5");
  // The first two rows ask for the wrong family. The others have a port above 65535, no text, an
  // empty scope and an unclosed bracket.
  for (const auto& bad : {std::make_pair("::1", false), std::make_pair("1.2.3.4", true),
                          std::make_pair("1.2.3.4:99999", false), std::make_pair("", false),
                          std::make_pair("fe80::1%", true), std::make_pair("[::1", true)}) {
    try {
      IPAddress::stringAddrToSockAddr(bad.first, store, bad.second);
      FAIL() << bad.first;
    } catch (const vosexception& e) {
      EXPECT_EQ(e.code(), 10022u);
      EXPECT_NE(e.text().find("WSAStringToAddress failed"), std::string::npos);
      EXPECT_EQ(e.locations().at(0).function, "IPAddress::stringAddrToSockAddr");
    }
  }
  // Only the family is set, and one that is neither IPv4 nor IPv6 is refused.
  sockaddr unix{};
  unix.sa_family = AF_UNIX;
  EXPECT_THROW(IPAddress::sockAddrToStringAddr(&unix, sizeof unix), vosexception);
}

TEST(IPAddress, AdapterAddresses) {
  const std::vector<std::string> all = IPAddress::getAdapterAddresses(false);
  EXPECT_NE(std::find(all.begin(), all.end(), "127.0.0.1"), all.end());
  for (const std::string& a : all) {
    EXPECT_EQ(a.find('%'), std::string::npos) << a;
    EXPECT_FALSE(IPAddress::isLinkLocal(a)) << a;
  }
  // The loopback interface is not Ethernet.
  const std::vector<std::string> ethernet = IPAddress::getAdapterAddresses(true);
  EXPECT_EQ(std::find(ethernet.begin(), ethernet.end(), "127.0.0.1"), ethernet.end());
  for (const std::string& a : ethernet) {
    // The Ethernet list must be a subset of the full one, which assumes that no address changes
    // between the two calls.
    EXPECT_NE(std::find(all.begin(), all.end(), a), all.end()) << a;
  }
}

}  // namespace
}  // namespace winutil
