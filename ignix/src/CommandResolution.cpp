/*
 * Turns a command name and its argument text into a text to log and an argv to start.
 * resolveCommand fills a FindState with the matching names of one directory and hands them one by
 * one to buildCommandLine, which looks at a file's content before its extension and picks one of
 * the command-line builders. A candidate that fails with an ordinary exception leaves its message
 * behind and the next is tried; a failed service query ends the whole resolution. The text and the
 * argv are built side by side from the same pieces, so a change to one form has to be made in
 * both.
 */
#include "CommandResolution.h"

#include "FileHandle.h"
#include "winutil/CommandLine.h"
#include "winutil/ErrorCodes.h"
#include "winutil/FileUtils.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"
#include "winutil/VFileName.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cctype>
#include <cstring>

namespace ignix {

namespace {

using winutil::VFileName;
using winutil::RunTime::throwException;

const char kNotRecognized[] =
    "'%s' is not recognized as an internal or external command, operable program or batch file.";

// The buffer doubles from 4096 bytes while the system reports ERANGE. The last size tried is 2
// MiB, since 1 MiB is not yet above the limit; any other error raises at once.
std::string currentDirectory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20))
      throwException("Unable to get current directory", winutil::lastError());
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the buffer at the NUL getcwd wrote; the string would otherwise keep its full size with
  // NULs at the end.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Whether something is there; a missing file or folder on the way, or a name the system cannot
// take, only means that nothing is.
bool pathExists(const std::string& directory, const std::string& name) {
  const std::string path = winutil::fullPathName(directory, name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return false;
  // Other errors, such as a folder that may not be searched, are left to the library's own test.
  return winutil::fileExist(path);
}

// An existing name is searched as it stands, any other with ".*" added: "tool" finds tool.php and
// tool.sh only where no "tool" exists. A folder called "tool" counts as existing, and since
// findFirstFile takes regular files alone, the search of that directory then finds nothing.
bool findInDirectory(const std::string& directory, const std::string& command,
                     std::string& outDirectory, FindState& state) {
  const std::string pattern = pathExists(directory, command) ? command : command + ".*";
  if (!findFirstFile(winutil::fullPathName(directory, pattern), state, false)) return false;
  // The command may bring folders of its own, so the directory is taken from the full path:
  // "bin/tool" looked up in "/opt" gives "/opt/bin", to which the found names are added later.
  const std::string full = winutil::fullPathName(directory, command);
  const auto slash = full.rfind('/');
  outDirectory = slash == std::string::npos ? std::string() : full.substr(0, slash);
  return true;
}

// Stops at the first directory with a match; later ones are not consulted, even if none of the
// candidates found can be run.
bool findInDirectories(const std::vector<std::string>& directories, const std::string& command,
                       std::string& outDirectory, FindState& state) {
  for (const std::string& directory : directories) {
    if (findInDirectory(directory, command, outDirectory, state)) return true;
  }
  return false;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The bytes from the first non-space one; npos when the line is blank.
std::size_t firstSignificant(const std::string& line) {
  std::size_t pos = 0;
  while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
  return pos == line.size() ? std::string::npos : pos;
}

// Text read from a file, up to its first NUL, as the library's text, upper-cased.
std::string fileText(const std::string& bytes) {
  return toUpper(winutil::wstr(bytes.substr(0, bytes.find('\0')), winutil::CP_ACP));
}

// The directory of an installed component, asked twice as the panel's own launcher does.
std::string componentDirectory(const char* component, const std::string& script,
                               const char* missing) {
  winutil::KorvelSrvClient* service = winutil::KorvelSrvClient::getInstance();
  if (service->componentInfo(component, 2).empty())
    throwException("Unable to start (%s): %s is not installed", 0, script.c_str(), missing);
  // The separator at the end lets the callers append the program's name directly.
  return VFileName::addTrailingBackslash(service->componentInfo(component, 2));
}

}  // namespace

std::vector<std::string> splitArguments(const std::string& arguments) {
  std::vector<std::string> args = winutil::parseCommandLine("x " + arguments);
  args.erase(args.begin());
  return args;
}

// The program goes into argv whole, never through the splitter, so a path with spaces stays one
// element: "/opt/my tool" with the arguments a "b c" gives three elements, the path, a and b c.
CommandLine quotedCommandLine(const std::string& program, const std::string& arguments) {
  CommandLine line{"\"" + program + "\" " + arguments, {program}};
  for (std::string& a : splitArguments(arguments)) line.argv.push_back(std::move(a));
  return line;
}

CommandLine interpreterCommandLine(const std::string& interpreter, const std::string& script,
                                   const std::string& arguments) {
  CommandLine line{"\"" + interpreter + "\" \"" + script + "\" " + arguments,
                   {interpreter, script}};
  for (std::string& a : splitArguments(arguments)) line.argv.push_back(std::move(a));
  return line;
}

CommandLine interpreterOptionsCommandLine(const std::string& interpreter,
                                          const std::string& options, const std::string& script,
                                          const std::string& arguments) {
  CommandLine line{"\"" + interpreter + "\" " + options + " \"" + script + "\" " + arguments,
                   {interpreter}};
  // Options are split into elements of their own and come before the script, so that the
  // interpreter reads them and does not pass them on to the script.
  for (std::string& o : splitArguments(options)) line.argv.push_back(std::move(o));
  line.argv.push_back(script);
  for (std::string& a : splitArguments(arguments)) line.argv.push_back(std::move(a));
  return line;
}

std::string removeEscapedQuotes(const std::string& commandLine) {
  std::string out;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] == '\\' && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
      // Steps over the backslash, and the loop's own step over the quote: a\"b becomes ab. Of two
      // backslashes before a quote, the first is kept.
      ++i;
      continue;
    }
    out += commandLine[i];
  }
  return out;
}

