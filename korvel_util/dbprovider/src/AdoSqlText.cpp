/*
 * Rewrites the quoting of SQL statements for another dialect and finds the password literals in
 * them. translateSql swaps quote marks by a list of rules in one pass. maskSqlPasswords and
 * sqlPasswordLiterals both build on passwordLiterals, so the text masked in a statement and the
 * secrets handed out for scrubbing come from the same positions. bracketed and braced share
 * replaceAll to double the closing mark. No state is kept between calls.
 */
#include "dbprovider/AdoSqlText.h"

#include <cctype>
#include <cstddef>

namespace korvel_util {

// A two-state scan: `inside` is null outside quotes and otherwise points at the rule that opened
// the quote, so the opening marks of other rules are plain text there. The first rule in the list
// whose `open` matches wins. A quote that is never closed gets no closeText.
std::string translateSql(const std::string& statement, const std::vector<QuoteRule>& rules) {
  std::string out;
  out.reserve(statement.size() + 16);
  const QuoteRule* inside = nullptr;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (inside == nullptr) {
      for (const QuoteRule& rule : rules) {
        if (rule.open == c) {
          inside = &rule;
          break;
        }
      }
      if (inside != nullptr) {
        out += inside->openText;
      } else {
        out += c;
      }
    } else if (inside->separator != 0 && c == inside->separator) {
      // The separator ends one quoted piece and starts the next: with the texts [ and ] and a dot
      // as separator, `a.b` becomes [a].[b].
      out += inside->closeText;
      out += c;
      out += inside->openText;
    } else if (c == inside->close) {
      // Two closing marks in a row are one escaped mark: both are copied and the second is
      // skipped, so 'it''s' stays one literal.
      if (inside->doubling && i + 1 < statement.size() && statement[i + 1] == c) {
        out += c;
        out += c;
        ++i;
      } else {
        out += inside->closeText;
        inside = nullptr;
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string replaceAll(const std::string& text, const std::string& find,
                       const std::string& replacement) {
  // An empty search text matches at each position, and the loop below would not end.
  if (find.empty()) return text;
  std::string out = text;
  for (std::size_t p = out.find(find); p != std::string::npos;
       p = out.find(find, p + replacement.size())) {
    out.replace(p, find.size(), replacement);
  }
  return out;
}

namespace {

std::size_t findNoCase(const std::string& text, const std::string& word, std::size_t from = 0) {
  for (std::size_t p = from; p + word.size() <= text.size(); ++p) {
    std::size_t i = 0;
    // The casts matter for UTF-8 text: std::tolower is undefined for negative char values.
    while (i < word.size() && std::tolower(static_cast<unsigned char>(text[p + i])) ==
                                  std::tolower(static_cast<unsigned char>(word[i]))) {
      ++i;
    }
    if (i == word.size()) return p;
  }
  return std::string::npos;
}

// The end (closing quote) of a literal whose body starts at `at`; npos when unterminated.
std::size_t literalEnd(const std::string& text, std::size_t at) {
  while (at < text.size()) {
    if (text[at] == '\'') {
      if (at + 1 < text.size() && text[at + 1] == '\'') {
        at += 2;
        continue;
      }
      return at;
    }
    ++at;
  }
  return std::string::npos;
}

struct Literal {
  std::size_t body;
  std::size_t end;  // npos: to the end
};

// The password literals of the statement: after "PASSWORD = N'", or the one or two N'...'
// arguments of sp_password.
std::vector<Literal> passwordLiterals(const std::string& s) {
  std::vector<Literal> found;
  const auto literalAt = [&](std::size_t body) {
    found.push_back({body, literalEnd(s, body)});
    return found.back().end;
  };
  // Every PASSWORD = N'...' (an ALTER LOGIN carries the old one too).
  for (std::size_t p = findNoCase(s, "PASSWORD = N'"); p != std::string::npos;
       p = findNoCase(s, "PASSWORD = N'", p + 13)) {
    const std::size_t end = literalAt(p + 13);
    if (end == std::string::npos) return found;
    // The loop step adds 13, the length of the search text, so the next search starts at end + 1,
    // just past the closing quote.
    p = end - 12;
  }
  if (!found.empty()) return found;
  const std::size_t p = findNoCase(s, "sp_password");
  if (p == std::string::npos) return found;
  // Up to two arguments, each NULL or N'...'.
  std::size_t at = p + 11;
  for (int argument = 0; argument < 2 && at < s.size(); ++argument) {
    while (at < s.size() && (s[at] == ' ' || s[at] == ',')) ++at;
    // Comparing the result with `at` accepts a match at this very position and not one further on.
    if (findNoCase(s, "NULL", at) == at) {
      at += 4;
    } else if (findNoCase(s, "N'", at) == at) {
      const std::size_t end = literalAt(at + 2);
      if (end == std::string::npos) break;
      at = end + 1;
    } else {
      break;
    }
  }
  return found;
}

}  // namespace

std::string maskSqlPasswords(const std::string& statement) {
  std::string out;
  std::size_t copied = 0;
  for (const Literal& l : passwordLiterals(statement)) {
    out.append(statement, copied, l.body - copied);
    out += '*';
    // Copying resumes at the closing quote, so N'ab' becomes N'*'; after an unterminated literal
    // nothing is left to copy.
    copied = l.end == std::string::npos ? statement.size() : l.end;
  }
  out.append(statement, copied, std::string::npos);
  return out;
}

std::vector<std::string> sqlPasswordLiterals(const std::string& statement) {
  std::vector<std::string> secrets;
  for (const Literal& l : passwordLiterals(statement)) {
    const std::size_t end = l.end == std::string::npos ? statement.size() : l.end;
    const std::string body = statement.substr(l.body, end - l.body);
    secrets.push_back(body);
    // The body o''k yields both o''k and o'k, since a text that quotes the password may hold
    // either form.
    secrets.push_back(replaceAll(body, "''", "'"));
  }
  return secrets;
}

std::string bracketed(const std::string& name) { return "[" + replaceAll(name, "]", "]]") + "]"; }

std::string braced(const std::string& value) { return "{" + replaceAll(value, "}", "}}") + "}"; }

}  // namespace korvel_util
