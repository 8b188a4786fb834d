// Command lines: the one splitting and quoting rule of the whole system. PHP code builds
// command lines with quoteCommandLineArgument, and every process start turns a command line
// into its argv with parseCommandLine; no shell is ever involved. All text is UTF-8.
//
// Splitting (parseCommandLine): separators are space and tab. The first token (the program)
// honours double quotes only: "..." up to the next quote, else up to a space or tab. In the
// arguments after it, 2n backslashes before a double quote give n backslashes and the quote
// toggles quoting; 2n+1 give n and a literal quote; other backslashes are literal; inside
// quotes, "" gives a literal quote and ends the quoted part.
#pragma once

#include <string>
#include <vector>

namespace winutil {

// The arguments in order; an empty command line gives an empty list.
std::vector<std::string> parseCommandLine(const std::string& commandLine);
// The first token as written (quotes removed, see getCommandLineProgram rules); "" for "".
std::string getCommandLineProgram(const std::string& commandLine);
// The argument ready to stand in a command line: unchanged when it is not empty and holds no
// white space and none of " & < > ( ) [ ] { } ^ = ; ! ' + , ` ~ |; else in double quotes with
// inner quotes escaped and backslashes doubled where they precede a quote or the end.
std::string quoteCommandLineArgument(const std::string& argument);
// The program token for the start of a command line: quoted when empty or holding white space.
// A program name cannot hold a double quote (the first token has no escapes): ArgumentException.
std::string quoteCommandLineProgram(const std::string& program);
// The command line whose parseCommandLine gives back args exactly (args[0] is the program).
std::string buildCommandLine(const std::vector<std::string>& args);
// The command line for a log: every argument re-quoted; in an argument whose first "="-piece
// contains "password" or "pwd" (case-sensitive) every later piece becomes "*".
std::string maskCommandLinePasswords(const std::string& commandLine);
// The text without leading and trailing white space.
std::string trimWhitespace(const std::string& text);
// Whether the character at text[pos] is white space for quoting and trimming (a fixed set:
// HT, LF, VT, FF, CR, space, and the Unicode spaces U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000); its length in bytes goes to len (0 when not).
bool isWhitespaceAt(const std::string& text, std::size_t pos, std::size_t& len);

}  // namespace winutil
