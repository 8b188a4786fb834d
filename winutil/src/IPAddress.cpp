/*
 * Converts socket addresses to text and back, classifies address text, and lists the addresses of
 * the local interfaces. stringAddrToSockAddr is the one full parser; isIPv6 is a trial run of it
 * and isLinkLocal builds on isIPv6. getAdapterAddresses walks the system's interface list, formats
 * entries with sockAddrToStringAddr and uses isLinkLocal as a filter. Errors are reported with
 * Windows codes, and no state is kept between calls.
 */
#include "winutil/IPAddress.h"

#include "winutil/ErrorCodes.h"
#include "winutil/RunTime.h"
#include "winutil/vexception.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace winutil {
namespace {

constexpr std::uint32_t WSAEINVAL = 10022;
constexpr std::uint32_t WSAEAFNOSUPPORT = 10047;

// Looks the interface up in sysfs and accepts type 1 without a wireless entry, since Wi-Fi
// adapters can report that same type. An unreadable type file means false.
bool isEthernet(const std::string& interfaceName) {
  // The name becomes part of a path, so anything that would lead out of its own folder is refused.
  if (interfaceName.empty() || interfaceName.find('/') != std::string::npos ||
      interfaceName == "." || interfaceName == "..") {
    return false;
  }
  const std::string base = "/sys/class/net/" + interfaceName;
  std::ifstream typeFile(base + "/type");
  int type = -1;
  if (!(typeFile >> type) || type != 1) return false;
  struct stat st {};
  return ::stat((base + "/wireless").c_str(), &st) != 0 &&
         ::stat((base + "/phy80211").c_str(), &st) != 0;
}

// Accepts one to five digits up to 65535, so "0" passes and "65536" does not. The limit of five
// digits also keeps value from overflowing. port is written in network byte order, and only on
// success.
bool parsePort(const std::string& text, in_port_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = htons(static_cast<std::uint16_t>(value));
  return true;
}

[[noreturn]] void invalidText() {
  throwOSException("WSAStringToAddress failed", WSAEINVAL,
                   WINUTIL_LOCATION("", "IPAddress::stringAddrToSockAddr"));
}

}  // namespace

// Returns the bare address, without port or scope. A null pointer is reported as WSAEINVAL; an
// unsupported family, or a length too short for its family, as WSAEAFNOSUPPORT.
std::string IPAddress::sockAddrToStringAddr(const sockaddr* address, socklen_t length) {
  const auto where = WINUTIL_LOCATION("", "IPAddress::sockAddrToStringAddr");
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address != nullptr && address->sa_family == AF_INET &&
      length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    // Copied to a local of the right type, so the caller's memory needs no particular alignment.
    std::memcpy(&v4, address, sizeof v4);
    if (inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof buffer) != nullptr) return buffer;
  } else if (address != nullptr && address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    if (inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof buffer) != nullptr) return buffer;
  } else {
    throwOSException("WSAAddressToString failed", address == nullptr ? WSAEINVAL : WSAEAFNOSUPPORT,
                     where);
  }
  throwOSException("WSAAddressToString failed", WSAEINVAL, where);
}

socklen_t IPAddress::stringAddrToSockAddr(const std::string& text, sockaddr_storage& store,
                                          bool ipv6) {
  std::memset(&store, 0, sizeof store);
  // The C functions below stop at a null character and would accept the text in front of it,
  // ignoring the rest.
  if (text.find('\0') != std::string::npos) invalidText();
  if (!ipv6) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    std::string host = text;
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
      host = text.substr(0, colon);
      if (!parsePort(text.substr(colon + 1), v4.sin_port)) invalidText();
    }
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) invalidText();
    std::memcpy(&store, &v4, sizeof v4);
    return sizeof v4;
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  std::string host = text;
  // A port needs the brackets, because without them a colon belongs to the address. After the
  // closing bracket comes either nothing or ":port", so "[::1]80" is refused.
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) invalidText();
    host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':' || !parsePort(rest.substr(1), v6.sin6_port)) invalidText();
    }
  }
  const std::size_t percent = host.find('%');
  if (percent != std::string::npos) {
    const std::string scope = host.substr(percent + 1);
    host.resize(percent);
    if (scope.empty()) invalidText();
    char* end = nullptr;
    const unsigned long number = std::strtoul(scope.c_str(), &end, 10);
    // strtoul also accepts leading spaces and signs, so the first character must be a digit and
    // the number must reach the end. "2" is taken as an interface index; "eth0" or "2x" is looked
    // up as an interface name.
    if (*end == '\0' && scope[0] >= '0' && scope[0] <= '9') {
      if (number > 0xFFFFFFFFul) invalidText();
      v6.sin6_scope_id = static_cast<std::uint32_t>(number);
    } else {
      v6.sin6_scope_id = if_nametoindex(scope.c_str());
      if (v6.sin6_scope_id == 0) invalidText();
    }
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) != 1) invalidText();
  std::memcpy(&store, &v6, sizeof v6);
  return sizeof v6;
}

// Runs the whole IPv6 parser and discards the address, so text with brackets, a port or a scope
// passes as well.
bool IPAddress::isIPv6(const std::string& text) {
  try {
    sockaddr_storage store;
    stringAddrToSockAddr(text, store, true);
    return true;
  } catch (const vexception&) {
    return false;
  }
}

bool IPAddress::isLinkLocal(const std::string& text) {
  if (!isIPv6(text)) return false;
  const std::size_t colon = text.find(':');
  // Text such as "::1" has an empty first group and cannot be link-local.
  if (colon == std::string::npos || colon == 0) return false;
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      // "[fe80::1]:80": the bracket ends the number, as a hex reader stops at it.
      break;
    }
    // Shifts in four bits per digit: "fe80" grows from 0xF through 0xFE and 0xFE8 to 0xFE80.
    group = (group << 4 | digit) & 0xFFFFFu;
  }
  return group <= 0xFFFF && (group & 0xFE80u) == 0xFE80u;
}

// Returns the IPv4 and IPv6 addresses grouped by interface, without link-local ones. Finding no
// interface is an error, but interfaces that yield no matching address just give an empty list.
// Unless ethernetOnly is set, loopback addresses are included.
std::vector<std::string> IPAddress::getAdapterAddresses(bool ethernetOnly) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    RunTime::throwException("GetAdaptersAddresses failed", win32FromErrno(errno));
  }
  // Frees the list on every way out, including when a call below throws.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  // Interfaces in the order they are first listed, each with its addresses in order.
  std::vector<std::string> interfaces;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    bool known = false;
    // The system lists an interface once per address, so its name can come up several times and
    // must be recorded only once.
    for (const std::string& name : interfaces) known = known || name == entry->ifa_name;
    if (!known) interfaces.emplace_back(entry->ifa_name);
  }
  if (interfaces.empty()) {
    RunTime::throwException("GetAdaptersAddresses failed", win32::ERROR_NO_DATA);
  }
  std::vector<std::string> addresses;
  for (const std::string& name : interfaces) {
    if (ethernetOnly && !isEthernet(name)) continue;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      // An interface without an address of its own has a null ifa_addr.
      if (entry->ifa_name == nullptr || name != entry->ifa_name || entry->ifa_addr == nullptr) {
        continue;
      }
      const int family = entry->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      // A sockaddr does not carry its length on Linux, so it is derived from the family.
      const std::string text = sockAddrToStringAddr(
          entry->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
      if (!isLinkLocal(text)) addresses.push_back(text);
    }
  }
  return addresses;
}

}  // namespace winutil
