#include "korvel_util/ExecPermission.h"

#include "winutil/ErrorCodes.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/Text.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <mutex>
#include <set>
#include <vector>

namespace korvel_util {
namespace {

// The panel's own utilities (as shipped: file names, some with capitals).
const char* const kUtilities[] = {
    "backupmng.exe",    "restoremng.exe",  "dbmng.exe",        "dbclient.exe",
    "mailmng.exe",      "webmng.exe",      "dnsmng.exe",       "ftpmng.exe",
    "certmng.exe",      "usermng.exe",     "servicemng.exe",   "sitemng.exe",
    "domainmng.exe",    "logmng.exe",      "statmng.exe",      "quotamng.exe",
    "cronmng.exe",      "firewallmng.exe", "packagemng.exe",   "updatemng.exe",
    "licensemng.exe",   "PasswordMng.exe", "filemng.exe",      "securitymng.exe",
    "notifymng.exe",    "appmng.exe",      "phpmng.exe",       "ipmng.exe",
    "DefaultsMng.exe",  "sysinfo.exe",     "korvelsrvctl.exe", "taskmng.exe",
};

std::set<std::string>& allowedNames() {
  static std::set<std::string> names;
  return names;
}
std::mutex gFillLock;

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> components(const std::string& path) {
  return winutil::split(winutil::VFileName::stripLongPathPrefix(path), "/\\");
}

// A path whose components say where it is: absolute (a long-path prefix stands only before an
// absolute path), with no "." or "..".
bool plainAbsolute(const std::string& path) {
  const std::string stripped = winutil::VFileName::stripLongPathPrefix(path);
  if (stripped.empty()) return false;
  if (stripped == path && stripped[0] != '/' && stripped[0] != '\\') return false;
  for (const std::string& c : components(path)) {
    if (c == "." || c == "..") return false;
  }
  return true;
}

[[noreturn]] void refuse(const std::string& program, const char* why) {
  winutil::throwOSException("Unable to execute: '" + program + "': " + why,
                            winutil::win32::ERROR_ACCESS_DENIED,
                            winutil::vexception::location("", "checkExecutePermission", __LINE__));
}

}  // namespace

std::string utilityNameFromPath(const std::string& path) {
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) return std::string();
  const std::string last = lowered(parts.back());
  const std::size_t exe = last.find(".exe");
  return exe == std::string::npos ? last : last.substr(0, exe);
}

bool isPathAtDepthUnder(const std::string& path, const std::string& directory, unsigned depth) {
  const std::vector<std::string> p = components(path);
  const std::vector<std::string> d = components(directory);
  if (p.size() != d.size() + depth) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (lowered(d[i]) != lowered(p[i])) return false;
  }
  return true;
}

void checkExecutePermission(const std::string& program, const std::string& adminBin,
                            const std::string& adminBin64) {
  if (!plainAbsolute(program)) refuse(program, "directory is wrong!");
  if (isPathAtDepthUnder(program, winutil::VFileName::combine(adminBin, "modules"), 2)) return;
  if (!isPathAtDepthUnder(program, adminBin, 1) && !isPathAtDepthUnder(program, adminBin64, 1)) {
    refuse(program, "directory is wrong!");
  }
  std::set<std::string>& names = allowedNames();
  {
    // Filled once; never changed afterwards.
    std::lock_guard<std::mutex> guard(gFillLock);
    if (names.empty()) {
      for (const char* entry : kUtilities) names.insert(utilityNameFromPath(entry));
    }
  }
  if (names.count(utilityNameFromPath(program)) == 0) refuse(program, "utility name is wrong!");
}

void checkExecutePermission(const std::string& program) {
  checkExecutePermission(program, winutil::adminBinDirectory(), winutil::adminBin64Directory());
}

}  // namespace korvel_util
