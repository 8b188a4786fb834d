// Turns an expression tree into inner joins of the registry's resource-configuration view, so
// that a query keeps the registry objects whose configuration passes the tests.
//
// A comparison outside any group is one join of a new view instance; a group is one join whose
// condition combines all of its comparisons on the row of the group's first attribute. Joins
// are added to the given join in place; nodes, instances and the join stay the caller's.
#pragma once

#include "xib/Matching/NodeVisitorAdapter.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/xib_export.h"

#include <rdbms/ASDatabase.h>
#include <rdbms/ASDomain.h>
#include <rdbms/ASExpression.h>
#include <rdbms/Join.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Xib {
namespace Matching {

// Where new table instances of the view come from: the registry's session, or a database.
class XIB_EXPORT DomainSource {
 public:
  virtual ~DomainSource();
  virtual rdbms::ASDomain domain(const std::string& table) = 0;
};

// Instances from a database handle (kept).
class XIB_EXPORT DatabaseDomainSource : public DomainSource {
 public:
  explicit DatabaseDomainSource(const rdbms::ASDatabase& database);
  rdbms::ASDomain domain(const std::string& table) override;

 private:
  rdbms::ASDatabase database_;
};

class XIB_EXPORT SQLExpressionVisitor : public NodeVisitorAdapter {
 public:
  // All three are borrowed; `join` is extended in place.
  SQLExpressionVisitor(DomainSource* session, rdbms::ASDomain* mainTable, rdbms::Join* join);
  ~SQLExpressionVisitor() override;

  bool enterGroup(const Meta::GroupNode& node) override;
  // Throws Xib::Util::Exception "Could not find Attribute name" for a group without comparison
  // of its own (also an outer group whose inner group was already turned into a join).
  bool leaveGroup(const Meta::GroupNode& node) override;
  bool visitComposite(const Meta::CompositeNode& node) override;
  bool visitExpression(const Meta::ExpressionNode& node) override;

  // Codes 0-5 compare the column with the value; 6 and any other is (column == value) OR
  // column IS NULL.
  static rdbms::ASExpression makeIntComparison(const rdbms::ASDomain& table,
                                               const std::string& column, int32_t comparison,
                                               int32_t value);
  static rdbms::ASExpression makeFloatComparison(const rdbms::ASDomain& table,
                                                 const std::string& column, int32_t comparison,
                                                 float value);
  static rdbms::ASExpression makeStringComparison(const rdbms::ASDomain& table,
                                                  const std::string& column, int32_t comparison,
                                                  const std::string& value);

  // Adds one inner join of `table` ON link AND/OR condition, by the pending operator (a NOT
  // negates the condition). An empty condition adds the link alone.
  void joinCondition(const rdbms::ASExpression& condition, const rdbms::ASExpression& link,
                     const rdbms::ASDomain& table);

 private:
  rdbms::ASExpression linkCondition(const rdbms::ASDomain& view, const std::string& name) const;

  DomainSource* session_;
  rdbms::ASDomain* mainTable_;
  rdbms::Join* join_;
  std::vector<const Meta::Node*> pending_;
  std::vector<int32_t> operators_;
};

// Extends `join` in place with the tree's tests and returns a copy of it.
XIB_EXPORT rdbms::Join buildResourceJoin(rdbms::Join& join, const Meta::Node& root,
                                         DomainSource& session, rdbms::ASDomain& mainTable);

// The test's value condition on an instance of the view. Throws Xib::Util::Exception
// "Version is not supported yet" for a type other than integer, float, string and boolean.
// A test without value gives the empty expression.
XIB_EXPORT rdbms::ASExpression typedValueExpression(const rdbms::ASDomain& view,
                                                    const Meta::ExpressionNode& node);

}  // namespace Matching
}  // namespace Xib
