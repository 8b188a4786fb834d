/*
 * Turns an expression tree into SQL text on a stream, writing values as "?" markers and appending
 * them to a bindings list in the order the markers appear. Each select first runs a collector over
 * copies of its parts to find its tables, its Vorn joins and whether it aggregates; a nested
 * printer then writes the select list, FROM, WHERE, GROUP BY and HAVING, and the outer printer
 * adds ORDER BY and the limit. The select list has to come first, because printing it fills the
 * GROUP BY list. Nested printers share one alias table, so a table keeps the same short name
 * throughout the statement. Limited selects marked do-not-quote are wrapped in a derived table
 * after a check that they name no outer tables.
 */
#include "rdbms/odbc/ODBCExpressionPrintingVisitor.h"

#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "rdbms/OrderByExpression.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/driver/JoinImp.h"
#include "rdbms/driver/JoinedTableImp.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitorFactory.h"
#include "rdbms/odbc/ODBCFromTablesCollectorVisitor.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace rdbms {

namespace {

// A comma-separated list of decimal numbers, blanks allowed around each: the only text that
// is written into SQL without a parameter.
bool isNumberList(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  // One round reads one number. "1, -2.5" passes in two rounds, while an empty text, "1,", "1 2"
  // and "1e5" are refused.
  for (;;) {
    skipBlanks();
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass but a lone "."
    // or sign does not.
    std::size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == '.') {
      ++i;
      while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    skipBlanks();
    if (i == n) return true;
    if (text[i] != ',') return false;
    // Stepping over the comma goes back to the top, where a number is required again; this is what
    // refuses a trailing comma.
    ++i;
  }
}

// The table aliases a select and everything inside it name: those its FROM gets (tables of
// columns collected automatically, explicit FROM elements, marked-column joins) and those
// that columns kept out of the automatic FROM (autoFromOff) refer to.
struct AliasScope {
  // One pair of sets collects the aliases of all nested selects, so the walk may meet a reference
  // before its definition. The sets are compared only once the walk is over.
  std::set<std::string> defined;
  std::set<std::string> referenced;
};

// Declared ahead because expressions can hold selects and selects hold expressions.
void walkProject(const ASProject& project, AliasScope& scope);

// Adds the aliases of one expression to the scope. Empty expressions have no body and are skipped,
// so callers may pass an absent WHERE or HAVING as it is.
void walkExpression(const ASExpression& root, AliasScope& scope) {
  // Chains of any depth: a work list, not recursion (recursion only per nested select).
  std::vector<ExpressionImp*> pending{root.body()};
  std::vector<ASExpression*> children;
  while (!pending.empty()) {
    ExpressionImp* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (auto* column = dynamic_cast<ColumnExpressionImp*>(node)) {
      (column->autoFrom ? scope.defined : scope.referenced)
          .insert(column->attribute.domain().Alias());
    } else if (auto* named = dynamic_cast<ColumnNameExpressionImp*>(node)) {
      (named->autoFrom ? scope.defined : scope.referenced).insert(named->tableAlias);
    } else if (auto* table = dynamic_cast<TableExpressionImp*>(node)) {
      (table->autoFrom ? scope.defined : scope.referenced).insert(table->domain.Alias());
    } else if (auto* select = dynamic_cast<SelectorExpressionImp*>(node)) {
      walkProject(select->project, scope);
    } else if (auto* members = dynamic_cast<UnionSelectorExpressionImp*>(node)) {
      for (const auto& member : members->unionProject.getSelectors()) {
        walkProject(member.first, scope);
      }
    } else if (auto* vorn = dynamic_cast<VornSpecificJoinExpressionImp*>(node)) {
      // The joined table gets its own LEFT JOIN in the FROM clause, so its alias counts as defined
      // here.
      scope.defined.insert(vorn->joinedColumn.domain().Alias());
    }
    // The list is reused for each node and must be emptied first, or the children of earlier nodes
    // would be queued again.
    children.clear();
    node->childSlots(children);
    for (ASExpression* child : children) pending.push_back(child->body());
  }
}

// Adds the aliases of one FROM element, going down both sides of a join and into its ON condition,
// which may itself hold columns or selects.
void walkFromElement(const JoinedTable& element, AliasScope& scope) {
  JoinedTableImp* body = element.body();
  if (auto* table = dynamic_cast<TableJoinedTableImp*>(body)) {
    scope.defined.insert(table->domain.Alias());
  } else if (auto* select = dynamic_cast<SelectorJoinedTableImp*>(body)) {
    // The sub-select is known outside by its own alias; the aliases inside it go into the same
    // scope.
    scope.defined.insert(select->project.Alias());
    walkProject(select->project, scope);
  } else if (auto* joined = dynamic_cast<JoinJoinedTableImp*>(body)) {
    if (JoinImp* join = joined->join.body()) {
      walkFromElement(join->left, scope);
      walkFromElement(join->right, scope);
      walkExpression(join->on, scope);
    }
  }
}

// Goes through the parts of a select that can name a table. The limit is left out because it is
// printed as plain numbers.
void walkProject(const ASProject& project, AliasScope& scope) {
  for (const ASExpression& item : project.getSelectList()) walkExpression(item, scope);
  walkExpression(project.where(), scope);
  walkExpression(project.having(), scope);
  for (const OrderByExpression& item : project.getOrderByList()) {
    walkExpression(item.expression, scope);
  }
  for (const JoinedTable& element : project.getExplicitFromList()) {
    walkFromElement(element, scope);
  }
}

// A derived table cannot see the tables of the statement around it, so a limited select
// that refers to them has no form the server runs: refused before anything is sent.
void checkSelfContained(const AliasScope& scope) {
  // With "T1" defined and "T1" and "T4" referenced, "T4" belongs to the surrounding statement and
  // raises the error.
  for (const std::string& alias : scope.referenced) {
    if (scope.defined.count(alias) == 0) {
      raiseError(kErrorGeneric,
                 "[Error]: a limited sub-select on the right of IN may not refer to the tables "
                 "of the statement around it (\"" +
                     alias + "\").");
    }
  }
}

bool hasLimitedMember(const ASUnionProject& unionProject) {
  for (const auto& member : unionProject.getSelectors()) {
    if (!member.first.limit().empty()) return true;
  }
  return false;
}

// A default alias as uniqueAlias makes it: "T" and decimal digits.
bool isDefaultAlias(const std::string& alias) {
  // "T" alone is too short to be a default alias; "T12" is one, "T1a" is not.
  if (alias.size() < 2 || alias[0] != 'T') return false;
  for (std::size_t i = 1; i < alias.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(alias[i]))) return false;
  }
  return true;
}

}  // namespace

