/*
 * Collects facts about the host from uname, sysinfo, /proc, the interface list and the os-release
 * file, and shapes them into numeric codes, MiB figures and display strings. Text files are read
 * whole and then searched line by line for a key. The hardware and machine reports share one
 * route: the uname machine string gives an architecture code, and the cpuinfo text gives level and
 * revision. Most sources that cannot be read fall back to a default, while a few essential calls
 * throw.
 */
#include "korvel_util/SystemInfo.h"

#include "winutil/ErrorCodes.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"
#include "winutil/vexception.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace korvel_util {
namespace {

// The whole file (files under /proc report no size); false when it cannot be opened.
bool readFile(const std::string& path, std::string& out, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  out.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // An interrupted read matches neither branch and is simply repeated. End of file sets error
      // to 0; any other failure keeps its errno, and out may then hold part of the file.
      error = n == 0 ? 0 : errno;
      break;
    }
  }
  ::close(fd);
  return error == 0;
}

// The number after "<key>:" on a line of /proc text (meminfo in kB, status, cpuinfo).
bool procValue(const std::string& text, const char* key, std::uint64_t& value) {
  // The first line with the key and a number wins, so for cpuinfo the first processor listed
  // counts. On false, value is left as it was.
  const std::size_t keyLength = std::strlen(key);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end - at > keyLength && text.compare(at, keyLength, key) == 0) {
      std::size_t p = at + keyLength;
      while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
      // Demanding the colon right after the blanks keeps "model" from matching the "model name"
      // line.
      if (p < end && text[p] == ':') {
        ++p;
        while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p < end && text[p] >= '0' && text[p] <= '9') {
          // Parsing stops at the first character that is no digit, so "2048 kB" gives 2048.
          value = std::strtoull(text.c_str() + p, nullptr, 10);
          return true;
        }
      }
    }
    at = end + 1;
  }
  return false;
}

// Processors this process may run on, counted in a mask as large as the kernel needs.
std::uint32_t activeProcessorCount() {
  // The kernel answers EINVAL when the mask is smaller than its own, so the size doubles from 1024
  // up to 1048576 bits. Any other error ends the search and leaves the online count as the answer.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) winutil::throwOutOfMemory();
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    // Saved before CPU_FREE, which may change errno.
    const int error = errno;
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return static_cast<std::uint32_t>(count);
    if (error != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::uint32_t>(online) : 1;
}

// The size of the user address space: the kernel's layout for the architecture, or the address
// space limit when that is smaller.
std::uint64_t userAddressSpace(std::uint32_t architecture) {
  std::uint64_t size;
  switch (architecture) {
    case ProcessorArchitecture::kAmd64:
      // The 47-bit range less its last 4096-byte page.
      size = (std::uint64_t{1} << 47) - 4096;
      break;
    case ProcessorArchitecture::kArm64:
      size = std::uint64_t{1} << 48;
      break;
    default:
      // For other architectures the pointer size of this build decides: 2^47 bytes with 64-bit
      // pointers, otherwise 3 GiB.
      size = sizeof(void*) == 8 ? std::uint64_t{1} << 47 : std::uint64_t{3} << 30;
      break;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < size) {
    size = limit.rlim_cur;
  }
  return size;
}

// Strips trailing blanks and a carriage return first, since otherwise the closing quote would not
// be the last character. A value without a matching pair of quotes is returned with just that
// trimming.
std::string unescapeOsReleaseValue(const std::string& raw) {
  std::string value = raw;
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.pop_back();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    const char quote = value.front();
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      // Inside double quotes a backslash is dropped and the next character taken literally, so \"
      // gives a plain quote. The bound keeps a backslash just before the closing quote as text
      // instead of letting it consume that quote.
      if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return value;
}

}  // namespace

std::uint32_t architectureOf(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return ProcessorArchitecture::kAmd64;
  // Matches i386 through i686, whatever the second character is.
  if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
    return ProcessorArchitecture::kIntel;
  // Has to precede the "arm" prefix test, which would also accept "arm64". A name such as "armv7l"
  // falls through to that test.
  if (machine == "aarch64" || machine == "arm64") return ProcessorArchitecture::kArm64;
  if (machine.compare(0, 3, "arm") == 0) return ProcessorArchitecture::kArm;
  if (machine == "ia64") return ProcessorArchitecture::kIa64;
  return ProcessorArchitecture::kUnknown;
}

