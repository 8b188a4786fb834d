/*
 * Writes an operator as SQL text by using its code as an index into a table.
 */
#include "rdbms/Operator.h"

#include "rdbms/Errors.h"

#include <ostream>

namespace rdbms {

std::ostream& operator<<(std::ostream& out, const Operator& op) {
  // The order must follow the operator codes. Codes 0 and 23 print nothing; 9, 10 and 22 have no
  // text of their own and raise an error, as does a code outside 0 to 23.
  static const char* const kText[] = {"",   "AND",   "OR",      "<",   "<=", ">",    ">=",    "=",
                                      "<>", nullptr, nullptr,   "*",   "/",  "+",    "-",     "&",
                                      "^",  "|",     "IS NULL", "NOT", "IN", "LIKE", nullptr, ""};
  const int code = op.opcode();
  const char* text = code >= 0 && code < static_cast<int>(sizeof(kText) / sizeof(kText[0]))
                         ? kText[code]
                         : nullptr;
  if (!text) raiseError(kErrorGeneric, "[Operator::toStream]: unsupported operator code.");
  return out << text;
}

}  // namespace rdbms