// Shared by the printers of one statement through a shared pointer and created on first need.
// Numbering starts at 1 for each new table, which makes the text independent of the numbers the
// aliases were built with.
struct ODBCExpressionPrintingVisitor::StatementAliases {
  std::map<std::string, std::string> printed;  // default alias -> its name in the statement
  std::set<std::string> taken;                 // names printed (numbered or kept)
  unsigned next = 1;
};

// Gives the name to print for an alias. Default aliases are renumbered in the order they are first
// printed: "T57" then "T60" become "T1" and "T2", and later uses get the same name back. Other
// aliases are returned unchanged, so the result may refer to the argument itself and must not
// outlive it.
const std::string& ODBCExpressionPrintingVisitor::statementAlias(const std::string& alias) {
  if (!isDefaultAlias(alias)) return alias;
  if (!aliases_) aliases_ = std::make_shared<StatementAliases>();
  StatementAliases& aliases = *aliases_;
  const auto found = aliases.printed.find(alias);
  if (found != aliases.printed.end()) return found->second;
  std::string name;
  // Skips names reserved by keepAlias. If "T1" is kept, the first default alias tries "T1", finds
  // it taken and becomes "T2".
  do {
    name = "T" + std::to_string(aliases.next++);
  } while (aliases.taken.count(name) != 0);
  aliases.taken.insert(name);
  return aliases.printed.emplace(alias, std::move(name)).first->second;
}

// Reserves a name that must appear in the statement exactly as given. Call it before aliases are
// printed: a number already handed out is not changed, so keeping it afterwards would let two
// tables share one name.
void ODBCExpressionPrintingVisitor::keepAlias(const std::string& name) {
  if (!aliases_) aliases_ = std::make_shared<StatementAliases>();
  aliases_->taken.insert(name);
  // A kept name in the default form maps to itself; otherwise statementAlias would renumber it.
  if (isDefaultAlias(name)) aliases_->printed[name] = name;
}

