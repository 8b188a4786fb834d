// A SELECT statement under construction: select list, explicit FROM elements, WHERE and
// HAVING, ORDER BY items, limits and the DISTINCT and FOR UPDATE flags.
//
// A handle (Reference.h): copies share the select, and a select used as a sub-select, union
// member or FROM element is shared too. The tables that its expressions mention need no
// FROM element: the printer collects them. The changed flag tells a cursor to print and
// prepare the text again. Built and used by one thread at a time.
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/ASExpression.h"
#include "rdbms/JoinHelper.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/OrderByExpression.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <cstdint>
#include <list>
#include <string>

namespace rdbms {

class ASProjectImp;
class ASOrder;

class SQLWEAVE_EXPORT ASProject {
 public:
  ASProject(const ASProject& other);
  ASProject(ASProject&& other) noexcept;
  ASProject& operator=(const ASProject& other);
  ASProject& operator=(ASProject&& other) noexcept;
  ~ASProject();
  struct Limit {
    std::uint32_t offset;
    std::uint32_t count;
  };
  using SelectList = std::list<ASExpression>;
  using OrderByList = std::list<OrderByExpression>;
  using FromList = std::list<JoinedTable>;
  using LimitList = std::list<Limit>;

  // Empty; alias "T" and a process-wide serial number; changed.
  ASProject();
  explicit ASProject(ASProjectImp& body);

  // Select-list items; the changed flag is not touched.
  ASProject& operator<<(const ASExpression& item);
  ASProject& operator<<(const ASAttribute& column);

  // Replace the condition and set the changed flag.
  ASProject& where(const ASExpression& condition);
  ASProject& having(const ASExpression& condition);
  ASExpression where() const;
  ASExpression having() const;

  ASProject& from(const Join& join);
  ASProject& orderBy(const ASExpression& item, OrderByExpression::OrderDirection_t direction);
  ASProject& orderBy(const ASAttribute& column, OrderByExpression::OrderDirection_t direction);
  ASProject& orderBy(const ASOrder& order);
  ASProject& distinct();
  bool isDistinct() const;
  // Sets the changed flag only when the value changes.
  ASProject& forUpdate(bool flag);
  bool forUpdate() const;
  ASProject& limit(std::uint32_t offset, std::uint32_t count);
  LimitList& limit();
  const LimitList& limit() const;

  // Direct access; changes made here do not set the changed flag.
  SelectList& getSelectList();
  const SelectList& getSelectList() const;
  OrderByList& getOrderByList();
  const OrderByList& getOrderByList() const;
  FromList& getExplicitFromList();
  const FromList& getExplicitFromList() const;

  const std::string& Alias() const;
  // A column of this select seen from outside it: the first unaliased column of that name,
  // or the first item aliased so. None raises
  // "[Error]: the project does not have column \"<name>\"".
  ASExpression operator[](const std::string& name) const;
  ASExpression Exists() const;
  ASExpression NotExists() const;

  bool isChanged() const;
  void onExecute();

  // This select on the left, `right` on the right; completed by JoinHelper::on.
  JoinHelper innerJoin(const JoinedTable& right) const;
  JoinHelper leftJoin(const JoinedTable& right) const;
  JoinHelper rightJoin(const JoinedTable& right) const;
  JoinHelper fullJoin(const JoinedTable& right) const;
  Join crossJoin(const JoinedTable& right) const;

  ASProjectImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASProjectImp> ref_;
};

}  // namespace rdbms
