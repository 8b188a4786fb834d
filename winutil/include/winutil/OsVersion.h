// The platform's version record, read once per process from uname: major, minor and build
// are the first three numbers of the kernel release ("6.1.0-18-amd64": 6, 1, 0), the
// service-pack text holds the kernel's version string (cut to 127 characters), the platform
// identifier is 2 (VER_PLATFORM_WIN32_NT) and the product type 1 (workstation).
#pragma once

#include <cstdint>

namespace winutil {

class OsVersion {
 public:
  // Queries the platform; raises vosexception "Unable to obtain system version".
  OsVersion();

  // The process-wide record, made on the first call (a failure leaves none behind, so the next
  // call tries again); never freed before the process ends.
  static const OsVersion& instance();

  // Version 6.2 or later.
  bool isWindows8OrGreater() const { return isAtLeast62(majorVersion, minorVersion); }
  static bool isAtLeast62(std::uint32_t major, std::uint32_t minor) {
    return major > 6 || (major == 6 && minor > 1);
  }

  std::uint32_t osVersionInfoSize = 284;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t platformId = 0;
  char csdVersion[128] = {};
  std::uint16_t servicePackMajor = 0;
  std::uint16_t servicePackMinor = 0;
  std::uint16_t suiteMask = 0;
  std::uint8_t productType = 0;
  std::uint8_t reserved = 0;
};

}  // namespace winutil
