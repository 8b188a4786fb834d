// Facts about the host for the system information functions of the PHP module, read from the
// Linux interfaces that hold them: uname, /etc/os-release, sysinfo and /proc, the scheduler's
// affinity mask, getifaddrs, gethostname and getaddrinfo. Thread-safe; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel_util {

// The processor architecture numbers of the original platform's system information.
namespace ProcessorArchitecture {
constexpr std::uint32_t kIntel = 0;
constexpr std::uint32_t kArm = 5;
constexpr std::uint32_t kIa64 = 6;
constexpr std::uint32_t kAmd64 = 9;
constexpr std::uint32_t kArm64 = 12;
constexpr std::uint32_t kUnknown = 0xFFFF;
}  // namespace ProcessorArchitecture

struct HardwareInfo {
  std::uint32_t processorArchitecture = 0;
  std::uint32_t activeProcessors = 0;
  std::uint32_t numberOfProcessors = 0;
  std::uint32_t processorLevel = 0;
  std::uint32_t processorRevision = 0;
  // In MiB, rounded down.
  std::uint64_t totalPhys = 0;
  std::uint64_t availPhys = 0;
  std::uint64_t totalPageFile = 0;
  std::uint64_t availPageFile = 0;
  std::uint64_t totalVirtual = 0;
  std::uint64_t availVirtual = 0;
  std::uint64_t availExtendedVirtual = 0;
};

struct MachineInformation {
  std::string sysname;
  std::string nodename;
  std::string release;
  std::string version;
  std::string machine;
};

// Raises vosexception "GlobalMemoryStatusEx" when the memory figures cannot be read.
HardwareInfo hardwareInfo();
// The architecture number of a uname machine name ("x86_64" is 9).
std::uint32_t architectureOf(const std::string& machine);
// Processor level and revision from /proc/cpuinfo text (x86: the family, and model << 8 |
// stepping); zero when the text does not say.
void processorLevelAndRevision(const std::string& cpuinfo, std::uint32_t& level,
                               std::uint32_t& revision);
// The uname-style "machine" text of an architecture: "amd64", "i<level>86-<revision>", ...
std::string machineText(std::uint32_t architecture, std::uint32_t level, std::uint32_t revision);
// Whole MiB in a byte count.
inline std::uint64_t toMiB(std::uint64_t bytes) { return bytes >> 20; }

// The 6-byte hardware addresses of the interfaces, in interface index order, as
// "AA:BB:CC:DD:EE:FF"; loopback interfaces have none. Raises the RunTime error
// "GetIfTable failed" with the code when the interfaces cannot be listed.
std::vector<std::string> macAddresses();

// The distribution's name: PRETTY_NAME of /etc/os-release (else /usr/lib/os-release), "Linux"
// when neither says. With a path, that file alone is read. An existing file that cannot be
// read raises vosexception.
std::string hostOsName(const std::string& path = std::string());
// The value of KEY in os-release text (quotes and backslash escapes removed), empty when
// absent.
std::string osReleaseValue(const std::string& text, const std::string& key);

// sysname, release and version from uname; nodename the host's fully qualified name (the
// canonical name of gethostname's answer, that answer itself when it does not resolve,
// "Korvel" when there is none); machine from machineText.
MachineInformation machineInformation();

// Sets a variable of the process environment to value (an empty value included). A name that
// is empty or holds "=" or NUL, or a value with NUL, raises the RunTime error
// "Unable to set environment variable <name>=<value>" with code 87.
void setEnvironmentVariable(const std::string& name, const std::string& value);

}  // namespace korvel_util
