// Whether a system service is installed: a service is a systemd unit, and it exists when its
// unit file does. The unit folders are those of $SYSTEMD_UNIT_PATH (":"-separated; an empty
// element, such as a trailing ":", stands for the defaults), else the defaults:
// /etc/systemd/system, /run/systemd/system, /usr/local/lib/systemd/system,
// /lib/systemd/system and /usr/lib/systemd/system. A name without a unit suffix means
// "<name>.service"; an instance "a@b.service" exists when "a@b.service" or its template
// "a@.service" does. Thread-safe; no state beyond the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winutil {

constexpr std::uint32_t SC_MANAGER_CONNECT = 0x0001;
constexpr std::uint32_t SERVICE_QUERY_STATUS = 0x0004;

// The service manager: the unit folders. Opening raises vosexception "OpenSCManager" when a
// machine other than the local one is named (code 1722, RPC_S_SERVER_UNAVAILABLE) or no unit
// folder can be searched (the error of the last one).
class servicemanager {
 public:
  servicemanager(std::uint32_t access, const char* machine, const char* database);
  const std::vector<std::string>& folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
};

namespace service {
// True when the unit file exists, false when no folder holds it. A name that cannot be a unit
// name (empty, holding "/" or NUL, "." or "..") raises "OpenService '<name>'" with code 123;
// a folder that may not be searched raises it with code 5.
bool exist(const std::string& name, const char* machine = nullptr, const char* database = nullptr);
}  // namespace service

}  // namespace winutil
