// SELECTs combined with UNION or UNION ALL. A handle (Reference.h); the members are shared.
// The union is ordered by its first member's ORDER BY items.
#pragma once

#include "rdbms/ASProject.h"
#include "rdbms/OrderByExpression.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <list>
#include <string>
#include <utility>

namespace rdbms {

class ASUnionProjectImp;
class ASAttribute;

class SQLWEAVE_EXPORT ASUnionProject {
 public:
  ASUnionProject(const ASUnionProject& other);
  ASUnionProject(ASUnionProject&& other) noexcept;
  ASUnionProject& operator=(const ASUnionProject& other);
  ASUnionProject& operator=(ASUnionProject&& other) noexcept;
  ~ASUnionProject();
  // (member, all): all means UNION ALL before that member.
  using Selectors = std::list<std::pair<ASProject, bool>>;

  explicit ASUnionProject(const ASProject& first);

  ASUnionProject& Union(const ASProject& select);
  ASUnionProject& UnionAll(const ASProject& select);
  // Kept, not printed: the printer uses the first member's ORDER BY.
  ASUnionProject& orderBy(const ASAttribute& column, OrderByExpression::OrderDirection_t direction);
  const std::list<OrderByExpression>& getOrderByList() const;
  Selectors& getSelectors();
  const Selectors& getSelectors() const;
  const std::string& Alias() const;

 private:
  CountedRef<ASUnionProjectImp> ref_;
};

}  // namespace rdbms
