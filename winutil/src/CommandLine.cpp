/*
 * Splits a command line into arguments and builds one from arguments, using Windows-style quoting.
 * The first item follows simpler rules than the rest, with quotes but no escapes, so parsing and
 * quoting each treat the program separately. Quoting an argument is the reverse of the backslash
 * and quote handling in parseCommandLine(), and a change to one needs the matching change in the
 * other. Password masking parses a line, replaces values and quotes the arguments again.
 */
#include "winutil/CommandLine.h"

#include "winutil/Text.h"
#include "winutil/vexception.h"

#include <array>

namespace winutil {
namespace {

// Bytes that force quoting: ASCII white space and the special characters of the rule.
struct QuoteTable {
  std::array<bool, 256> quote{};
  QuoteTable() {
    // The unsigned type keeps the array index from going negative.
    for (unsigned char c : std::string("\t\n\v\f\r \"&<>()[]{}^=;!'+,`~|")) quote[c] = true;
  }
};
const QuoteTable kQuote;

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool needsQuoting(const std::string& a) {
  // Without quotes an empty argument would vanish from the line.
  if (a.empty()) return true;
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(a[i]);
    if (c < 0x80) {
      // A backslash is not in the table: C:\tmp stays unquoted, since backslashes are literal
      // unless a quote follows.
      if (kQuote.quote[c]) return true;
    } else if (c == 0xC2 || c == 0xE1 || c == 0xE2 || c == 0xE3) {
      std::size_t len;
      // Only these four lead bytes can begin non-ASCII white space, so other characters skip the
      // full test.
      if (isWhitespaceAt(a, i, len)) return true;
    }
  }
  return false;
}

}  // namespace

// Recognises UTF-8 white space starting at pos and sets len to its byte count, or to 0 when there
// is none. A sequence cut off by the end of the text does not count.
bool isWhitespaceAt(const std::string& text, std::size_t pos, std::size_t& len) {
  len = 0;
  if (pos >= text.size()) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  const unsigned char c = s[0];
  if (c == ' ' || (c >= '\t' && c <= '\r')) {
    len = 1;
  } else if (c == 0xC2 && left >= 2 && (s[1] == 0x85 || s[1] == 0xA0)) {
    len = 2;
  } else if (left >= 3) {
    // In order: U+1680; U+2000 to U+200A with U+2028, U+2029 and U+202F; U+205F; U+3000.
    if ((c == 0xE1 && s[1] == 0x9A && s[2] == 0x80) ||
        (c == 0xE2 && s[1] == 0x80 &&
         (s[2] <= 0x8A || s[2] == 0xA8 || s[2] == 0xA9 || s[2] == 0xAF) && s[2] >= 0x80) ||
        (c == 0xE2 && s[1] == 0x81 && s[2] == 0x9F) ||
        (c == 0xE3 && s[1] == 0x80 && s[2] == 0x80)) {
      len = 3;
    }
  }
  return len != 0;
}

std::vector<std::string> parseCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  const std::size_t n = commandLine.size();
  if (n == 0) return args;
  const char* s = commandLine.data();
  std::size_t i = 0;

  // The program: quotes only, no escapes.
  std::string program;
  if (s[0] == '"') {
    i = 1;
    const std::size_t start = i;
    while (i < n && s[i] != '"') ++i;
    program.assign(s + start, i - start);
    // Whatever follows the closing quote directly starts the next argument: "a"b gives a and b.
    // Without a closing quote the program takes the whole rest.
    if (i < n) ++i;
  } else {
    while (i < n && !isBlank(s[i])) ++i;
    // A line that begins with a blank gets an empty program name.
    program.assign(s, i);
  }
  args.push_back(std::move(program));
  while (i < n && isBlank(s[i])) ++i;
  if (i >= n) return args;

  std::string current;
  std::size_t backslashes = 0;
  unsigned quotes = 0;  // odd while inside quotes
  bool inArgument = true;
  bool atStart = true;
  while (i < n) {
    if (atStart) {
      // Most arguments hold neither quotes nor backslashes: take them whole.
      atStart = false;
      std::size_t j = i;
      while (j < n && !isBlank(s[j]) && s[j] != '"' && s[j] != '\\') ++j;
      // Otherwise i has not moved, and the general path below reads the argument from its start.
      if (j == n || isBlank(s[j])) {
        args.emplace_back(s + i, j - i);
        while (j < n && isBlank(s[j])) ++j;
        i = j;
        // Keeps the push after the loop from adding an empty argument when the line ends here.
        inArgument = false;
        atStart = true;
        continue;
      }
      inArgument = true;
    }
    const char c = s[i];
    if (isBlank(c) && quotes == 0) {
      args.push_back(std::move(current));
      current.clear();
      backslashes = 0;
      while (i < n && isBlank(s[i])) ++i;
      inArgument = false;
      atStart = true;
      continue;
    }
    if (c == '\\') {
      current += c;
      ++backslashes;
      ++i;
    } else if (c == '"') {
      // The backslashes are already in current, so the surplus is cut off. Four before a quote
      // leave two and the quote toggles quoting; three leave one plus a literal quote.
      if (backslashes % 2 == 0) {
        current.resize(current.size() - backslashes / 2);
        ++quotes;
      } else {
        current.resize(current.size() - backslashes / 2 - 1);
        current += '"';
      }
      backslashes = 0;
      ++i;
      // Quotes that follow at once: every third gives a literal quote.
      while (i < n && s[i] == '"') {
        // In "a""b" the quote after a raises the count to 2 and the next to 3, giving a"b with
        // quoting now off.
        if (++quotes == 3) {
          current += '"';
          quotes = 0;
        }
        ++i;
      }
      // A count of 2 means opened and closed again, so blanks separate once more.
      if (quotes == 2) quotes = 0;
    } else {
      // Copy the run of ordinary bytes at once.
      std::size_t j = i + 1;
      while (j < n && s[j] != '\\' && s[j] != '"' && (quotes != 0 || !isBlank(s[j]))) ++j;
      current.append(s + i, j - i);
      backslashes = 0;
      i = j;
    }
  }
  // Ends the last argument, even with a quote still open; "" arrives here as an empty argument.
  if (inArgument) args.push_back(std::move(current));
  return args;
}