std::string systemDirectory() { return winutil::getWellKnownPath(winutil::CSIDL_SYSTEM, false); }

std::string windowsDirectory() { return winutil::getWellKnownPath(winutil::CSIDL_WINDOWS, false); }

std::string toUpper(const std::string& text) {
  // Created once and kept for the life of the process. Should it fail, ASCII letters are still
  // converted and the rest stay as they are.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::u16string units = winutil::toUtf16(text);
  for (char16_t& u : units) {
    // Half of a surrogate pair is no character by itself, so characters above U+FFFF pass
    // unchanged.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    if (u < 0x80) {
      if (u >= 'a' && u <= 'z') u = static_cast<char16_t>(u - 'a' + 'A');
    } else if (unicode != nullptr) {
      const wint_t upper = ::towupper_l(u, unicode);
      // A result that does not fit one UTF-16 unit is dropped and the character kept.
      if (upper <= 0xFFFF) u = static_cast<char16_t>(upper);
    }
  }
  return winutil::fromUtf16(units);
}

std::string fileExtension(const std::string& path) {
  // The last dot of the whole path counts, so "/a.d/tool" gives "D/TOOL", which equals none of the
  // extensions tested here.
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : toUpper(path.substr(dot + 1));
}

std::vector<std::string> searchPathFromEnvironment(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (!startsWith(entry, "PATH=")) continue;
    // 5 is the length of "PATH=". The first such entry decides, and later ones are ignored.
    std::size_t from = 5;
    while (from < entry.size() && std::isspace(static_cast<unsigned char>(entry[from]))) ++from;
    return winutil::split(entry.substr(from), ":");
  }
  return {};
}

bool isProgram(const std::string& file) {
  struct stat st {};
  // Checked before the open, so devices and FIFOs are turned away unopened.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Tests the effective user and group, the ones that count when a program is executed.
  if (::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) != 0) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // An execute-only file: the system will run it without our looking.
  if (fd < 0) return errno == EACCES;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  // The literal is split because E is a hexadecimal digit and would be read as part of the \x7f
  // escape. A failed or short read leaves n too small for either test.
  return (n == 4 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0) ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

bool isPhpScript(const std::string& file) {
  FileHandle handle = FileHandle::openForReading(file);
  std::string line;
  std::size_t start;
  for (;;) {
    line.clear();
    // The result is not needed: a last line without a line feed is still judged, while an empty
    // line and the end of the file both leave the text empty.
    handle.readLine(line);
    if (line.empty()) return false;
    if (line.size() > 2 && startsWith(line, "#!")) continue;
    start = firstSignificant(line);
    if (start != std::string::npos) break;
  }
  const std::string text = fileText(line.substr(start));
  if (startsWith(text, "<?")) return true;
  if (startsWith(text, "<%") || startsWith(text, "<SCRIPT")) {
    // These two openings also occur in pages of other languages, so the extension has to confirm
    // them.
    const std::string extension = fileExtension(file);
    return extension == "PHP" || extension == "PHP3";
  }
  return false;
}

bool readInterpreterLine(const std::string& file, std::string& text) {
  FileHandle handle = FileHandle::openForReading(file);
  std::string line;
  std::size_t start;
  for (;;) {
    line.clear();
    handle.readLine(line);
    if (line.empty()) return false;
    start = firstSignificant(line);
    if (start != std::string::npos) break;
  }
  // At least one byte must follow "#!". Only the first line that is not blank is considered.
  if (line.size() - start < 3 || line.compare(start, 2, "#!") != 0) return false;
  std::string rest = line.substr(start + 2);
  rest = rest.substr(0, rest.find('\0'));
  // "#!/usr/bin/perl -w" gives "PERL -W" and "#!/usr/bin/env python3" gives "ENV PYTHON3", which
  // is why the caller looks for a part of the text and not for an equal name.
  const auto slash = rest.find_last_of("/\\");
  if (slash != std::string::npos) rest = rest.substr(slash + 1);
  text = fileText(rest);
  return true;
}

