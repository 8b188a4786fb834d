// Statement text of the ODBC providers: the translation of the panel's MySQL-style statements
// into another dialect, and the form of a statement that may be logged.
#pragma once

#include <string>
#include <vector>

namespace korvel_util {

// One kind of quote of the source dialect and what it becomes.
struct QuoteRule {
  char open;
  std::string openText;
  char close;
  std::string closeText;
  bool doubling;   // a doubled close character inside the quote stands for itself
  char separator;  // closes and reopens the quote around it (0: none)
};

// One pass over the statement, quote by quote, with the first rule whose open character
// matches; an unterminated quote is left open.
std::string translateSql(const std::string& statement, const std::vector<QuoteRule>& rules);
// Every occurrence replaced, left to right; inserted text is not searched again.
std::string replaceAll(const std::string& text, const std::string& find,
                       const std::string& replacement);
// The statement with the password literals of sp_password and of PASSWORD = N'...' replaced
// by "*" (markers in any case; doubled quotes inside a literal do not end it).
std::string maskSqlPasswords(const std::string& statement);
// The literal bodies maskSqlPasswords hides, for scrubbing them from a driver's error text.
std::vector<std::string> sqlPasswordLiterals(const std::string& statement);
// A name between square brackets, each "]" in it doubled.
std::string bracketed(const std::string& name);
// A connection-string value between braces, each "}" in it doubled.
std::string braced(const std::string& value);

}  // namespace korvel_util
