/*
 * Builds a select statement step by step: the setters store select items, conditions, joins,
 * ordering and limits in one reference-counted body and return the project for chaining. Copies of
 * a project share that body, so a change through one is seen through the others. The body also
 * holds a changed flag, which several setters raise and onExecute() lowers. A project can in turn
 * serve as a joined table, as a subquery expression or as a source of named columns.
 */
#include "rdbms/ASProject.h"

#include "rdbms/ASOrder.h"
#include "rdbms/Errors.h"
#include "rdbms/Join.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/query/uniqueAlias.h"

namespace rdbms {

class ASProjectImp : public Reference {
 public:
  // changed starts as true, so a new project counts as changed until the first onExecute(). The
  // alias is drawn once here and shared by all copies of the handle.
  ASProjectImp() : alias(uniqueAlias("T")), distinct(false), forUpdate(false), changed(true) {}

  ASProject::SelectList selectList;
  ASProject::LimitList limits;
  ASProject::OrderByList orderByList;
  ASProject::FromList explicitFromList;
  ASExpression where;
  ASExpression having;
  std::string alias;
  bool distinct;
  bool forUpdate;
  bool changed;
};

ASProject::ASProject() : ref_(*new ASProjectImp()) {}
ASProject::ASProject(ASProjectImp& body) : ref_(body) {}
ASProject::ASProject(const ASProject& other) = default;
ASProject::ASProject(ASProject&& other) noexcept = default;
ASProject& ASProject::operator=(const ASProject& other) = default;
ASProject& ASProject::operator=(ASProject&& other) noexcept = default;
ASProject::~ASProject() = default;

ASProject& ASProject::operator<<(const ASExpression& item) {
  ref_->selectList.push_back(item);
  return *this;
}
ASProject& ASProject::operator<<(const ASAttribute& column) {
  return *this << ASExpression(column);
}

// Replaces any earlier condition. To narrow an existing one, the caller must combine it with the
// value of where() first.
ASProject& ASProject::where(const ASExpression& condition) {
  ref_->where = condition;
  ref_->changed = true;
  return *this;
}
ASProject& ASProject::having(const ASExpression& condition) {
  ref_->having = condition;
  ref_->changed = true;
  return *this;
}
ASExpression ASProject::where() const { return ref_->where; }
ASExpression ASProject::having() const { return ref_->having; }

ASProject& ASProject::from(const Join& join) {
  ref_->explicitFromList.push_back(JoinedTable(join));
  return *this;
}

ASProject& ASProject::orderBy(const ASExpression& item,
                              OrderByExpression::OrderDirection_t direction) {
  ref_->orderByList.emplace_back(item, direction);
  ref_->changed = true;
  return *this;
}
ASProject& ASProject::orderBy(const ASAttribute& column,
                              OrderByExpression::OrderDirection_t direction) {
  return orderBy(ASExpression(column), direction);
}
// Appends the terms after those already present, in the order they were added. Each one goes
// through orderBy() above, which also raises the changed flag.
ASProject& ASProject::orderBy(const ASOrder& order) {
  for (const OrderByExpression& item : order.gerOrderByList()) {
    orderBy(item.expression, item.direction);
  }
  return *this;
}

ASProject& ASProject::distinct() {
  ref_->distinct = true;
  ref_->changed = true;
  return *this;
}
bool ASProject::isDistinct() const { return ref_->distinct; }

ASProject& ASProject::forUpdate(bool flag) {
  // Setting the value it already has leaves the changed flag alone.
  if (ref_->forUpdate != flag) {
    ref_->forUpdate = flag;
    ref_->changed = true;
  }
  return *this;
}
bool ASProject::forUpdate() const { return ref_->forUpdate; }

ASProject& ASProject::limit(std::uint32_t offset, std::uint32_t count) {
  ref_->limits.push_back(Limit{offset, count});
  return *this;
}
ASProject::LimitList& ASProject::limit() { return ref_->limits; }
const ASProject::LimitList& ASProject::limit() const { return ref_->limits; }

ASProject::SelectList& ASProject::getSelectList() { return ref_->selectList; }
const ASProject::SelectList& ASProject::getSelectList() const { return ref_->selectList; }
ASProject::OrderByList& ASProject::getOrderByList() { return ref_->orderByList; }
const ASProject::OrderByList& ASProject::getOrderByList() const { return ref_->orderByList; }
ASProject::FromList& ASProject::getExplicitFromList() { return ref_->explicitFromList; }
const ASProject::FromList& ASProject::getExplicitFromList() const { return ref_->explicitFromList; }

const std::string& ASProject::Alias() const { return ref_->alias; }

// Searches the select list from the front, and the first match wins. An alias replaces the
// column's own name: a column id selected as key is found under "key" but not under "id". An item
// without an alias matches only if it is a plain column. The result refers to the column through
// this project's alias, for use in an outer query.
ASExpression ASProject::operator[](const std::string& name) const {
  for (const ASExpression& item : ref_->selectList) {
    bool match;
    if (item.alias().empty()) {
      auto* column = dynamic_cast<ColumnExpressionImp*>(item.body());
      match = column && column->attribute.Name() == name;
    } else {
      match = item.alias() == name;
    }
    if (match) {
      return ASExpression(*new ColumnNameExpressionImp(ref_->alias, name, JoinedTable(*this)));
    }
  }
  // raiseError() must not return, because there is no value to give back here.
  raiseError(kErrorGeneric, "[Error]: the project does not have column \"" + name + "\"");
}

// Wraps the project as a subquery argument. The opening parenthesis is part of the function text.
ASExpression ASProject::Exists() const {
  return ASExpression(*new FunctionExpression1Imp("EXISTS (", ASExpression(*this)));
}
ASExpression ASProject::NotExists() const { return ASExpression(Exists(), Operator::NOT); }

bool ASProject::isChanged() const { return ref_->changed; }
void ASProject::onExecute() { ref_->changed = false; }

// The join is still pending at this point: the helper holds both sides and the type, and its on()
// creates the Join.
JoinHelper ASProject::innerJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::INNER_JOIN);
}
JoinHelper ASProject::leftJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::LEFT_JOIN);
}
JoinHelper ASProject::rightJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::RIGHT_JOIN);
}
JoinHelper ASProject::fullJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::FULL_JOIN);
}
Join ASProject::crossJoin(const JoinedTable& right) const {
  // A cross join has no condition, so an empty expression fills that place and the Join is
  // complete at once.
  return JoinHelper(*this, right, JoinHelper::CROSS_JOIN).on(ASExpression());
}

}  // namespace rdbms
