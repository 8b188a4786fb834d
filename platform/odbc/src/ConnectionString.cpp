/*
 * Walks connection strings entry by entry and quotes single values for them. forEachEntry() finds
 * the keys and the span of each value; maskPasswords() rebuilds the text from those spans, and
 * passwordValues() collects the password spans, which Connection hands to OdbcError::masking().
 * quoteValue() writes the braced form that the walk and unquoted() read back.
 */
#include "korvel/odbc/ConnectionString.h"

#include <cctype>

namespace korvel::odbc {

namespace {

// One "KEY=value" entry: the key as written, the value's span in the text.
struct Entry {
  std::string key;
  std::size_t valueBegin;
  std::size_t valueEnd;
  bool isPassword;
};

// Calls `onEntry` for each entry and `onTail` for text without '=' at the end. The value runs
// to the next ';', or past a braced part with "}}" standing for '}'.
template <typename OnEntry, typename OnTail>
void forEachEntry(const std::string& text, OnEntry onEntry, OnTail onTail) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t equals = text.find('=', pos);
    if (equals == std::string::npos) {
      onTail(text.substr(pos));
      return;
    }
    std::string key = text.substr(pos, equals - pos);
    std::string lower;
    for (const char c : key) {
      if (!std::isspace(static_cast<unsigned char>(c))) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    std::size_t end = equals + 1;
    // A ';' inside braces must not end the value: in "{a;}}b};X=1" the scan steps over the ';' and
    // the pair "}}", stops after the single '}' and then finds the ';' before X. An unclosed brace
    // takes the rest of the text.
    if (end < text.size() && text[end] == '{') {
      ++end;
      while (end < text.size()) {
        if (text[end] == '}') {
          if (end + 1 < text.size() && text[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    }
    end = text.find(';', end);
    if (end == std::string::npos) end = text.size();
    // The flag is false for a last entry without ';', so that maskPasswords() adds none.
    onEntry(Entry{key, equals + 1, end, lower == "pwd" || lower == "password"}, end < text.size());
    pos = end + 1;
  }
}

// A value as the driver reads it: braces removed and "}}" as '}'.
std::string unquoted(const std::string& raw) {
  if (raw.size() < 2 || raw.front() != '{') return raw;
  const std::size_t close = raw.rfind('}');
  std::string value;
  for (std::size_t i = 1; i < close; ++i) {
    value += raw[i];
    if (raw[i] == '}' && i + 1 < close && raw[i + 1] == '}') ++i;
  }
  return value;
}

}  // namespace

std::string quoteValue(const std::string& value) {
  // A '{' forces the braces but is not doubled: a{b} becomes {a{b}}}.
  if (value.find_first_of(";{}") == std::string::npos) return value;
  std::string quoted = "{";
  for (const char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

std::string maskPasswords(const std::string& text) {
  std::string out;
  forEachEntry(
      text,
      [&](const Entry& entry, bool separated) {
        out += entry.key + "=";
        out += entry.isPassword ? "***"
                                : text.substr(entry.valueBegin, entry.valueEnd - entry.valueBegin);
        if (separated) out += ";";
      },
      [&](const std::string& tail) { out += tail; });
  return out;
}

std::vector<std::string> passwordValues(const std::string& text) {
  std::vector<std::string> values;
  forEachEntry(
      text,
      [&](const Entry& entry, bool) {
        if (!entry.isPassword) return;
        const std::string raw = text.substr(entry.valueBegin, entry.valueEnd - entry.valueBegin);
        // The written form goes first: masking() replaces in list order, and for {a} the plain "a"
        // first would leave "{***}" in the message.
        values.push_back(raw);
        const std::string plain = unquoted(raw);
        if (plain != raw) values.push_back(plain);
      },
      [](const std::string&) {});
  return values;
}

}  // namespace korvel::odbc
