// Command resolution: a command name or path and its already quoted argument text turned into
// what is started, the way a command shell finds and runs a file.
//
// The file is searched in the command's own location, the current directory, the system
// directory, the Windows directory (here "/usr/bin" and "/") and each directory of the
// environment's PATH entry; in the first directory that holds a match the candidates are
// tried in name order until one can be run. How a file is run: directly when it is a program
// (a regular file this process may execute that starts with an ELF header or "#!"); through an
// interpreter when it is a script, recognised by its PHP markers, its "#!" line or its
// extension: the panel's Perl, Python or PHP components (their directories come from the panel
// service), the panel's own engine, or the script host of the system directory (which does not
// exist here, so such a start fails with the system error).
//
// Paths written into the command line are quoted as they are; the arguments come from the
// argument text split by the command-line rule (winutil/CommandLine.h), so nothing is parsed
// twice and no shell is involved.
#pragma once

#include <string>
#include <vector>

namespace ignix {

// A resolved command: the text the launcher logs and returns, and the argv it starts (argv[0]
// is the file executed).
struct CommandLine {
  std::string text;
  std::vector<std::string> argv;
};

// Raises, as standard exceptions of winutil's RunTime family: "'<command>' is not recognized as
// an internal or external command, operable program or batch file.", the collected errors of
// the candidates that failed, and the errors of the rows of buildCommandLine. A failed panel
// service query passes through as winutil::vexception. `environment` holds "NAME=value" entries
// (empty: none, so no PATH directories are searched).
CommandLine resolveCommand(const std::string& command, const std::string& arguments,
                           const std::vector<std::string>& environment, bool runAsIs,
                           bool usePanelPhp);
// How one existing file is run (the decision table).
CommandLine buildCommandLine(const std::string& file, const std::string& arguments, bool runAsIs,
                             bool usePanelPhp);

// The directories of the entry named exactly "PATH" (":"-separated, empty pieces dropped, the
// value's leading white space skipped).
std::vector<std::string> searchPathFromEnvironment(const std::vector<std::string>& environment);

// Whether the file's first significant line (after "#!" lines and blank-prefixed ones; an
// empty line ends the test) starts with "<?", or with "<%" or "<SCRIPT" in a .php/.php3 file.
bool isPhpScript(const std::string& file);
// The upper-cased text after the last "/" or "\" of the file's "#!" line; false without one.
bool readInterpreterLine(const std::string& file, std::string& text);
// The upper-cased text after the path's last ".", empty when it has none.
std::string fileExtension(const std::string& path);
// Whether the platform would run the file as a program.
bool isProgram(const std::string& file);

CommandLine perlCommandLine(const std::string& script, const std::string& arguments);
CommandLine pythonCommandLine(const std::string& script, const std::string& arguments);
CommandLine phpCommandLine(const std::string& script, const std::string& arguments,
                           bool usePanelPhp);

// The command-line forms: Q is '"'.
// Q program Q, space, arguments.
CommandLine quotedCommandLine(const std::string& program, const std::string& arguments);
// Q interpreter Q, space, Q script Q, space, arguments.
CommandLine interpreterCommandLine(const std::string& interpreter, const std::string& script,
                                   const std::string& arguments);
// Q interpreter Q, space, options, space, Q script Q, space, arguments.
CommandLine interpreterOptionsCommandLine(const std::string& interpreter,
                                          const std::string& options, const std::string& script,
                                          const std::string& arguments);
// The text with every backslash-quote pair removed.
std::string removeEscapedQuotes(const std::string& commandLine);
// The arguments of an argument text, split by the command-line rule.
std::vector<std::string> splitArguments(const std::string& arguments);

std::string systemDirectory();
std::string windowsDirectory();
// Every character in its upper-case form (Unicode simple case mapping).
std::string toUpper(const std::string& text);

}  // namespace ignix
