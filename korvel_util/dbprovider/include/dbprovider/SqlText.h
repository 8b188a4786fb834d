// Pieces of MySQL-dialect statement text that every provider needs: quoted identifiers and the
// form of a statement that may be shown in a log or an error text.
#pragma once

#include <string>
#include <vector>

namespace korvel_util {

// The name between backquotes, each backquote in it doubled: it stays one identifier whatever
// it holds.
std::string backquoted(const std::string& name);

// A statement as it may be logged: the literal after each PASSWORD( and each IDENTIFIED BY
// [PASSWORD] is replaced by one "*" (an unterminated one to the end of the text). Escaped quotes
// inside the literal do not end it early.
struct MaskedStatement {
  std::string text;
  // The masked literals, as written in the statement and with their escapes undone; for
  // scrubbing them from a server's error text, which may quote the statement.
  std::vector<std::string> secrets;
};
MaskedStatement maskStatement(const std::string& sql);

// The text with every occurrence of each non-empty secret replaced by "*".
std::string scrubSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace korvel_util