void processorLevelAndRevision(const std::string& cpuinfo, std::uint32_t& level,
                               std::uint32_t& revision) {
  std::uint64_t family = 0, model = 0, stepping = 0;
  level = 0;
  revision = 0;
  // Without a "cpu family" line both results stay 0. A missing model or stepping merely counts as
  // 0.
  if (!procValue(cpuinfo, "cpu family", family)) return;
  procValue(cpuinfo, "model", model);
  procValue(cpuinfo, "stepping", stepping);
  level = static_cast<std::uint32_t>(family);
  // Model goes in the high byte and stepping in the low one: model 158 and stepping 10 give
  // 0x9E0A, or 40458.
  revision = static_cast<std::uint32_t>(((model & 0xFF) << 8) | (stepping & 0xFF));
}

std::string machineText(std::uint32_t architecture, std::uint32_t level, std::uint32_t revision) {
  switch (architecture) {
    case 0:
      // Level 6 with revision 40458 reads "i686-40458".
      return winutil::formatString("i%u86-%u", level, revision);
    case 2:
      return winutil::formatString("alpha%u", level);
    case 6:
      return "ia64";
    case 9:
      return "amd64";
    case 10:
      return winutil::formatString("i%u86wow64", level);
    default:
      return winutil::formatString("unknown-%u.%u", architecture, level);
  }
}

// Failing to read a /proc file only coarsens or zeroes a figure, whereas a sysinfo failure throws
// because the memory totals depend on it.
HardwareInfo hardwareInfo() {
  HardwareInfo info;
  utsname name{};
  if (uname(&name) == 0) info.processorArchitecture = architectureOf(name.machine);
  info.activeProcessors = activeProcessorCount();
  // Counts online processors regardless of affinity: a process bound to 2 of 8 reports 2 active
  // and 8 in number.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  info.numberOfProcessors = online > 0 ? static_cast<std::uint32_t>(online) : 1;
  std::string text;
  int error = 0;
  if (readFile("/proc/cpuinfo", text, error)) {
    processorLevelAndRevision(text, info.processorLevel, info.processorRevision);
  }

  struct sysinfo figures {};
  if (sysinfo(&figures) != 0) {
    winutil::throwLastError("GlobalMemoryStatusEx", WINUTIL_LOCATION("", "hardwareInfo"));
  }
  // The sysinfo memory fields count blocks of mem_unit bytes; a zero unit is treated as single
  // bytes.
  const std::uint64_t unit = figures.mem_unit ? figures.mem_unit : 1;
  const std::uint64_t totalPhys = figures.totalram * unit;
  // What can be had without swapping: the kernel's own estimate when it gives one.
  std::uint64_t availPhys = (figures.freeram + figures.bufferram) * unit;
  std::uint64_t kb = 0;
  // The text buffer is reused, and a failed open leaves its earlier contents, so procValue may run
  // only after readFile has succeeded.
  if (readFile("/proc/meminfo", text, error) && procValue(text, "MemAvailable", kb)) {
    availPhys = kb * 1024;
  }
  info.totalPhys = toMiB(totalPhys);
  info.availPhys = toMiB(availPhys);
  // Memory plus swap is what can be committed, and what of it is free.
  info.totalPageFile = toMiB(totalPhys + figures.totalswap * unit);
  info.availPageFile = toMiB(availPhys + figures.freeswap * unit);
  const std::uint64_t space = userAddressSpace(info.processorArchitecture);
  std::uint64_t used = 0;
  if (readFile("/proc/self/status", text, error) && procValue(text, "VmSize", kb)) {
    used = kb * 1024;
  }
  info.totalVirtual = toMiB(space);
  // The comparison prevents unsigned wrap-around when more is mapped than the computed space, for
  // instance under a lowered limit.
  info.availVirtual = toMiB(used < space ? space - used : 0);
  info.availExtendedVirtual = 0;
  return info;
}

