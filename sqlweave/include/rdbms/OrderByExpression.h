// One ORDER BY item: an expression and a direction. A plain value.
#pragma once

#include "rdbms/ASExpression.h"

#include <cstdint>

namespace rdbms {

struct OrderByExpression {
  enum OrderDirection_t : std::int32_t { ASC = 0, DESC = 1 };

  OrderByExpression(const ASExpression& e, OrderDirection_t d) : expression(e), direction(d) {}

  ASExpression expression;
  OrderDirection_t direction;
};

}  // namespace rdbms
