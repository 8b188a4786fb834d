/*
 * Walks an expression tree to find the tables that columns and table references marked autoFrom
 * need, and adds them by alias to the map given at construction. Nodes are rewritten in place: a
 * visit returns the node's new form, and the parent stores it over the old child. Marked-column
 * comparisons leave the tree this way: they are gathered per alias in vornJoins_, and the empty
 * expression returned for them makes the enclosing AND or OR drop that side. Sub-selects are
 * returned unwalked, so their tables do not reach this map.
 */
#include "rdbms/odbc/ODBCFromTablesCollectorVisitor.h"

#include "rdbms/Errors.h"
#include "rdbms/OrderByExpression.h"
#include "rdbms/driver/ExpressionImp.h"

#include <vector>

namespace rdbms {

ODBCFromTablesCollectorVisitor::ODBCFromTablesCollectorVisitor(FromTableMap& fromTables)
    : fromTables_(fromTables), aggregateSeen_(false) {}

ODBCFromTablesCollectorVisitor::~ODBCFromTablesCollectorVisitor() = default;

// Joins and joined tables have empty visits: nothing is collected from them and their conditions
// are not walked.
void ODBCFromTablesCollectorVisitor::operator()(JoinImp&, bool) {}
void ODBCFromTablesCollectorVisitor::operator()(JoinJoinedTableImp&, bool) {}
void ODBCFromTablesCollectorVisitor::operator()(SelectorJoinedTableImp&, bool) {}
void ODBCFromTablesCollectorVisitor::operator()(TableJoinedTableImp&, bool) {}

// The returned expression is discarded, so the item keeps its own top node; only changes made
// inside the tree show.
void ODBCFromTablesCollectorVisitor::operator()(OrderByExpression& item) {
  item.expression.visit(*this);
}

// The first comparison for an alias is cloned into vornJoins_; later ones for the same alias are
// joined to the stored condition with AND. Two comparisons on one alias thus give one entry
// holding both, and the tree keeps neither.
ASExpression ODBCFromTablesCollectorVisitor::operator()(VornSpecificJoinExpressionImp& node) {
  const std::string alias = node.joinedColumn.domain().Alias();
  auto found = vornJoins_.find(alias);
  if (found == vornJoins_.end()) {
    auto* stored = static_cast<VornSpecificJoinExpressionImp*>(node.clone(true));
    found = vornJoins_.emplace(alias, VornJoinExpression(*stored)).first;
  } else {
    found->second->condition =
        ASExpression(found->second->condition, Operator::AND, node.condition);
  }
  // A second visitor writes to the entry's own table map, so tables used only in this condition
  // are not added to fromTables_.
  ODBCFromTablesCollectorVisitor referenced(found->second->referencedTables);
  node.condition.visit(referenced);
  return ASExpression();
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(AggregateFunctionExpression1Imp& node) {
  node.argument = node.argument.visit(*this);
  aggregateSeen_ = true;
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(FunctionExpression1Imp& node) {
  node.argument = node.argument.visit(*this);
  return ASExpression(node);
}

// Sub-selects are collected when they are printed, at their own level.
ASExpression ODBCFromTablesCollectorVisitor::operator()(UnionSelectorExpressionImp& node) {
  return ASExpression(node);
}
ASExpression ODBCFromTablesCollectorVisitor::operator()(SelectorExpressionImp& node) {
  return ASExpression(node);
}
ASExpression ODBCFromTablesCollectorVisitor::operator()(EmptyExpressionImp& node) {
  return ASExpression(node);
}
ASExpression ODBCFromTablesCollectorVisitor::operator()(BufferExpressionImp& node) {
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(ColumnNameExpressionImp& node) {
  // emplace leaves an existing entry alone, so ten columns of one alias add a single table, the
  // first one seen.
  if (node.autoFrom) fromTables_.emplace(node.tableAlias, node.source);
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(ColumnExpressionImp& node) {
  if (node.autoFrom) {
    ASDomain table = node.attribute.domain();
    fromTables_.emplace(table.Alias(), JoinedTable(table));
  }
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(TableExpressionImp& node) {
  if (node.autoFrom) fromTables_.emplace(node.domain.Alias(), JoinedTable(node.domain));
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(IsNullExpressionImp& node) {
  node.operand = node.operand.visit(*this);
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(UnaryExpressionImp& node) {
  node.operand = node.operand.visit(*this);
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(BinaryExpressionImp& top) {
  // Walked with a list of pending nodes rather than recursion (see the printer): each step
  // stores the rewritten child back into its node. In AND and OR, a side that held only
  // marked-column comparisons drops out of the condition.
  struct Step {
    BinaryExpressionImp* node;
    int phase;  // 0: visit the left side, 1: store it, visit the right, 2: store it, finish
    bool leftDropped;
  };
  std::vector<Step> steps{{&top, 0, false}};
  ASExpression returned;  // the rewritten form of the child finished last
  // A binary child becomes a new step, and its result reaches `returned` when that step is popped;
  // other children are visited at once. A long AND chain therefore lengthens the list, not the
  // call stack.
  auto descend = [&](const ASExpression& child) {
    if (auto* binary = dynamic_cast<BinaryExpressionImp*>(child.body())) {
      steps.push_back({binary, 0, false});
      return;
    }
    returned = child.visit(*this);
  };
  for (;;) {
    Step& step = steps.back();
    // This refers to the expression, not to the list element, so it stays valid when descend makes
    // the vector grow.
    BinaryExpressionImp& node = *step.node;
    const Operator::OpCode_t code = node.opcode.opcode();
    const bool logical = code == Operator::AND || code == Operator::OR;
    if (step.phase == 0) {
      if (!logical && (node.left.isEmpty() || node.right.isEmpty())) {
        raiseError(kErrorGeneric,
                   "[Error]: a binary non-logical expression may not contain empty part.");
      }
      step.phase = 1;
      descend(node.left);  // may add a step: `step` is not used below
      continue;
    }
    if (step.phase == 1) {
      step.phase = 2;
      node.left = returned;
      step.leftDropped = logical && node.left.isEmpty();
      descend(node.right);
      continue;
    }
    ASExpression result;
    // Here `returned` is the right side. For "marked AND a = 1" the result is "a = 1"; if the
    // right side is empty too, the result is empty and the parent drops it in turn.
    if (step.leftDropped) {
      result = returned;
    } else {
      node.right = returned;
      result = logical && node.right.isEmpty() ? node.left : ASExpression(node);
    }
    steps.pop_back();
    returned = std::move(result);
    if (steps.empty()) return returned;
  }
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(IfExpressionImp& node) {
  node.condition = node.condition.visit(*this);
  node.thenValue = node.thenValue.visit(*this);
  node.elseValue = node.elseValue.visit(*this);
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(LikeExpressionImp& node) {
  node.value = node.value.visit(*this);
  node.pattern = node.pattern.visit(*this);
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(BetweenExpressionImp& node) {
  node.value = node.value.visit(*this);
  node.low = node.low.visit(*this);
  node.high = node.high.visit(*this);
  return ASExpression(node);
}

}  // namespace rdbms
