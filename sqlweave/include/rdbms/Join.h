// A join of two FROM elements with an ON condition (empty for a cross join). A handle
// (Reference.h); joins nest, so a join is a valid operand of a further join.
#pragma once

#include "rdbms/ASExpression.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <map>
#include <string>

namespace rdbms {

class JoinImp;
struct JoinHelper;
class ExpressionVisitor;

class SQLWEAVE_EXPORT Join {
 public:
  Join(const Join& other);
  Join(Join&& other) noexcept;
  Join& operator=(const Join& other);
  Join& operator=(Join&& other) noexcept;
  ~Join();
  Join(const JoinHelper& pending, const ASExpression& on);

  const JoinedTable& left() const;
  const JoinedTable& right() const;
  const ASExpression& on() const;
  int joinType() const;

  // This join on the left, `right` on the right; completed by JoinHelper::on.
  JoinHelper innerJoin(const JoinedTable& right) const;
  JoinHelper leftJoin(const JoinedTable& right) const;
  JoinHelper rightJoin(const JoinedTable& right) const;
  JoinHelper fullJoin(const JoinedTable& right) const;
  Join crossJoin(const JoinedTable& right) const;

  void visit(ExpressionVisitor& visitor, bool forUpdate) const;
  // Erases both sides' tables from `tables`, left first.
  void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const;

  JoinImp* body() const { return ref_.get(); }

 private:
  CountedRef<JoinImp> ref_;
};

}  // namespace rdbms

#include "rdbms/JoinHelper.h"
