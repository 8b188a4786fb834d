/*
 * Turns a tree of resource conditions into inner joins with the view named by View::VIEW_NAME,
 * added to the caller's Join. The walk started by buildResourceJoin has two modes, told apart by
 * whether pending_ is empty. Outside a group, an operator is stored in operators_ and an
 * expression is joined at once through joinCondition. Inside a group, nodes gather in pending_
 * until leaveGroup folds them into one condition and one join. An operator has to be visited
 * before the condition it acts on, because joinCondition takes it from operators_ at that moment.
 */
#include "xib/Matching/SQLExpressionVisitor.h"

#include "xib/Matching/Matching.h"
#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/GroupNode.h"
#include "xib/Registry/DBAccess/ResourceConfigurationView.h"
#include "xib/Util/Exception.h"

#include <boost/lexical_cast.hpp>
#include <rdbms/ASAttribute.h>

#include <stdexcept>

namespace Xib {
namespace Matching {

namespace {

namespace View = Registry::DBAccess::ResourceConfigurationView;

template <typename V>
rdbms::ASExpression comparisonOf(const rdbms::ASDomain& table, const std::string& columnName,
                                 int32_t comparison, const V& value) {
  const rdbms::ASAttribute column = table[columnName];
  switch (comparison) {
    case Meta::ExpressionNode::LESS:
      return column < value;
    case Meta::ExpressionNode::LESS_EQUAL:
      return column <= value;
    case Meta::ExpressionNode::GREATER:
      return column > value;
    case Meta::ExpressionNode::GREATER_EQUAL:
      return column >= value;
    case Meta::ExpressionNode::EQUAL:
      return column == value;
    case Meta::ExpressionNode::NOT_EQUAL:
      return column != value;
    default:
      // A code without a case of its own also accepts rows where the column is null: for the value
      // 5, both 5 and null match.
      return (column == value) || column.IsNull();
  }
}

// The combining code for the next condition; true in `negate` when a NOT stood in front.
int32_t takeOperator(std::vector<int32_t>& stack, bool& negate) {
  negate = false;
  int32_t code = popOrDefault(stack, Meta::CompositeNode::AND);
  // Two NOTs in a row cancel out: with AND, NOT, NOT stacked, negate goes to true and back to
  // false, and AND is returned. The AND used for an empty stack also ends the loop.
  while (code == Meta::CompositeNode::NOT) {
    negate = !negate;
    code = popOrDefault(stack, Meta::CompositeNode::AND);
  }
  return code;
}

}  // namespace

DomainSource::~DomainSource() = default;

DatabaseDomainSource::DatabaseDomainSource(const rdbms::ASDatabase& database)
    : database_(database) {}

rdbms::ASDomain DatabaseDomainSource::domain(const std::string& table) {
  return database_.domain(table);
}

SQLExpressionVisitor::SQLExpressionVisitor(DomainSource* session, rdbms::ASDomain* mainTable,
                                           rdbms::Join* join)
    : session_(session), mainTable_(mainTable), join_(join) {}

SQLExpressionVisitor::~SQLExpressionVisitor() = default;

rdbms::ASExpression SQLExpressionVisitor::makeIntComparison(const rdbms::ASDomain& table,
                                                            const std::string& column,
                                                            int32_t comparison, int32_t value) {
  return comparisonOf(table, column, comparison, static_cast<int>(value));
}

rdbms::ASExpression SQLExpressionVisitor::makeFloatComparison(const rdbms::ASDomain& table,
                                                              const std::string& column,
                                                              int32_t comparison, float value) {
  // Widening to double is exact, so the comparison uses the value as rounded to float: 0.5 stays
  // 0.5, while 0.1 arrives as about 0.100000001.
  return comparisonOf(table, column, comparison, static_cast<double>(value));
}

rdbms::ASExpression SQLExpressionVisitor::makeStringComparison(const rdbms::ASDomain& table,
                                                               const std::string& column,
                                                               int32_t comparison,
                                                               const std::string& value) {
  return comparisonOf(table, column, comparison, value);
}

rdbms::ASExpression SQLExpressionVisitor::linkCondition(const rdbms::ASDomain& view,
                                                        const std::string& name) const {
  // Ties a row of the view to the current row of the main table and to one attribute name. Without
  // the id part, attributes of other resources would match too.
  return (view[View::REGISTRY_OBJECT_ID] == (*mainTable_)["id"]) && (view[View::NAME] == name);
}

void SQLExpressionVisitor::joinCondition(const rdbms::ASExpression& condition,
                                         const rdbms::ASExpression& link,
                                         const rdbms::ASDomain& table) {
  bool negate = false;
  // The operator is taken even when the condition is empty, so that it is not left over for the
  // next join.
  const int32_t code = takeOperator(operators_, negate);
  rdbms::ASExpression on = link;
  // An empty condition joins on the link alone: the resource just needs a row with that attribute
  // name. Otherwise a NOT reverses the value test and leaves the link as it is.
  if (!condition.isEmpty()) {
    const rdbms::ASExpression value = negate ? !condition : condition;
    on = code == Meta::CompositeNode::AND ? (link && value) : (link || value);
  }
  *join_ = join_->innerJoin(table).on(on);
}

bool SQLExpressionVisitor::enterGroup(const Meta::GroupNode& node) {
  // The group node goes in first, which makes pending_ non-empty and so switches the other visit
  // methods to gathering.
  if (pending_.empty()) pending_.push_back(&node);
  return true;
}

bool SQLExpressionVisitor::visitComposite(const Meta::CompositeNode& node) {
  if (pending_.empty()) {
    operators_.push_back(node.logicalOperator());
  } else {
    // Kept in visiting order among the expressions, since leaveGroup pairs each operator with a
    // test by position.
    pending_.push_back(&node);
  }
  return true;
}

bool SQLExpressionVisitor::visitExpression(const Meta::ExpressionNode& node) {
  if (!pending_.empty()) {
    pending_.push_back(&node);
    return true;
  }
  const rdbms::ASDomain view = session_->domain(View::VIEW_NAME);
  const rdbms::ASExpression link = linkCondition(view, node.attributeName());
  joinCondition(typedValueExpression(view, node), link, view);
  return true;
}

bool SQLExpressionVisitor::leaveGroup(const Meta::GroupNode&) {
  const std::string name = attributeNameOfGroup(pending_);
  const rdbms::ASDomain view = session_->domain(View::VIEW_NAME);
  const rdbms::ASExpression link = linkCondition(view, name);
  rdbms::ASExpression condition;
  // The group's inner operators get their own stack, because operators_ may still hold the one
  // that applies to the group as a whole.
  std::vector<int32_t> groupOperators;
  for (const Meta::Node* node : pending_) {
    if (const auto* expression = dynamic_cast<const Meta::ExpressionNode*>(node)) {
      rdbms::ASExpression test = typedValueExpression(view, *expression);
      bool negate = false;
      // Taken before the check for an empty test, so that a skipped test uses up its own operator.
      const int32_t code = takeOperator(groupOperators, negate);
      // A test without value holds for every row of its attribute.
      if (test.isEmpty()) continue;
      if (negate) test = !test;
      // The first test has nothing to combine with, so its code is dropped. The rest fold from
      // left to right without precedence: a, OR, b, AND, c gives (a || b) && c.
      if (condition.isEmpty()) {
        condition = test;
      } else {
        condition = code == Meta::CompositeNode::AND ? (condition && test) : (condition || test);
      }
    } else if (const auto* composite = dynamic_cast<const Meta::CompositeNode*>(node)) {
      groupOperators.push_back(composite->logicalOperator());
    }
  }
  // Ends gathering. Otherwise expressions after the group would be added to pending_ instead of
  // being joined.
  pending_.clear();
  joinCondition(condition, link, view);
  return true;
}

rdbms::Join buildResourceJoin(rdbms::Join& join, const Meta::Node& root, DomainSource& session,
                              rdbms::ASDomain& mainTable) {
  // The visitor keeps plain pointers to the arguments, so it must not outlive this call. The
  // caller's join is changed in place and also returned.
  SQLExpressionVisitor visitor(&session, &mainTable, &join);
  root.accept(visitor);
  return join;
}

rdbms::ASExpression typedValueExpression(const rdbms::ASDomain& view,
                                         const Meta::ExpressionNode& node) {
  const std::string& type = node.valueType();
  // Checked before the value, so an unknown type fails even in a test without a value.
  if (type != "integer" && type != "float" && type != "string" && type != "boolean") {
    XIB_THROW("Version is not supported yet");
  }
  // The empty result tells both callers that there is no value to test, which leaves the presence
  // of the attribute as the condition.
  if (!node.value()) return rdbms::ASExpression();
  const std::string& value = *node.value();
  const int32_t comparison = node.comparisonOperator();
  const auto column = View::VALUE_TYPE_COLUMNS.find(type);
  const std::string columnName =
      column != View::VALUE_TYPE_COLUMNS.end() ? column->second : std::string();
  if (type == "string") {
    return SQLExpressionVisitor::makeStringComparison(view, columnName, comparison, value);
  }
  if (type == "integer") {
    // Text that is not a whole number in the int32_t range, such as "12a", makes lexical_cast
    // throw.
    return SQLExpressionVisitor::makeIntComparison(view, columnName, comparison,
                                                   boost::lexical_cast<int32_t>(value));
  }
  if (type == "float") {
    return SQLExpressionVisitor::makeFloatComparison(view, columnName, comparison,
                                                     boost::lexical_cast<float>(value));
  }
  // Booleans are compared as integers: exactly "true" and "yes" become 1, and any other text,
  // "TRUE" included, becomes 0.
  return SQLExpressionVisitor::makeIntComparison(view, columnName, comparison,
                                                 value == "true" || value == "yes" ? 1 : 0);
}

}  // namespace Matching
}  // namespace Xib
