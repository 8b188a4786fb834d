/*
 * Represents one column of one table instance and turns C++ operators and calls into parts of a
 * query. Each handle points to a counted body with the value buffer, the table and the column
 * metadata. Predicates and aggregates wrap the attribute in an ASExpression and delegate to it,
 * while other operators yield sort orders, assignments or join conditions. A buffer that comes
 * from outside is marked secret again whenever the metadata asks for it.
 */
#include "rdbms/ASAttribute.h"

#include "rdbms/ASAttributeMeta.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASOrder.h"
#include "rdbms/ASSetter.h"
#include "rdbms/driver/ExpressionImp.h"

namespace rdbms {

// Body shared by copies of an ASAttribute, so a buffer bound through one copy is seen through the
// others.
class ASAttributeImp : public Reference {
 public:
  ASAttributeImp(const base_buffer& b, const ASDomain& d, const ASAttributeMeta& m)
      : buffer(b), domain(d), meta(m) {}

  base_buffer buffer;
  ASDomain domain;
  ASAttributeMeta meta;
};

// Creates a new buffer to fit the metadata. No secret mark is needed here, because
// getBufferByMeta() already sets it.
ASAttribute::ASAttribute(const ASAttributeMeta& meta, const ASDomain& table)
    : ref_(*new ASAttributeImp(getBufferByMeta(meta, table.database().encrypter()), table, meta)) {}
// Uses the caller's buffer, which was not necessarily made from this metadata, so the secret mark
// is applied here.
ASAttribute::ASAttribute(const ASAttributeMeta& meta, const ASDomain& table,
                         const base_buffer& buffer)
    : ref_(*new ASAttributeImp(buffer, table, meta)) {
  if (meta.isSecret()) ref_->buffer.markSecret();
}

ASAttribute::ASAttribute(const ASAttribute& other) = default;
ASAttribute::ASAttribute(ASAttribute&& other) noexcept = default;
ASAttribute& ASAttribute::operator=(const ASAttribute& other) = default;
ASAttribute& ASAttribute::operator=(ASAttribute&& other) noexcept = default;
ASAttribute::~ASAttribute() = default;

ASDomain ASAttribute::domain() const { return ref_->domain; }
const ASAttributeMeta& ASAttribute::meta() const { return ref_->meta; }
const std::string& ASAttribute::Name() const { return ref_->meta.name(); }
const std::string& ASAttribute::Label() const { return ref_->meta.label(); }
bool ASAttribute::isIdentity() const { return ref_->meta.isIdentity(); }
int ASAttribute::IsKey() const { return ref_->meta.IsKey(); }

// Replaces the buffer for every handle on this body. The secret mark belongs to the buffer and not
// to the attribute, so it would be lost with the old buffer if it were not set again.
ASAttribute& ASAttribute::bind(const base_buffer& buffer) {
  ref_->buffer = buffer;
  if (ref_->meta.isSecret()) ref_->buffer.markSecret();
  return *this;
}
base_buffer ASAttribute::getBinding() const { return ref_->buffer; }

ASExpression ASAttribute::IsNull() const { return ASExpression(*this).IsNull(); }
// Built as NOT around IsNull(), just as NotIn() wraps In(), so the negated forms follow any change
// to the positive ones.
ASExpression ASAttribute::IsNotNull() const { return ASExpression(IsNull(), Operator::NOT); }
ASExpression ASAttribute::Like(const std::string& pattern) const {
  return ASExpression(*this).Like(ASExpression(DBVStr(pattern)));
}
ASExpression ASAttribute::In(const ASExpression& list) const {
  return ASExpression(*this).In(list);
}
ASExpression ASAttribute::NotIn(const ASExpression& list) const {
  return ASExpression(In(list), Operator::NOT);
}
ASExpression ASAttribute::Between(const base_buffer& low, const base_buffer& high) const {
  return ASExpression(*this).Between(ASExpression(low), ASExpression(high));
}
ASExpression ASAttribute::Between(int low, int high) const {
  return Between(Buffer_t<int, int>(low), Buffer_t<int, int>(high));
}
ASExpression ASAttribute::Lower() const { return ASExpression(*this).Lower(); }
ASExpression ASAttribute::Upper() const { return ASExpression(*this).Upper(); }
ASExpression ASAttribute::Count() const { return ASExpression(*this).Count(); }
ASExpression ASAttribute::CountDistinct() const { return ASExpression(*this).CountDistinct(); }
// Average, Max, Min and Sum bind the column's own buffer to the result. Count and CountDistinct do
// not, since a count need not have the column's type.
ASExpression ASAttribute::Average() const {
  return ASExpression(*this).Average().bind(getBinding());
}
ASExpression ASAttribute::Max() const { return ASExpression(*this).Max().bind(getBinding()); }
ASExpression ASAttribute::Min() const { return ASExpression(*this).Min().bind(getBinding()); }
ASExpression ASAttribute::Sum() const { return ASExpression(*this).Sum().bind(getBinding()); }

// Unary minus means descending order, not arithmetic negation.
ASOrder ASAttribute::operator-() const { return ASOrder(*this, OrderByExpression::DESC); }
// Starts with this column ascending. The result of `order + other` is dropped, so this depends on
// ASOrder's operator changing `order` in place; the binary minus below depends on the same.
ASOrder ASAttribute::operator+(const ASAttribute& other) const {
  ASOrder order(*this, OrderByExpression::ASC);
  order + other;
  return order;
}
ASOrder ASAttribute::operator-(const ASAttribute& other) const {
  ASOrder order(*this, OrderByExpression::ASC);
  order - other;
  return order;
}

ASSetter ASAttribute::assign(const ASExpression& value) const { return ASSetter(*this, value); }
ASSetter ASAttribute::assign(const base_buffer& value) const {
  return ASSetter(*this, ASExpression(value));
}

// Increments nothing: it wraps the attribute in a join helper, whose type steers a comparison to
// the overloads at the end of this namespace.
ASAttribute::VornSpecificAttributeJoinHelper ASAttribute::operator++() const {
  return VornSpecificAttributeJoinHelper{*this};
}

// Compares identity, not values: the column name and the table alias must both match. Column "id"
// under alias "a" differs from "id" under alias "b", even if both are instances of one table.
bool isEqual(const ASAttribute& a, const ASAttribute& b) {
  return a.Name() == b.Name() && a.domain().Alias() == b.domain().Alias();
}

namespace {
// The ON condition is the comparison exactly as written.
ASExpression vornJoin(const ASAttribute& column, const ASExpression& left, Operator op,
                      const ASExpression& right) {
  return ASExpression(*new VornSpecificJoinExpressionImp(column, ASExpression(left, op, right)));
}
}  // namespace

// Defines two overloads per operator, with the helper on the right or on the left. Operands keep
// their written order: `e < h` becomes e LESS column and is not turned into column GREATER e. In
// both cases the helper's attribute is the column passed to vornJoin().
#define SQLWEAVE_VORN_COMPARISON(OP, CODE)                                      \
  ASExpression operator OP(const ASExpression& e, const VornJoinHelper& h) {    \
    return vornJoin(h.attribute, e, Operator::CODE, ASExpression(h.attribute)); \
  }                                                                             \
  ASExpression operator OP(const VornJoinHelper& h, const ASExpression& e) {    \
    return vornJoin(h.attribute, ASExpression(h.attribute), Operator::CODE, e); \
  }
SQLWEAVE_VORN_COMPARISON(==, EQUAL)
SQLWEAVE_VORN_COMPARISON(!=, NOT_EQUAL)
SQLWEAVE_VORN_COMPARISON(<, LESS)
SQLWEAVE_VORN_COMPARISON(<=, LESS_EQUAL)
SQLWEAVE_VORN_COMPARISON(>, GREATER)
SQLWEAVE_VORN_COMPARISON(>=, GREATER_EQUAL)
#undef SQLWEAVE_VORN_COMPARISON

}  // namespace rdbms
