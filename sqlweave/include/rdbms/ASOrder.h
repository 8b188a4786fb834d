// An ORDER BY list prepared apart from a select (ASProject::orderBy takes it). A handle
// (Reference.h): copies share the list.
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/OrderByExpression.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <list>

namespace rdbms {

class ASOrderImp;

class SQLWEAVE_EXPORT ASOrder {
 public:
  ASOrder(const ASOrder& other);
  ASOrder(ASOrder&& other) noexcept;
  ASOrder& operator=(const ASOrder& other);
  ASOrder& operator=(ASOrder&& other) noexcept;
  ~ASOrder();
  ASOrder(const ASAttribute& column, OrderByExpression::OrderDirection_t direction);

  // Append the column ascending / descending.
  ASOrder& operator+(const ASAttribute& column);
  ASOrder& operator-(const ASAttribute& column);
  const std::list<OrderByExpression>& gerOrderByList() const;

 private:
  CountedRef<ASOrderImp> ref_;
};

}  // namespace rdbms
