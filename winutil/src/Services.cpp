/*
 * Answers whether a systemd unit of a given name has an entry on disk, without talking to systemd
 * itself. The manager's constructor turns SYSTEMD_UNIT_PATH or the default list into the folders
 * that exist, and service::exist then probes those folders for the names the unit can have. A
 * false result means that no folder held a match; a bad machine, a bad name or an unreadable
 * folder is reported by an exception instead.
 */
#include "winutil/Services.h"

#include "winutil/ErrorCodes.h"
#include "winutil/RunTime.h"
#include "winutil/vexception.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace winutil {
namespace {

constexpr std::uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;

const char* const kDefaultFolders[] = {"/etc/systemd/system", "/run/systemd/system",
                                       "/usr/local/lib/systemd/system", "/lib/systemd/system",
                                       "/usr/lib/systemd/system"};

// Leading backslashes are dropped first, so \\HOST matches the host name HOST; that comparison
// ignores case.
bool isLocalMachine(const char* machine) {
  if (machine == nullptr || *machine == '\0') return true;
  std::string name = machine;
  while (!name.empty() && name[0] == '\\') name.erase(0, 1);
  if (name == "." || name == "localhost") return true;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && strcasecmp(host, name.c_str()) == 0) return true;
  return false;
}

bool hasUnitSuffix(const std::string& name) {
  static const char* const kSuffixes[] = {".service", ".socket", ".target", ".timer",
                                          ".mount",   ".path",   ".slice",  ".scope"};
  for (const char* suffix : kSuffixes) {
    const std::size_t n = std::strlen(suffix);
    // The strict size test keeps a bare ".service" from counting as a name with a suffix.
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) return true;
  }
  return false;
}

}  // namespace

servicemanager::servicemanager(std::uint32_t /*access*/, const char* machine,
                               const char* /*database*/) {
  const auto where = WINUTIL_LOCATION("", "servicemanager::servicemanager");
  if (!isLocalMachine(machine)) throwOSException("OpenSCManager", RPC_S_SERVER_UNAVAILABLE, where);
  const std::string configured = getEnvironmentVariable("SYSTEMD_UNIT_PATH");
  std::vector<std::string> candidates;
  if (configured.empty()) {
    candidates.assign(std::begin(kDefaultFolders), std::end(kDefaultFolders));
  } else {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = configured.find(':', start);
      const std::string element = configured.substr(start, end - start);
      // An empty element stands for the default folders at that position: "/a:" gives /a followed
      // by the five defaults.
      if (element.empty()) {
        candidates.insert(candidates.end(), std::begin(kDefaultFolders), std::end(kDefaultFolders));
      } else {
        candidates.push_back(element);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Starting from ENOENT means that folders which are simply absent leave an empty list, not an
  // error.
  int lastError = ENOENT;
  for (const std::string& folder : candidates) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
      lastError = errno;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    folders_.push_back(folder);
  }
  if (folders_.empty() && lastError != ENOENT && lastError != ENOTDIR) {
    // Later stat calls may have changed errno, so the saved value is put back before throwing.
    errno = lastError;
    throwLastError("OpenSCManager", where);
  }
}

namespace service {

bool exist(const std::string& name, const char* machine, const char* database) {
  servicemanager manager(SC_MANAGER_CONNECT, machine, database);
  const auto where = WINUTIL_LOCATION("", "service::exist");
  const std::string text = "OpenService '" + name + "'";
  // The name becomes the last part of a path, so a slash or a dot name would lead out of the
  // folder, and a NUL would cut the path short.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || name.size() > 255) {
    throwOSException(text, win32::ERROR_INVALID_NAME, where);
  }
  std::string unit = hasUnitSuffix(name) ? name : name + ".service";
  std::vector<std::string> candidates{unit};
  const std::size_t at = unit.find('@');
  const std::size_t dot = unit.rfind('.');
  if (at != std::string::npos && at + 1 < dot) {
    candidates.push_back(unit.substr(0, at + 1) + unit.substr(dot));
  }
  for (const std::string& folder : manager.folders()) {
    for (const std::string& candidate : candidates) {
      struct stat st {};
      const std::string path = folder + "/" + candidate;
      // lstat does not follow links, so a unit that is a dangling symlink still exists.
      if (::lstat(path.c_str(), &st) == 0) return true;
      if (errno == ENOENT || errno == ENOTDIR) continue;
      throwLastError(text, where);
    }
  }
  return false;
}

}  // namespace service
}  // namespace winutil
