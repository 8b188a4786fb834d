// The nodes of expression trees, for visitors (printers of SQL dialects, collectors).
//
// A node's children are handles, so trees share sub-trees. Visitors that rewrite a tree store
// the rewritten children back into the node they visit; printers do that only on copies
// (ASExpression::copy), never on the caller's tree.
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASExpression.h"
#include "rdbms/ASProject.h"
#include "rdbms/ASUnionProject.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/Operator.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <map>
#include <string>
#include <vector>

namespace rdbms {

class ExpressionVisitor;

// The buffer of every node that was never bound: one NULL one-character string for the
// whole process.
SQLWEAVE_EXPORT base_buffer placeholderBinding();

class SQLWEAVE_EXPORT ExpressionImp : public Reference {
 public:
  explicit ExpressionImp(Operator op);
  ~ExpressionImp() override;

  // A new node (count 0) copying this tree; every node of the copy gets `autoFrom`.
  ExpressionImp* clone(bool autoFrom) const;
  // A new node (count 0) copying this tree with every node's own flags.
  ExpressionImp* copy() const;
  // Calls the visitor's operation for this node kind and returns its result.
  virtual ASExpression visit(ExpressionVisitor& visitor) = 0;
  // Appends the addresses of this node's child handles. Copying and destruction walk trees
  // through it with a work list of their own, so a chain of any depth needs no deep stack.
  virtual void childSlots(std::vector<ASExpression*>& slots);

  Operator opcode;
  bool doNotQuote;
  bool autoFrom;
  base_buffer binding;
  std::string alias;

 protected:
  // A new node of this kind sharing this node's children, without the common fields.
  virtual ExpressionImp* copyNode() const = 0;

 private:
  // `keep` copies each node's own automatic-FROM flag, otherwise every node gets `autoFrom`.
  ExpressionImp* copyWith(bool keep, bool autoFrom) const;
  ExpressionImp* copyOne(bool keep, bool autoFrom) const;
};

class SQLWEAVE_EXPORT EmptyExpressionImp : public ExpressionImp {
 public:
  EmptyExpressionImp();
  ASExpression visit(ExpressionVisitor& visitor) override;

 protected:
  ExpressionImp* copyNode() const override;
};

// A value; the value is the node's binding.
class SQLWEAVE_EXPORT BufferExpressionImp : public ExpressionImp {
 public:
  explicit BufferExpressionImp(const base_buffer& value);
  ASExpression visit(ExpressionVisitor& visitor) override;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT ColumnExpressionImp : public ExpressionImp {
 public:
  explicit ColumnExpressionImp(const ASAttribute& column);
  ASExpression visit(ExpressionVisitor& visitor) override;

  ASAttribute attribute;

 protected:
  ExpressionImp* copyNode() const override;
};

// A column of a sub-select (or another FROM element) by name.
class SQLWEAVE_EXPORT ColumnNameExpressionImp : public ExpressionImp {
 public:
  ColumnNameExpressionImp(const std::string& tableAlias, const std::string& columnName,
                          const JoinedTable& source);
  ASExpression visit(ExpressionVisitor& visitor) override;

  std::string tableAlias;
  std::string columnName;
  JoinedTable source;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT TableExpressionImp : public ExpressionImp {
 public:
  explicit TableExpressionImp(const ASDomain& table);
  ASExpression visit(ExpressionVisitor& visitor) override;

  ASDomain domain;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT SelectorExpressionImp : public ExpressionImp {
 public:
  explicit SelectorExpressionImp(const ASProject& select);
  ASExpression visit(ExpressionVisitor& visitor) override;

  ASProject project;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT UnionSelectorExpressionImp : public ExpressionImp {
 public:
  explicit UnionSelectorExpressionImp(const ASUnionProject& select);
  ASExpression visit(ExpressionVisitor& visitor) override;

  ASUnionProject unionProject;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT UnaryExpressionImp : public ExpressionImp {
 public:
  UnaryExpressionImp(const ASExpression& operand, Operator op);
  ASExpression visit(ExpressionVisitor& visitor) override;
  void childSlots(std::vector<ASExpression*>& slots) override;

  ASExpression operand;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT IsNullExpressionImp : public UnaryExpressionImp {
 public:
  explicit IsNullExpressionImp(const ASExpression& operand);
  ASExpression visit(ExpressionVisitor& visitor) override;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT BinaryExpressionImp : public ExpressionImp {
 public:
  BinaryExpressionImp(const ASExpression& left, Operator op, const ASExpression& right);
  ASExpression visit(ExpressionVisitor& visitor) override;
  void childSlots(std::vector<ASExpression*>& slots) override;

  ASExpression left;
  ASExpression right;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT BetweenExpressionImp : public ExpressionImp {
 public:
  BetweenExpressionImp(const ASExpression& value, const ASExpression& low,
                       const ASExpression& high);
  ASExpression visit(ExpressionVisitor& visitor) override;
  void childSlots(std::vector<ASExpression*>& slots) override;

  ASExpression value;
  ASExpression low;
  ASExpression high;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT LikeExpressionImp : public ExpressionImp {
 public:
  LikeExpressionImp(const ASExpression& value, const ASExpression& pattern);
  ASExpression visit(ExpressionVisitor& visitor) override;
  void childSlots(std::vector<ASExpression*>& slots) override;

  ASExpression value;
  ASExpression pattern;

 protected:
  ExpressionImp* copyNode() const override;
};

class SQLWEAVE_EXPORT IfExpressionImp : public ExpressionImp {
 public:
  IfExpressionImp(const ASExpression& condition, const ASExpression& thenValue,
                  const ASExpression& elseValue);
  ASExpression visit(ExpressionVisitor& visitor) override;
  void childSlots(std::vector<ASExpression*>& slots) override;

  ASExpression condition;
  ASExpression thenValue;
  ASExpression elseValue;

 protected:
  ExpressionImp* copyNode() const override;
};

// `functionText` carries the opening parenthesis ("LOWER(", "EXISTS (").
class SQLWEAVE_EXPORT FunctionExpression1Imp : public ExpressionImp {
 public:
  FunctionExpression1Imp(const std::string& functionText, const ASExpression& argument);
  ASExpression visit(ExpressionVisitor& visitor) override;
  void childSlots(std::vector<ASExpression*>& slots) override;

  std::string functionText;
  ASExpression argument;

 protected:
  ExpressionImp* copyNode() const override;
};

// Differs from a plain function only in how visitors see it: it switches on GROUP BY.
class SQLWEAVE_EXPORT AggregateFunctionExpression1Imp : public FunctionExpression1Imp {
 public:
  AggregateFunctionExpression1Imp(const std::string& functionText, const ASExpression& argument);
  ASExpression visit(ExpressionVisitor& visitor) override;

 protected:
  ExpressionImp* copyNode() const override;
};

// A comparison with a marked column (++column): the column's table is LEFT JOINed on
// `condition` instead of the comparison standing in the WHERE condition.
class SQLWEAVE_EXPORT VornSpecificJoinExpressionImp : public ExpressionImp {
 public:
  VornSpecificJoinExpressionImp(const ASAttribute& joinedColumn, const ASExpression& condition);
  ASExpression visit(ExpressionVisitor& visitor) override;
  void childSlots(std::vector<ASExpression*>& slots) override;

  ASAttribute joinedColumn;
  ASExpression condition;
  // The FROM elements that `condition` refers to, by alias; filled by a collector.
  std::map<std::string, JoinedTable> referencedTables;

 protected:
  ExpressionImp* copyNode() const override;
};

}  // namespace rdbms
