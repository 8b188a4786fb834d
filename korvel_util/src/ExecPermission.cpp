/*
 * Decides whether a program may be started, judging it by its location and, directly inside the
 * two admin bin directories, by a fixed list of names. checkExecutePermission normalises the path,
 * throws on refusal and returns the normalised form, which is the string that was judged and so
 * the one to start. approvedCommandLine applies that check to the first token of a command line
 * and rebuilds the line when the token has changed. The set of names is shared by all calls and
 * filled under a mutex on first use.
 */
#include "korvel_util/ExecPermission.h"

#include "winutil/CommandLine.h"
#include "winutil/ErrorCodes.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/Text.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace korvel_util {
namespace {

// The panel's own utilities (as shipped: file names, some with capitals).
const char* const kUtilities[] = {
    "backupmng.exe",    "restoremng.exe",  "dbmng.exe",       "dbclient.exe",    "mailmng.exe",
    "webmng.exe",       "dnsmng.exe",      "ftpmng.exe",      "certmng.exe",     "usermng.exe",
    "servicemng.exe",   "sitemng.exe",     "domainmng.exe",   "logmng.exe",      "statmng.exe",
    "quotamng.exe",     "cronmng.exe",     "firewallmng.exe", "packagemng.exe",  "updatemng.exe",
    "licensemng.exe",   "PasswordMng.exe", "filemng.exe",     "securitymng.exe", "notifymng.exe",
    "appmng.exe",       "phpmng.exe",      "ipmng.exe",       "DefaultsMng.exe", "sysinfo.exe",
    "korvelsrvctl.exe", "taskmng.exe",
};

std::set<std::string>& allowedNames() {
  static std::set<std::string> names;
  return names;
}
std::mutex gFillLock;

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes stay as
// they are.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> components(const std::string& path) {
  return winutil::split(winutil::VFileName::stripLongPathPrefix(path), "/\\");
}

// A normalised program that says where it is: absolute, with no "." or "..".
bool plainAbsolute(const std::string& program) {
  if (program.empty() || program[0] != '/') return false;
  // Without this test a path could have the right depth but lie elsewhere: with adminBin /opt/bin,
  // /opt/bin/modules/../x counts as two levels below modules.
  for (const std::string& c : winutil::split(program, "/")) {
    if (c == "." || c == "..") return false;
  }
  return true;
}

// Whether the components lie exactly depth below directory, compared byte for byte.
bool atDepthUnder(const std::vector<std::string>& p, const std::string& directory, unsigned depth) {
  const std::vector<std::string> d = components(directory);
  // The exact size check also keeps std::equal from reading past the end of p.
  if (p.size() != d.size() + depth) return false;
  return std::equal(d.begin(), d.end(), p.begin());
}

[[noreturn]] void refuse(const std::string& program, const char* why) {
  winutil::throwOSException("Unable to execute: '" + program + "': " + why,
                            winutil::win32::ERROR_ACCESS_DENIED,
                            winutil::vexception::location("", "checkExecutePermission", __LINE__));
}

}  // namespace

// Reduces a path to its lower-case last component, cut at ".exe": PasswordMng.exe and passwordmng
// both give passwordmng. The list and the checked program go through this same function, so they
// compare alike.
std::string utilityNameFromPath(const std::string& path) {
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) return std::string();
  const std::string last = lowered(parts.back());
  const std::size_t exe = last.find(".exe");
  return exe == std::string::npos ? last : last.substr(0, exe);
}

bool isPathAtDepthUnder(const std::string& path, const std::string& directory, unsigned depth) {
  return atDepthUnder(components(path), directory, depth);
}

std::string normalizedProgram(const std::string& program) {
  std::string text = winutil::VFileName::stripLongPathPrefix(program);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string checkExecutePermission(const std::string& program, const std::string& adminBin,
                                   const std::string& adminBin64) {
  // Judged as it is started: split at "/" only, no prefix removed a second time.
  const std::string started = normalizedProgram(program);
  const std::vector<std::string> parts = winutil::split(started, "/");
  if (!plainAbsolute(started)) refuse(program, "directory is wrong!");
  // Modules are accepted by place alone: modules/x/tool passes, while modules/tool is one level
  // short and is refused below.
  if (atDepthUnder(parts, winutil::VFileName::combine(adminBin, "modules"), 2)) return started;
  if (!atDepthUnder(parts, adminBin, 1) && !atDepthUnder(parts, adminBin64, 1)) {
    refuse(program, "directory is wrong!");
  }
  std::set<std::string>& names = allowedNames();
  {
    // Filled once; never changed afterwards.
    std::lock_guard<std::mutex> guard(gFillLock);
    // Being empty doubles as the mark for not yet filled.
    if (names.empty()) {
      for (const char* entry : kUtilities) names.insert(utilityNameFromPath(entry));
    }
  }
  if (names.count(utilityNameFromPath(parts.back())) == 0) {
    refuse(program, "utility name is wrong!");
  }
  return started;
}

std::string checkExecutePermission(const std::string& program) {
  return checkExecutePermission(program, winutil::adminBinDirectory(),
                                winutil::adminBin64Directory());
}

std::string approvedCommandLine(const std::string& commandLine, const std::string& adminBin,
                                const std::string& adminBin64) {
  // The program token ends where the start's own split ends it: at the closing quote of a
  // quoted program, else at the first space or tab.
  const std::vector<std::string> argv = winutil::parseCommandLine(commandLine);
  // An empty command line becomes an empty program, which the check refuses.
  const std::string program = argv.empty() ? std::string() : argv[0];
  const std::string started = checkExecutePermission(program, adminBin, adminBin64);
  std::size_t end;
  if (!commandLine.empty() && commandLine[0] == '"') {
    end = commandLine.find('"', 1);
    // For "/a/b" x the closing quote is at 5, so end is 6, just past it; an unclosed quote takes
    // the whole line.
    end = end == std::string::npos ? commandLine.size() : end + 1;
  } else {
    end = commandLine.find_first_of(" \t");
    if (end == std::string::npos) end = commandLine.size();
  }
  // A quoted program never meets this, since its token is longer than the program, so it is
  // rebuilt.
  if (started == program && end == program.size()) return commandLine;
  std::string line = winutil::quoteCommandLineProgram(started);
  if (end < commandLine.size()) {
    // Text directly after the closing quote gets a space, so it remains a separate argument.
    if (commandLine[end] != ' ' && commandLine[end] != '\t') line += ' ';
    line.append(commandLine, end, std::string::npos);
  }
  return line;
}

std::string approvedCommandLine(const std::string& commandLine) {
  return approvedCommandLine(commandLine, winutil::adminBinDirectory(),
                             winutil::adminBin64Directory());
}

}  // namespace korvel_util
