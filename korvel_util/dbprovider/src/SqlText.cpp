/*
 * Quotes identifiers for MySQL and keeps passwords out of logs and error texts. maskStatement
 * walks a statement once, skips literals that are only data, and replaces the body of each literal
 * that follows a password keyword with a star, while collecting the removed secrets. scrubSecrets
 * then takes such a list and removes the same secrets from another text, such as a driver's
 * message.
 */
#include "dbprovider/SqlText.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace korvel_util {

std::string backquoted(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    // A backtick inside the name is doubled, so it cannot end the identifier: a`b becomes `a``b`.
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

namespace {

// The word must be given in upper case, since only the text's side is converted. It matches a
// prefix, so the caller checks what follows.
bool matchesNoCase(const std::string& text, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

std::size_t skipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The end of a quoted literal whose body starts at `at` (the position of its closing quote, or
// npos), and the body with its escapes undone.
std::size_t literalEnd(const std::string& text, std::size_t at, char quote, std::string& value) {
  while (at < text.size()) {
    const char c = text[at];
    // A backslash takes the next character with it, so an escaped quote does not end the literal.
    // A lone backslash at the very end of the text is kept as an ordinary character.
    if (c == '\\' && at + 1 < text.size()) {
      const char e = text[at + 1];
      switch (e) {
        case '0':
          value += '\0';
          break;
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case 'Z':
          value += '\x1a';
          break;
        default:
          value += e;
      }
      at += 2;
    } else if (c == quote) {
      // A doubled quote stands for one quote and the literal goes on: the body it''s' gives the
      // value it's and the position of the last quote.
      if (at + 1 < text.size() && text[at + 1] == quote) {
        value += quote;
        at += 2;
      } else {
        return at;
      }
    } else {
      value += c;
      ++at;
    }
  }
  return std::string::npos;
}

// Where the secret literal's opening quote stands, when a secret-bearing keyword starts at `at`.
std::size_t secretQuote(const std::string& sql, std::size_t at) {
  // Accepts PASSWORD('x'), IDENTIFIED BY 'x' and IDENTIFIED BY PASSWORD 'x', with blanks allowed
  // between the parts. In SET PASSWORD = PASSWORD('x') the first keyword is followed by an equals
  // sign and is passed over; the second one yields the quote.
  std::size_t p = std::string::npos;
  if (matchesNoCase(sql, at, "PASSWORD")) {
    p = skipBlanks(sql, at + 8);
    if (p >= sql.size() || sql[p] != '(') return std::string::npos;
    p = skipBlanks(sql, p + 1);
  } else if (matchesNoCase(sql, at, "IDENTIFIED")) {
    p = skipBlanks(sql, at + 10);
    if (!matchesNoCase(sql, p, "BY")) return std::string::npos;
    p = skipBlanks(sql, p + 2);
    if (matchesNoCase(sql, p, "PASSWORD")) p = skipBlanks(sql, p + 8);
  } else {
    return std::string::npos;
  }
  if (p < sql.size() && (sql[p] == '\'' || sql[p] == '"')) return p;
  return std::string::npos;
}

// Keeps a keyword from being found inside a longer name such as old_password.
bool wordStart(const std::string& sql, std::size_t at) {
  if (at == 0) return true;
  const unsigned char before = static_cast<unsigned char>(sql[at - 1]);
  return !(std::isalnum(before) || before == '_');
}

// Whether the text holds the word anywhere, in any case: most statements hold neither keyword
// and need no closer look.
bool mentions(const std::string& text, const char* word) {
  const char first = word[0];
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (std::toupper(static_cast<unsigned char>(text[at])) == first &&
        matchesNoCase(text, at, word)) {
      return true;
    }
  }
  return false;
}

}  // namespace

MaskedStatement maskStatement(const std::string& sql) {
  MaskedStatement out;
  if (!mentions(sql, "PASSWORD") && !mentions(sql, "IDENTIFIED")) {
    out.text = sql;
    return out;
  }
  std::size_t at = 0;
  // Everything before this position is already in the output or replaced by a star; text is copied
  // only when a secret is met, and once at the end.
  std::size_t copied = 0;
  char inQuote = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    if (inQuote != 0) {
      // Keywords inside other literals are data, not secrets.
      std::string ignored;
      const std::size_t end = literalEnd(sql, at, inQuote, ignored);
      inQuote = 0;
      // An unterminated literal reaches to the end of the statement, so no keyword can follow it.
      if (end == std::string::npos) break;
      at = end + 1;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      inQuote = c;
      ++at;
      continue;
    }
    const std::size_t quote = wordStart(sql, at) ? secretQuote(sql, at) : std::string::npos;
    if (quote == std::string::npos) {
      ++at;
      continue;
    }
    std::string value;
    const std::size_t end = literalEnd(sql, quote + 1, sql[quote], value);
    // Copies up to and including the opening quote. The closing quote is left to the next copy, so
    // PASSWORD('ab') comes out as PASSWORD('*').
    out.text.append(sql, copied, quote + 1 - copied);
    out.text += '*';
    const std::size_t bodyEnd = end == std::string::npos ? sql.size() : end;
    // Both spellings are kept, the one written in the statement and the one with its escapes
    // undone, because a message may quote either.
    out.secrets.push_back(sql.substr(quote + 1, bodyEnd - quote - 1));
    out.secrets.push_back(value);
    copied = bodyEnd;
    at = end == std::string::npos ? sql.size() : end + 1;
  }
  out.text.append(sql, std::min(copied, sql.size()), std::string::npos);
  return out;
}

std::string scrubSecrets(std::string text, const std::vector<std::string>& secrets) {
  std::vector<std::string> ordered(secrets);
  // Longer first, so that a secret holding another is replaced whole.
  std::sort(ordered.begin(), ordered.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : ordered) {
    if (secret.empty()) continue;
    // The search goes on behind the star just written, so a secret that is itself a star cannot
    // loop for ever.
    for (std::size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + 1)) {
      text.replace(p, secret.size(), "*");
    }
  }
  return text;
}

}  // namespace korvel_util