// Use this rather than createNestedVisitor for nested printers. That one only builds the printer;
// the shared alias table is attached here, and without it the nested printer would start again at
// "T1".
std::unique_ptr<ODBCExpressionPrintingVisitor> ODBCExpressionPrintingVisitor::nestedVisitor(
    std::ostream& o, Bindings& b, const SelectOrder& order, GroupByList& groupBy, bool collect) {
  if (!aliases_) aliases_ = std::make_shared<StatementAliases>();
  std::unique_ptr<ODBCExpressionPrintingVisitor> nested =
      createNestedVisitor(o, b, order, groupBy, collect);
  nested->aliases_ = aliases_;
  return nested;
}

// Level 0 is the outermost printer: it leaves its select without parentheses and is the only level
// whose select order is applied by printQueryExpression.
ODBCExpressionPrintingVisitor::ODBCExpressionPrintingVisitor(std::ostream& o, Bindings& b,
                                                             const SelectOrder& order,
                                                             GroupByList& groupBy, bool collect,
                                                             std::uint32_t level)
    : out(o),
      bindings(b),
      selectOrder(order),
      groupByColumns(groupBy),
      collectGroupBy(collect),
      unqualifiedColumns(false),
      nestingLevel(level) {}

ODBCExpressionPrintingVisitor::~ODBCExpressionPrintingVisitor() = default;

void ODBCExpressionPrintingVisitor::quoted(const std::string& name) {
  // A quote inside the name is doubled, so a name can never end its own quotes and add SQL.
  out << '"';
  std::size_t from = 0;
  for (std::size_t at = name.find('"'); at != std::string::npos; at = name.find('"', from)) {
    // Writes up to and including the quote found, then a second one, so a"b is printed as "a""b".
    out.write(name.data() + from, static_cast<std::streamsize>(at + 1 - from)) << '"';
    from = at + 1;
  }
  out.write(name.data() + from, static_cast<std::streamsize>(name.size() - from)) << '"';
}

void ODBCExpressionPrintingVisitor::toStream(JoinHelper::JOIN_TYPE type) const {
  switch (type) {
    case JoinHelper::INNER_JOIN:
      out << "INNER JOIN";
      return;
    case JoinHelper::CROSS_JOIN:
      out << "CROSS JOIN";
      return;
    case JoinHelper::LEFT_JOIN:
      out << "LEFT JOIN";
      return;
    case JoinHelper::RIGHT_JOIN:
      out << "RIGHT JOIN";
      return;
    case JoinHelper::FULL_JOIN:
      out << "FULL JOIN";
      return;
  }
  // Reached only for a value outside the five cases, since each of them returns.
  raiseError(kErrorGeneric,
             "[Error]: unsupported join type \"" + std::to_string(static_cast<int>(type)) + "\"");
}

// FROM elements

void ODBCExpressionPrintingVisitor::operator()(JoinImp& join, bool forUpdate) {
  // The parentheses keep the grouping of the join tree when one side is itself a join.
  out << "(";
  join.left.visit(*this, forUpdate);
  out << " ";
  toStream(join.joinType);
  out << " ";
  join.right.visit(*this, forUpdate);
  // A join without a condition, such as a CROSS JOIN, gets no ON.
  if (!join.on.isEmpty()) {
    out << " ON ";
    join.on.visit(*this);
  }
  out << ")";
}

void ODBCExpressionPrintingVisitor::operator()(JoinJoinedTableImp& element, bool forUpdate) {
  element.join.visit(*this, forUpdate);
}

void ODBCExpressionPrintingVisitor::operator()(SelectorJoinedTableImp& element, bool) {
  // Records the alias as already in the FROM clause, so that a later Vorn join may depend on it.
  // The set holds the original alias, not the renumbered one.
  usedTables.insert(element.project.Alias());
  ASExpression(element.project).visit(*this);
  out << " ";
  quoted(statementAlias(element.project.Alias()));
}

void ODBCExpressionPrintingVisitor::operator()(TableJoinedTableImp& element, bool) {
  usedTables.insert(element.domain.Alias());
  quoted(element.domain.Name());
  out << " ";
  quoted(statementAlias(element.domain.Alias()));
}

