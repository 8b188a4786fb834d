// The host's unicast addresses as text, and conversions between socket addresses and text.
// Addresses come from getifaddrs, grouped by interface in the order the interfaces are first
// listed. "Ethernet" is an interface whose /sys/class/net/<name>/type is 1 and that is not a
// wireless one (no /sys/class/net/<name>/wireless or phy80211). Thread-safe; no state.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winutil {

class IPAddress {
 public:
  // Every unicast address of every interface (only Ethernet ones when ethernetOnly), as text
  // without a scope suffix, link-local IPv6 addresses left out, duplicates kept. Raises the
  // RunTime error "GetAdaptersAddresses failed" with the error (232 when there is no
  // interface at all).
  static std::vector<std::string> getAdapterAddresses(bool ethernetOnly);
  // The address as text without a "%" scope suffix (the port is not written). An address of
  // another family raises vosexception "WSAAddressToString failed" (10047).
  static std::string sockAddrToStringAddr(const sockaddr* address, socklen_t length);
  // Parses "a.b.c.d", "a.b.c.d:port", an IPv6 text with an optional "%scope" (number or
  // interface name), or "[v6]:port" into store (128 bytes) and returns the length used.
  // Raises vosexception "WSAStringToAddress failed" (10022) when the text is not an address of
  // the family.
  static socklen_t stringAddrToSockAddr(const std::string& text, sockaddr_storage& store,
                                        bool ipv6);
  static bool isIPv6(const std::string& text);
  // An IPv6 text whose first group has all bits of 0xFE80 set (fe80 to feff, ff80 to ffff).
  static bool isLinkLocal(const std::string& text);
};

}  // namespace winutil