std::vector<std::string> macAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const std::uint32_t code = winutil::win32FromErrno(errno);
    winutil::RunTime::throwException("GetIfTable failed", code);
  }
  // Frees the list on every way out, including an exception while a row is being formatted.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, freeifaddrs);
  std::vector<std::pair<int, std::string>> rows;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // The address can be null for an interface without one. AF_PACKET entries are those carrying
    // the link-layer address.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // A loopback interface has no hardware address (the kernel shows six zero bytes).
    if (link->sll_halen != 6 || link->sll_hatype == ARPHRD_LOOPBACK) continue;
    const unsigned char* a = link->sll_addr;
    rows.emplace_back(link->sll_ifindex,
                      winutil::formatString("%2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X", a[0], a[1], a[2],
                                            a[3], a[4], a[5]));
  }
  // Orders by interface index alone, so the output does not depend on the order of the system's
  // list.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.second));
  return out;
}

std::string osReleaseValue(const std::string& text, const std::string& key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // The key must start the line and be followed at once by '=', so "NAME" does not match
    // "PRETTY_NAME=". For "ID=debian" the value length is 9 - 2 - 1 = 6.
    if (end - at > key.size() && text.compare(at, key.size(), key) == 0 &&
        text[at + key.size()] == '=') {
      return unescapeOsReleaseValue(text.substr(at + key.size() + 1, end - at - key.size() - 1));
    }
    at = end + 1;
  }
  // A missing key and an empty value look the same to the caller.
  return std::string();
}

std::string hostOsName(const std::string& path) {
  const char* const standard[] = {"/etc/os-release", "/usr/lib/os-release"};
  std::vector<std::string> candidates;
  if (path.empty()) {
    candidates.assign(std::begin(standard), std::end(standard));
  } else {
    candidates.push_back(path);
  }
  for (const std::string& candidate : candidates) {
    std::string text;
    int error = 0;
    if (!readFile(candidate, text, error)) {
      // Only a missing file leads on to the next candidate; any other read error throws.
      if (error == ENOENT) continue;
      winutil::throwOSException("Unable to read '" + candidate + "'",
                                winutil::win32FromErrno(error), WINUTIL_LOCATION("", "hostOsName"));
    }
    const std::string pretty = osReleaseValue(text, "PRETTY_NAME");
    if (!pretty.empty()) return winutil::sanitizeUtf8(pretty);
    // The first readable file decides. If it has no usable PRETTY_NAME, the answer is "Linux" and
    // the second location is not consulted.
    break;
  }
  return "Linux";
}

MachineInformation machineInformation() {
  MachineInformation info;
  utsname name{};
  if (uname(&name) != 0) {
    winutil::throwLastError("uname", WINUTIL_LOCATION("", "machineInformation"));
  }
  info.sysname = name.sysname;
  info.release = name.release;
  info.version = name.version[0] ? name.version : "unknown";

  char host[256] = {};
  // The last byte of the zeroed buffer is withheld from the call, so the name stays terminated
  // even if it is cut short.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
    info.nodename = "Korvel";
  } else {
    info.nodename = host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // The canonical name is an improvement only: when the lookup fails, the plain host name set
    // above remains. The resolver may ask a name server, so this step can take time.
    if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
      if (found != nullptr && found->ai_canonname != nullptr && found->ai_canonname[0] != '\0')
        info.nodename = found->ai_canonname;
      freeaddrinfo(found);
    }
  }

  std::string cpuinfo;
  int error = 0;
  std::uint32_t level = 0, revision = 0;
  if (readFile("/proc/cpuinfo", cpuinfo, error))
    processorLevelAndRevision(cpuinfo, level, revision);
  info.machine = machineText(architectureOf(name.machine), level, revision);
  return info;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
  // setenv takes C strings, so an embedded zero byte would silently cut the name or value, and a
  // name cannot contain '='.
  const bool bad = name.empty() || name.find('=') != std::string::npos ||
                   name.find('\0') != std::string::npos || value.find('\0') != std::string::npos;
  // With bad input setenv is not called, so errno means nothing and the code is chosen directly.
  if (bad || ::setenv(name.c_str(), value.c_str(), 1) != 0) {
    const std::uint32_t code =
        bad ? winutil::win32::ERROR_INVALID_PARAMETER : winutil::win32FromErrno(errno);
    winutil::RunTime::throwException("Unable to set environment variable %s=%s", code,
                                     winutil::sanitizeUtf8(name).c_str(),
                                     winutil::sanitizeUtf8(value).c_str());
  }
}

}  // namespace korvel_util
