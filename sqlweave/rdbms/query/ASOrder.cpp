/*
 * Collects sort terms in the order they are given, using + for ascending and - for descending.
 * Both operators append to the list held by the order itself and return it, so they change their
 * left operand and not a temporary.
 */
#include "rdbms/ASOrder.h"

namespace rdbms {

class ASOrderImp : public Reference {
 public:
  std::list<OrderByExpression> items;
};

ASOrder::ASOrder(const ASAttribute& column, OrderByExpression::OrderDirection_t direction)
    : ref_(*new ASOrderImp()) {
  ref_->items.emplace_back(ASExpression(column), direction);
}
ASOrder::ASOrder(const ASOrder& other) = default;
ASOrder::ASOrder(ASOrder&& other) noexcept = default;
ASOrder& ASOrder::operator=(const ASOrder& other) = default;
ASOrder& ASOrder::operator=(ASOrder&& other) noexcept = default;
ASOrder::~ASOrder() = default;

// Starting from column a ascending, order + b - c leaves a ASC, b ASC, c DESC.
ASOrder& ASOrder::operator+(const ASAttribute& column) {
  ref_->items.emplace_back(ASExpression(column), OrderByExpression::ASC);
  return *this;
}
ASOrder& ASOrder::operator-(const ASAttribute& column) {
  ref_->items.emplace_back(ASExpression(column), OrderByExpression::DESC);
  return *this;
}
const std::list<OrderByExpression>& ASOrder::gerOrderByList() const { return ref_->items; }

}  // namespace rdbms
