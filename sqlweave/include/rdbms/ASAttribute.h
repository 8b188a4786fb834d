// A column of a table instance: its metadata, the instance and the buffer that carries its
// value (usually the instance's own buffer, shared).
//
// A handle (Reference.h). Besides its own operations the header supplies the comparison
// operators that build conditions from columns and values, and the marked-column comparisons
// (++column) that become LEFT JOINs when a select is printed.
#pragma once

#include "rdbms/ASExpression.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <string>
#include <type_traits>

namespace rdbms {

class ASAttributeImp;
class ASAttributeMeta;
class ASDomain;
class ASOrder;
class ASSetter;

class SQLWEAVE_EXPORT ASAttribute {
 public:
  ASAttribute(const ASAttribute& other);
  ASAttribute(ASAttribute&& other) noexcept;
  ASAttribute& operator=(const ASAttribute& other);
  ASAttribute& operator=(ASAttribute&& other) noexcept;
  ~ASAttribute();
  // A column with a new buffer of its own (not the instance's), made from the metadata
  // with the encrypter of the instance's database.
  ASAttribute(const ASAttributeMeta& meta, const ASDomain& table);
  // A column carrying `buffer` (shared).
  ASAttribute(const ASAttributeMeta& meta, const ASDomain& table, const base_buffer& buffer);

  ASDomain domain() const;
  const ASAttributeMeta& meta() const;
  const std::string& Name() const;
  const std::string& Label() const;
  bool isIdentity() const;
  int IsKey() const;
  // This handle's column now carries `buffer`; the instance's own buffer is not replaced.
  ASAttribute& bind(const base_buffer& buffer);
  base_buffer getBinding() const;

  ASExpression IsNull() const;
  // NOT (column IS NULL).
  ASExpression IsNotNull() const;
  // The pattern is a parameter.
  ASExpression Like(const std::string& pattern) const;
  ASExpression In(const ASExpression& list) const;
  ASExpression NotIn(const ASExpression& list) const;
  // The buffers are shared: their values at execution time are the bounds.
  ASExpression Between(const base_buffer& low, const base_buffer& high) const;
  ASExpression Between(int low, int high) const;
  ASExpression Lower() const;
  ASExpression Upper() const;
  ASExpression Count() const;
  ASExpression CountDistinct() const;
  // Bound to this column's buffer, so the fetched aggregate is read through the column.
  ASExpression Average() const;
  ASExpression Max() const;
  ASExpression Min() const;
  ASExpression Sum() const;

  // ORDER BY lists: -c is c descending; c1 + c2 both ascending; c1 - c2 c1 ascending, c2
  // descending.
  ASOrder operator-() const;
  ASOrder operator+(const ASAttribute& other) const;
  ASOrder operator-(const ASAttribute& other) const;

  // SET column = value for UPDATE builders; a buffer is shared, so its value at execution
  // time is what is written.
  ASSetter assign(const ASExpression& value) const;
  ASSetter assign(const base_buffer& value) const;

  // Marks the column for a LEFT JOIN of its table (see the comparisons below).
  struct VornSpecificAttributeJoinHelper;
  VornSpecificAttributeJoinHelper operator++() const;

  ASAttributeImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASAttributeImp> ref_;
};

struct ASAttribute::VornSpecificAttributeJoinHelper {
  ASAttribute attribute;
};

// Same column name and same instance alias (byte-exact); tables and buffers not compared.
SQLWEAVE_EXPORT bool isEqual(const ASAttribute& a, const ASAttribute& b);

// Comparisons with a marked column: the column's table is LEFT JOINed on the comparison,
// which keeps the order and direction in which it is written (e < ++a joins ON e < a), and
// the comparison leaves the WHERE condition. Placed anywhere but a WHERE or HAVING
// condition, printing refuses it.
using VornJoinHelper = ASAttribute::VornSpecificAttributeJoinHelper;
SQLWEAVE_EXPORT ASExpression operator==(const ASExpression& e, const VornJoinHelper& h);
SQLWEAVE_EXPORT ASExpression operator!=(const ASExpression& e, const VornJoinHelper& h);
SQLWEAVE_EXPORT ASExpression operator<(const ASExpression& e, const VornJoinHelper& h);
SQLWEAVE_EXPORT ASExpression operator<=(const ASExpression& e, const VornJoinHelper& h);
SQLWEAVE_EXPORT ASExpression operator>(const ASExpression& e, const VornJoinHelper& h);
SQLWEAVE_EXPORT ASExpression operator>=(const ASExpression& e, const VornJoinHelper& h);
SQLWEAVE_EXPORT ASExpression operator==(const VornJoinHelper& h, const ASExpression& e);
SQLWEAVE_EXPORT ASExpression operator!=(const VornJoinHelper& h, const ASExpression& e);
SQLWEAVE_EXPORT ASExpression operator<(const VornJoinHelper& h, const ASExpression& e);
SQLWEAVE_EXPORT ASExpression operator<=(const VornJoinHelper& h, const ASExpression& e);
SQLWEAVE_EXPORT ASExpression operator>(const VornJoinHelper& h, const ASExpression& e);
SQLWEAVE_EXPORT ASExpression operator>=(const VornJoinHelper& h, const ASExpression& e);

// Conditions on a column; the column is always the left operand and a value becomes a
// parameter over a new buffer holding a copy of it.
inline ASExpression operator==(const ASAttribute& a, const ASAttribute& b) {
  return ASExpression(ASExpression(a), Operator::EQUAL, ASExpression(b));
}

#define SQLWEAVE_COLUMN_COMPARISON(OP, CODE)                                                   \
  inline ASExpression operator OP(const ASAttribute& a, const std::string& v) {                \
    return ASExpression(ASExpression(a), Operator::CODE, ASExpression(DBVStr(v)));             \
  }                                                                                            \
  inline ASExpression operator OP(const ASAttribute& a, int v) {                               \
    return ASExpression(ASExpression(a), Operator::CODE, ASExpression(Buffer_t<int, int>(v))); \
  }                                                                                            \
  inline ASExpression operator OP(const ASAttribute& a, double v) {                            \
    return ASExpression(ASExpression(a), Operator::CODE,                                       \
                        ASExpression(Buffer_t<double, double>(v)));                            \
  }                                                                                            \
  /* A buffer is bound itself, not copied through its conversion to a value. */                \
  template <typename B, typename = std::enable_if_t<std::is_base_of_v<base_buffer, B>>>        \
  inline ASExpression operator OP(const ASAttribute& a, const B& buffer) {                     \
    return ASExpression(ASExpression(a), Operator::CODE,                                       \
                        ASExpression(static_cast<const base_buffer&>(buffer)));                \
  }
SQLWEAVE_COLUMN_COMPARISON(==, EQUAL)
SQLWEAVE_COLUMN_COMPARISON(!=, NOT_EQUAL)
SQLWEAVE_COLUMN_COMPARISON(<, LESS)
SQLWEAVE_COLUMN_COMPARISON(<=, LESS_EQUAL)
SQLWEAVE_COLUMN_COMPARISON(>, GREATER)
SQLWEAVE_COLUMN_COMPARISON(>=, GREATER_EQUAL)
#undef SQLWEAVE_COLUMN_COMPARISON

inline ASExpression operator==(const ASAttribute& a, const char* v) { return a == std::string(v); }
inline ASExpression operator!=(const ASAttribute& a, const char* v) { return a != std::string(v); }

// Conditions on a computed expression and an integer (an age in seconds above a bound); the
// integer becomes a parameter over a new buffer.
#define SQLWEAVE_EXPRESSION_INT_COMPARISON(OP, CODE)                             \
  inline ASExpression operator OP(const ASExpression& e, int v) {                \
    return ASExpression(e, Operator::CODE, ASExpression(Buffer_t<int, int>(v))); \
  }
SQLWEAVE_EXPRESSION_INT_COMPARISON(==, EQUAL)
SQLWEAVE_EXPRESSION_INT_COMPARISON(!=, NOT_EQUAL)
SQLWEAVE_EXPRESSION_INT_COMPARISON(<, LESS)
SQLWEAVE_EXPRESSION_INT_COMPARISON(<=, LESS_EQUAL)
SQLWEAVE_EXPRESSION_INT_COMPARISON(>, GREATER)
SQLWEAVE_EXPRESSION_INT_COMPARISON(>=, GREATER_EQUAL)
#undef SQLWEAVE_EXPRESSION_INT_COMPARISON

}  // namespace rdbms