void ODBCExpressionPrintingVisitor::operator()(OrderByExpression& item) {
  // An expression with an alias is ordered by that alias, the name printItems gives it after AS;
  // otherwise the expression is printed again in full.
  if (!item.expression.alias().empty()) {
    quoted(item.expression.alias());
  } else {
    item.expression.visit(*this);
  }
  out << (item.direction == OrderByExpression::DESC ? " DESC" : " ASC");
}

// Nodes

ASExpression ODBCExpressionPrintingVisitor::operator()(VornSpecificJoinExpressionImp&) {
  // Vorn joins are printed from the collector's list by fromListToStream, so meeting one while
  // printing an ordinary expression is an error.
  raiseError(kErrorGeneric, "[Error]: Vorn-specific JOIN expression may not take place here.");
}

ASExpression ODBCExpressionPrintingVisitor::operator()(AggregateFunctionExpression1Imp& node) {
  // Columns inside an aggregate are never grouped.
  const bool collect = collectGroupBy;
  // For a select of a and COUNT(b), only a must reach GROUP BY. The earlier value is put back
  // afterwards because further select items may still need collecting.
  collectGroupBy = false;
  // The text has to bring its own opening parenthesis, as only the closing one is added here.
  out << node.functionText;
  node.argument.visit(*this);
  out << ")";
  collectGroupBy = collect;
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(FunctionExpression1Imp& node) {
  out << node.functionText;
  node.argument.visit(*this);
  out << ")";
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(UnionSelectorExpressionImp& node) {
  ASUnionProject::Selectors& members = node.unionProject.getSelectors();
  if (members.size() < 2) {
    raiseError(kErrorGeneric,
               "[Error]: UNION SELECT expression shall contain at least two SELECT clauses.");
  }
  // Also at level 0: the UPDATE and DELETE builders print their conditions with a level-0
  // printer. The statement itself is never marked do-not-quote.
  const bool derived = node.doNotQuote && hasLimitedMember(node.unionProject);
  // The check runs before any text of this union is written, and covers the members together: an
  // alias defined in one of them counts for all.
  if (derived) {
    AliasScope scope;
    for (const auto& member : members) walkProject(member.first, scope);
    checkSelfContained(scope);
    openDerivedTable();
  }
  bool first = true;
  for (auto& member : members) {
    if (!first) {
      out << " UNION ";
      // The flag stored with a member describes the UNION in front of it, so the first member's
      // flag has no effect.
      if (member.second) out << "ALL ";
    }
    if (member.first.limit().empty()) {
      printQueryExpression(member.first);
    } else {
      // A limited member keeps its own order and limit inside its parentheses.
      out << "(";
      printQueryExpression(member.first);
      printOrderByClause(member.first);
      printLimit(member.first);
      out << ")";
    }
    first = false;
  }
  // ORDER BY after a UNION can name only result columns, not tables, so column names are printed
  // without their alias here. The order list comes from the first member; those of other members
  // are printed only when they have a limit.
  const bool unqualified = unqualifiedColumns;
  unqualifiedColumns = true;
  printOrderByClause(members.front().first);
  unqualifiedColumns = unqualified;
  if (derived) closeDerivedTable(node.unionProject.Alias());
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(SelectorExpressionImp& node) {
  ASProject& project = node.project;
  // A do-not-quote select stays bare for a parent that writes parentheses itself, as a binary node
  // does around its right side.
  const bool parenthesised = nestingLevel != 0 && !node.doNotQuote;
  const bool derived = node.doNotQuote && !project.limit().empty();  // as for a union
  if (derived) {
    AliasScope scope;
    walkProject(project, scope);
    checkSelfContained(scope);
    // The result reads SELECT * FROM (SELECT ... OFFSET 0 ROWS FETCH FIRST 5 ROWS ONLY) AS "T3",
    // with the limit inside the derived table.
    openDerivedTable();
  }
  if (parenthesised) out << "(";
  printQueryExpression(project);
  printOrderByClause(project);
  printSelectTail(project);
  if (parenthesised) out << ")";
  if (derived) closeDerivedTable(project.Alias());
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(EmptyExpressionImp& node) {
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(BufferExpressionImp& node) {
  if (node.doNotQuote && !node.binding.IsNull() && node.binding.getRDBMSType() == DBT_VARCHAR) {
    // Text written into the statement itself could change what it does: numbers only.
    const std::string& text = DBVStr(node.binding).value();
    if (!isNumberList(text)) {
      raiseError(kErrorGeneric,
                 "[Error]: an unquoted value list may hold only numbers separated by commas.");
    }
    out << text;
    return ASExpression(node);
  }
  // Marker and binding are added together, and clauses are printed in text order, so the n-th "?"
  // matches the n-th binding. Null values and types other than VARCHAR also go this way, even when
  // marked do-not-quote.
  out << "?";
  bindings.push_back(node.binding);
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(ColumnNameExpressionImp& node) {
  // While the select list of an aggregating query is printed, each column met outside an aggregate
  // is also noted for GROUP BY.
  if (collectGroupBy) groupByColumns.push_back(ASExpression(node));
  if (!unqualifiedColumns) {
    quoted(statementAlias(node.tableAlias));
    out << ".";
  }
  quoted(node.columnName);
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(ColumnExpressionImp& node) {
  if (collectGroupBy) groupByColumns.push_back(ASExpression(node));
  if (!unqualifiedColumns) {
    quoted(statementAlias(node.attribute.domain().Alias()));
    out << ".";
  }
  quoted(node.attribute.Name());
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(TableExpressionImp& node) {
  out << "*";
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(IsNullExpressionImp& node) {
  node.operand.visit(*this);
  out << " " << node.opcode;
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(UnaryExpressionImp& node) {
  out << " " << node.opcode << " (";
  node.operand.visit(*this);
  out << ")";
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(BinaryExpressionImp& top) {
  // Chains of binary nodes (a long OR of comparisons, in either direction) are walked with a
  // list of pending nodes instead of recursion, so their length costs heap, not stack. Other
  // children are visited as usual.
  struct Step {
    BinaryExpressionImp* node;
    int phase;  // 0: before the left side, 1: between the sides, 2: after the right side
  };
  std::vector<Step> steps{{&top, 0}};
  // A binary child is queued and handled by the loop; any other child is printed at once through
  // the usual visit.
  auto descend = [&](const ASExpression& child) {
    if (auto* binary = dynamic_cast<BinaryExpressionImp*>(child.body())) {
      steps.push_back({binary, 0});
    } else {
      child.visit(*this);
    }
  };
  while (!steps.empty()) {
    BinaryExpressionImp& node = *steps.back().node;
    // The phase is advanced before descend can add to the list, because growing the vector may
    // move its steps. A node is seen three times, so a = ? OR b = ? comes out as ((a) = (?)) OR
    // ((b) = (?)), leaving out quotes and table aliases.
    switch (steps.back().phase++) {
      case 0:
        if (node.left.isEmpty() || node.right.isEmpty()) {
          raiseError(kErrorGeneric, "[Error]: binary expression may not contain empty part.");
        }
        out << "(";
        descend(node.left);
        break;
      case 1:
        out << ") " << node.opcode << " (";
        descend(node.right);
        break;
      default:
        out << ")";
        steps.pop_back();
    }
  }
  return ASExpression(top);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(IfExpressionImp& node) {
  // The outer parentheses let the CASE stand as an operand inside a larger expression.
  out << "(CASE WHEN ";
  node.condition.visit(*this);
  out << " THEN ";
  node.thenValue.visit(*this);
  out << " ELSE ";
  node.elseValue.visit(*this);
  out << " END)";
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(LikeExpressionImp& node) {
  node.value.visit(*this);
  out << " LIKE ";
  node.pattern.visit(*this);
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(BetweenExpressionImp& node) {
  node.value.visit(*this);
  out << " BETWEEN ";
  node.low.visit(*this);
  out << " AND ";
  node.high.visit(*this);
  return ASExpression(node);
}

// Statements

void ODBCExpressionPrintingVisitor::printItems(const ASProject::SelectList& items) {
  bool first = true;
  for (const ASExpression& item : items) {
    if (!first) out << ", ";
    item.visit(*this);
    if (!item.alias().empty()) {
      out << " AS ";
      quoted(item.alias());
    }
    first = false;
  }
}

void ODBCExpressionPrintingVisitor::selectListToStream(ASProject& project) {
  const ASProject::SelectList& items = project.getSelectList();
  if (selectOrder.empty()) {
    printItems(items);
  } else {
    // The order must cover the whole list: with items a, b, c the order 2, 0, 1 prints c, a, b. A
    // different length or an index past the end is an error.
    if (items.size() != selectOrder.size()) {
      raiseError(kErrorGeneric,
                 "[Internal Error]: SELECT list size differs with reodered SELECT list size");
    }
    const std::vector<ASExpression> byIndex(items.begin(), items.end());
    ASProject::SelectList reordered;
    for (std::uint32_t index : selectOrder) {
      if (index >= byIndex.size()) {
        raiseError(kErrorGeneric,
                   "[Internal Error]: SELECT list size differs with reodered SELECT list size");
      }
      reordered.push_back(byIndex[index]);
    }
    const SelectOrder none;
    // The helper printer has an empty order but shares the stream, the bindings and the GROUP BY
    // list, so columns it prints are still collected.
    std::unique_ptr<ODBCExpressionPrintingVisitor> printer =
        nestedVisitor(out, bindings, none, groupByColumns, collectGroupBy);
    printer->printItems(reordered);
  }
  // Collecting ends with the select list. Otherwise columns in ON, WHERE and HAVING would be
  // grouped too, and printing the GROUP BY list would add to the very list being looped over.
  collectGroupBy = false;
}

void ODBCExpressionPrintingVisitor::printQueryExpression(ASProject& project) {
  out << "SELECT ";
  if (project.isDistinct()) out << "DISTINCT ";

  // The collector rewrites what it visits: it gets copies, so the caller's query stays as
  // it is and prints the same text every time.
  FromTableMap tables;
  ODBCFromTablesCollectorVisitor collector(tables);
  for (const ASExpression& item : project.getSelectList()) item.copy().visit(collector);
  // The expression returned by the collector is what gets printed, not the project's own
  // condition.
  const ASExpression where = project.where().copy().visit(collector);
  const ASExpression having = project.having().copy().visit(collector);

  GroupByList groupBy;
  // The caller's order fits only the outermost select list, so deeper selects keep their own
  // order.
  const SelectOrder order = nestingLevel == 0 ? selectOrder : SelectOrder();
  // Built after the collector has run, since whether columns are gathered for GROUP BY depends on
  // an aggregate having been found. A fresh printer also starts with an empty set of used tables,
  // so joins of one select do not count for another.
  std::unique_ptr<ODBCExpressionPrintingVisitor> body =
      nestedVisitor(out, bindings, order, groupBy, collector.hasAggregate());
  body->selectListToStream(project);
  body->fromListToStream(project.getExplicitFromList(), tables, collector.getVornJoins(),
                         project.forUpdate());
  if (!where.isEmpty()) {
    out << " WHERE ";
    where.visit(*body);
  }
  // Filled by selectListToStream above. It stays empty without an aggregate, or when the list
  // holds nothing but aggregates, and then no GROUP BY is written.
  if (!groupBy.empty()) {
    out << " GROUP BY ";
    bool first = true;
    for (const ASExpression& item : groupBy) {
      if (!first) out << ", ";
      item.visit(*body);
      first = false;
    }
  }
  if (!having.isEmpty()) {
    out << " HAVING ";
    having.visit(*body);
  }
}

void ODBCExpressionPrintingVisitor::printOrderByClause(ASProject& project) {
  ASProject::OrderByList& items = project.getOrderByList();
  if (items.empty()) return;
  const bool unqualified = unqualifiedColumns;
  out << " ORDER BY ";
  bool first = true;
  for (OrderByExpression& item : items) {
    if (!first) out << ", ";
    (*this)(item);
    first = false;
  }
  unqualifiedColumns = unqualified;
}

void ODBCExpressionPrintingVisitor::fromListToStream(const ASProject::FromList& explicitFrom,
                                                     FromTableMap& tables,
                                                     const VornJoins& vornJoins, bool forUpdate) {
  // A select that names no table, such as one of plain values, gets no FROM at all.
  if (explicitFrom.empty() && tables.empty() && vornJoins.empty()) return;
  out << " FROM ";
  bool first = true;
  // A joined table is printed only as its LEFT JOIN.
  for (const auto& join : vornJoins) tables.erase(join.second->joinedColumn.domain().Alias());
  for (const JoinedTable& element : explicitFrom) {
    if (!first) out << " CROSS JOIN ";
    element.visit(*this, forUpdate);
    // Tables already named by an explicit element are taken out of the automatic ones, or they
    // would be cross joined a second time.
    if (!tables.empty()) element.removeMyTableSources(tables);
    first = false;
  }
  // In the order the tables' aliases were made (shorter numbers first), so that the same query
  // built again prints the same text whatever numbers its aliases got.
  std::vector<FromTableMap::value_type*> ordered;
  ordered.reserve(tables.size());
  for (auto& entry : tables) ordered.push_back(&entry);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->first.size() < b->first.size(); });
  // Plain text order would put "T10" before "T9"; sorting by length first puts "T9" ahead.
  for (auto* entry : ordered) {
    if (!first) out << " CROSS JOIN ";
    entry->second.visit(*this, forUpdate);
    first = false;
  }
  out << " ";
  if (vornJoins.empty()) return;
  // Nothing has been printed yet, so a LEFT JOIN would have no left side.
  if (first) {
    raiseError(kErrorGeneric,
               "[Error]: your Vorn-specific LEFT JOIN expression has some error(s). The lest "
               "part of JOIN was cut off.");
  }
  // Prints the joins in order of dependency: each round takes the first one whose other tables are
  // already in the FROM clause. With A present, B needing A and C needing B, B is printed first
  // and makes C ready. If no pending join is ready, they wait on each other or on an absent table,
  // and the loop ends with an error.
  VornJoins pending = vornJoins;
  while (!pending.empty()) {
    auto next = pending.begin();
    while (next != pending.end() && !checkUsedTables(*next->second)) ++next;
    if (next == pending.end()) {
      raiseError(kErrorGeneric,
                 "[Error]: you have cyclical dependencies in Vorn-specific LEFT JOINs.");
    }
    VornSpecificJoinExpressionImp& join = *next->second;
    out << " LEFT JOIN ";
    JoinedTable(join.joinedColumn.domain()).visit(*this, forUpdate);
    out << " ON ";
    join.condition.visit(*this);
    // Must follow each printed join, as this is what makes the joins that depend on it ready in
    // the next round.
    updateUsedTables(join);
    pending.erase(next);
  }
}

void ODBCExpressionPrintingVisitor::printSelectTail(ASProject& project) { printLimit(project); }

void ODBCExpressionPrintingVisitor::printLimit(const ASProject& project) {
  if (project.limit().empty()) return;
  // Only the first limit entry is used. Offset 20 and count 10 give OFFSET 20 ROWS FETCH FIRST 10
  // ROWS ONLY.
  const ASProject::Limit& limit = project.limit().front();
  out << " OFFSET " << limit.offset << " ROWS FETCH FIRST " << limit.count << " ROWS ONLY";
}

void ODBCExpressionPrintingVisitor::printIdentifier(const std::string& name) { quoted(name); }

void ODBCExpressionPrintingVisitor::openDerivedTable() { out << "SELECT * FROM ("; }

// The alias goes through statementAlias, so the derived table gets a name unlike those of the
// tables numbered inside it.
void ODBCExpressionPrintingVisitor::closeDerivedTable(const std::string& alias) {
  out << ") AS ";
  printIdentifier(statementAlias(alias));
}

bool ODBCExpressionPrintingVisitor::checkUsedTables(
    const VornSpecificJoinExpressionImp& join) const {
  // The joined table's own alias is allowed, since its condition normally names it before it has
  // been printed.
  const std::string own = join.joinedColumn.domain().Alias();
  for (const auto& table : join.referencedTables) {
    if (table.first != own && usedTables.count(table.first) == 0) return false;
  }
  return true;
}

void ODBCExpressionPrintingVisitor::updateUsedTables(const VornSpecificJoinExpressionImp& join) {
  usedTables.insert(join.joinedColumn.domain().Alias());
  for (const auto& table : join.referencedTables) usedTables.insert(table.first);
}

std::unique_ptr<ODBCExpressionPrintingVisitor> ODBCStandardPrintingVisitor::createNestedVisitor(
    std::ostream& o, Bindings& b, const SelectOrder& order, GroupByList& groupBy, bool collect) {
  // The level grows by one with each nesting, which is what puts inner selects in parentheses.
  return std::make_unique<ODBCStandardPrintingVisitor>(o, b, order, groupBy, collect,
                                                       nestingLevel + 1);
}

ODBCExpressionPrintingVisitorFactoryBase::~ODBCExpressionPrintingVisitorFactoryBase() = default;

}  // namespace rdbms
