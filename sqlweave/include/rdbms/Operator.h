// Operator codes of expression nodes and their SQL text.
#pragma once

#include "rdbms/sqlweave_export.h"

#include <cstdint>
#include <iosfwd>

namespace rdbms {

// A plain value: one code.
class SQLWEAVE_EXPORT Operator {
 public:
  enum OpCode_t : std::int32_t {
    NONE = 0,
    AND = 1,
    OR = 2,
    LESS = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    GREATER_EQUAL = 6,
    EQUAL = 7,
    NOT_EQUAL = 8,
    IF = 9,
    BETWEEN = 10,
    MULTIPLY = 11,
    DIVIDE = 12,
    ADD = 13,
    SUBTRACT = 14,
    BIT_AND = 15,
    BIT_XOR = 16,
    BIT_OR = 17,
    IS_NULL = 18,
    NOT = 19,
    IN = 20,
    LIKE = 21,
    EMPTY = 22,
    RESERVED = 23,
  };

  Operator(OpCode_t code) : code_(code) {}
  OpCode_t opcode() const { return code_; }

 private:
  OpCode_t code_;
};

// Writes the code's SQL text ("AND", "<=", "IS NULL", ...); codes 0 and 23 write nothing.
// Codes 9, 10, 22 and unknown codes raise "[Operator::toStream]: unsupported operator code."
// and write nothing.
SQLWEAVE_EXPORT std::ostream& operator<<(std::ostream& out, const Operator& op);

}  // namespace rdbms
