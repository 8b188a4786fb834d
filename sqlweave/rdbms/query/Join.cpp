/*
 * Represents a join of two table sources with a condition and a type. A join method returns a
 * helper that holds both sides, and on() turns it into a Join, which can itself become the left
 * side of the next join. Chained calls therefore nest to the left.
 */
#include "rdbms/Join.h"

#include "rdbms/driver/ExpressionVisitor.h"
#include "rdbms/driver/JoinImp.h"

namespace rdbms {

JoinImp::~JoinImp() = default;

Join JoinHelper::on(const ASExpression& condition) const { return Join(*this, condition); }

Join::Join(const JoinHelper& pending, const ASExpression& on)
    : ref_(*new JoinImp(pending.left, pending.right, on, pending.type)) {}
Join::Join(const Join& other) = default;
Join::Join(Join&& other) noexcept = default;
Join& Join::operator=(const Join& other) = default;
Join& Join::operator=(Join&& other) noexcept = default;
Join::~Join() = default;

const JoinedTable& Join::left() const { return ref_->left; }
const JoinedTable& Join::right() const { return ref_->right; }
const ASExpression& Join::on() const { return ref_->on; }
int Join::joinType() const { return ref_->joinType; }

JoinHelper Join::innerJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::INNER_JOIN);
}
JoinHelper Join::leftJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::LEFT_JOIN);
}
JoinHelper Join::rightJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::RIGHT_JOIN);
}
JoinHelper Join::fullJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::FULL_JOIN);
}
// Goes straight to a finished Join, with an empty expression in place of a condition.
Join Join::crossJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::CROSS_JOIN).on(ASExpression());
}

void Join::visit(ExpressionVisitor& visitor, bool forUpdate) const { visitor(*ref_, forUpdate); }

// Walks both sides down to the single tables and selects, which erase their own aliases. With T1,
// T2 and T3 in the map, a join of T1 and T2 leaves only T3.
void Join::removeMyTableSources(std::map<std::string, JoinedTable>& tables) const {
  ref_->left.removeMyTableSources(tables);
  ref_->right.removeMyTableSources(tables);
}

}  // namespace rdbms
