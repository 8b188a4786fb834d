// The parse tree of the boolean requirement language, built by RDLParser's actions and turned
// into the expression model by buildModel.
#pragma once

#include "xib/Meta/Node.h"
#include "xib/Meta/ParsingException.h"
#include "xib/Meta/TypeLibrary.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Meta {

class ASTNode {
 public:
  explicit ASTNode(const std::string& op);
  ASTNode(const ASTNode&) = delete;
  ASTNode& operator=(const ASTNode&) = delete;
  // A new model; attributes the resource type lacks are recorded in `problems`, not thrown.
  virtual Node* buildModel(const TypeLibrary::ResourceType& type,
                           ParsingException& problems) const = 0;
  virtual ~ASTNode();

  // "&" or "|" for a composite, the comparison text ("==", "<=" ...) for an expression.
  std::string op;
  bool grouped = false;
  bool negated = false;
};

class ASTCompositeNode : public ASTNode {
 public:
  // Owns both operands.
  ASTCompositeNode(const std::string& op, ASTNode* left, ASTNode* right);
  ~ASTCompositeNode() override;
  Node* buildModel(const TypeLibrary::ResourceType& type,
                   ParsingException& problems) const override;
  // "&" and "," are AND, "|" is OR, anything else AND.
  int32_t logicalOperator() const;

  ASTNode* left;
  ASTNode* right;
};

class ASTExpressionNode : public ASTNode {
 public:
  ASTExpressionNode(const std::string& op, const std::string& attribute, const std::string& value);
  Node* buildModel(const TypeLibrary::ResourceType& type,
                   ParsingException& problems) const override;
  // The comparison code of op; an unknown text is EQUAL.
  int32_t comparisonOperator() const;
  // "! " when negated, then "(" when grouped, attribute, op, value and ")", blank-separated.
  std::string toString() const;

  std::string attribute;
  std::string value;
};

// The comparison code of an operator text ("==" 4, "!=" 5, "|=" 6, ">=" 3, ">" 2, "<=" 1,
// "<" 0, anything else 4).
int32_t comparisonOperatorOf(const std::string& op);

}  // namespace Meta
}  // namespace Xib