CommandLine perlCommandLine(const std::string& script, const std::string& arguments) {
  return interpreterCommandLine(componentDirectory("perl", script, "Perl") + "bin/perl", script,
                                arguments);
}

CommandLine pythonCommandLine(const std::string& script, const std::string& arguments) {
  return interpreterCommandLine(componentDirectory("python", script, "Python") + "python", script,
                                arguments);
}

CommandLine phpCommandLine(const std::string& script, const std::string& arguments,
                           bool usePanelPhp) {
  if (usePanelPhp) {
    // The panel's own engine is found under the product root, without asking whether a PHP
    // component is installed.
    const std::string root = winutil::KorvelSrvClient::getInstance()->getString("PRODUCT_ROOT_D");
    return interpreterOptionsCommandLine(VFileName::combine(root, "admin/engine/php"), "-q", script,
                                         arguments);
  }
  return interpreterCommandLine(componentDirectory("php", script, "PHP") + "php", script,
                                arguments);
}

CommandLine buildCommandLine(const std::string& file, const std::string& arguments, bool runAsIs,
                             bool usePanelPhp) {
  // With runAsIs the file is not examined at all. An executable script with a "#!" line counts as
  // a program and starts directly, so the tests below see only files that are not programs.
  if (runAsIs || isProgram(file)) return quotedCommandLine(file, arguments);
  if (isPhpScript(file)) return phpCommandLine(file, arguments, usePanelPhp);
  std::string interpreter;
  if (readInterpreterLine(file, interpreter)) {
    if (contains(interpreter, "PERL")) return perlCommandLine(file, arguments);
    if (contains(interpreter, "PYTHON")) return pythonCommandLine(file, arguments);
    if (contains(interpreter, "PHP")) return phpCommandLine(file, arguments, usePanelPhp);
    // A "#!" line naming another interpreter is final: the extension is not tried after it.
    throwException("Unable to start (%s): Is not a known application (%s)", 0, file.c_str(),
                   interpreter.c_str());
  }
  const std::string extension = fileExtension(file);
  if (extension == "BAT" || extension == "CMD") {
    // Batch files get no escaped quotes: argv is split from the cleaned arguments, while the
    // logged text is cleaned as a whole, file name included.
    const std::string args = removeEscapedQuotes(arguments);
    CommandLine line = quotedCommandLine(file, args);
    line.text = removeEscapedQuotes(quotedCommandLine(file, arguments).text);
    return line;
  }
  for (const char* script : {"VB", "VBS", "VBE", "JS", "JSE", "ASP"}) {
    if (extension == script)
      return interpreterOptionsCommandLine(
          VFileName::addTrailingBackslash(systemDirectory()) + "cscript", "/nologo", file,
          arguments);
  }
  if (extension == "PL" || extension == "PM") return perlCommandLine(file, arguments);
  if (extension == "PY" || extension == "PYC") return pythonCommandLine(file, arguments);
  if (extension == "PHP" || extension == "PHP3")
    return phpCommandLine(file, arguments, usePanelPhp);
  throwException("Unable to start (%s): Is not a known application", 0, file.c_str());
}

CommandLine resolveCommand(const std::string& command, const std::string& arguments,
                           const std::vector<std::string>& environment, bool runAsIs,
                           bool usePanelPhp) {
  FindState state;
  std::string directory;
  // The later directories are worked out only when the search reaches them.
  const bool found =
      findInDirectory("", command, directory, state) ||
      findInDirectory(currentDirectory(), command, directory, state) ||
      findInDirectory(systemDirectory(), command, directory, state) ||
      findInDirectory(windowsDirectory(), command, directory, state) ||
      findInDirectories(searchPathFromEnvironment(environment), command, directory, state);
  if (found) {
    std::string errors;
    // The first candidate that yields a command line wins; with tool.php and tool.txt, tool.txt is
    // examined only if tool.php fails.
    for (; state.next < state.names.size(); ++state.next) {
      const std::string candidate =
          VFileName::addTrailingBackslash(directory) + state.names[state.next];
      try {
        return buildCommandLine(candidate, arguments, runAsIs, usePanelPhp);
      } catch (const winutil::vexception&) {
        // A failed service query ends the resolution.
        throw;
      } catch (const std::exception& e) {
        if (!errors.empty()) errors += "\n";
        errors += e.what();
      }
    }
    // Every candidate failed. The messages go through "%s" so that a percent sign in a file name
    // is not taken as a format.
    throwException("%s", 0, winutil::wstr(errors, winutil::CP_ACP).c_str());
  }
  // A command the search did not find may still be started under its given name, if the library
  // reports that it exists.
  if (runAsIs && winutil::fileExist(command)) return quotedCommandLine(command, arguments);
  throwException(kNotRecognized, 0, command.c_str());
}

}  // namespace ignix