std::string getCommandLineProgram(const std::string& commandLine) {
  const std::size_t n = commandLine.size();
  if (n == 0) return std::string();
  std::size_t start;
  char stop;
  if (commandLine[0] == '"') {
    // A doubled opening quote is skipped as a pair, so ""a b"" gives a b.
    start = n > 1 && commandLine[1] == '"' ? 2 : 1;
    stop = '"';
  } else {
    start = 0;
    // Only a space ends an unquoted name here, whereas parseCommandLine() also stops at a tab.
    stop = ' ';
  }
  if (start >= n) return std::string();
  const std::size_t end = commandLine.find(stop, start);
  return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string quoteCommandLineArgument(const std::string& argument) {
  if (!needsQuoting(argument)) return argument;
  // A run of backslashes is doubled when a quote (which is escaped too) or the end follows it.
  std::string out;
  out.reserve(argument.size() + 8);
  out += '"';
  const char* s = argument.data();
  const std::size_t n = argument.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && s[j] != '\\' && s[j] != '"') ++j;
    out.append(s + i, j - i);
    if (j >= n) break;
    std::size_t backslashes = 0;
    while (j < n && s[j] == '\\') {
      ++backslashes;
      ++j;
    }
    if (j >= n) {
      out.append(2 * backslashes, '\\');
    } else if (s[j] == '"') {
      // One backslash and a quote become three backslashes and a quote, which parse back to the
      // original pair.
      out.append(2 * backslashes + 1, '\\');
      out += '"';
      ++j;
    } else {
      out.append(backslashes, '\\');
    }
    i = j;
  }
  out += '"';
  return out;
}

std::string quoteCommandLineProgram(const std::string& program) {
  // The program part has no escapes, so a quote inside it could not be read back.
  if (program.find('"') != std::string::npos) {
    throw ArgumentException("A program name cannot hold a double quote: " + program,
                            WINUTIL_LOCATION("", "quoteCommandLineProgram"));
  }
  bool quote = program.empty();
  for (std::size_t i = 0; !quote && i < program.size(); ++i) {
    std::size_t len;
    quote = isWhitespaceAt(program, i, len);
  }
  return quote ? '"' + program + '"' : program;
}

std::string buildCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (k == 0) {
      line = quoteCommandLineProgram(args[0]);
    } else {
      line += ' ';
      line += quoteCommandLineArgument(args[k]);
    }
  }
  return line;
}

std::string maskCommandLinePasswords(const std::string& commandLine) {
  std::string out;
  for (const std::string& argument : parseCommandLine(commandLine)) {
    const std::vector<std::string> pieces = split(argument, "=");
    if (!pieces.empty() && (pieces[0].find("password") != std::string::npos ||
                            pieces[0].find("pwd") != std::string::npos)) {
      std::string masked = quoteCommandLineArgument(pieces[0]);
      // Each piece after the name becomes a star; the equals sign then forces quoting, so pwd=x
      // comes out as "pwd=*".
      for (std::size_t k = 1; k < pieces.size(); ++k) masked += "=*";
      out += quoteCommandLineArgument(masked);
    } else {
      out += quoteCommandLineArgument(argument);
    }
    out += ' ';
  }
  return trimWhitespace(out);
}

std::string trimWhitespace(const std::string& text) {
  std::size_t i = 0, len = 0;
  while (i < text.size() && isWhitespaceAt(text, i, len)) i += len;
  std::size_t end = i;
  // Scans forward because multi-byte white space is recognised from its first byte; end moves only
  // past other characters, so inner blanks survive and trailing ones drop.
  for (std::size_t k = i; k < text.size();) {
    if (isWhitespaceAt(text, k, len)) {
      k += len;
    } else {
      ++k;
      end = k;
    }
  }
  return text.substr(i, end - i);
}

}  // namespace winutil
