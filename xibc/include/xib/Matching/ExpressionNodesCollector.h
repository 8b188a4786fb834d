// Gathers the comparisons of an expression tree in walking order (pointers into the tree).
#pragma once

#include "xib/Meta/NodeVisitor.h"
#include "xib/xib_export.h"

#include <vector>

class XIB_EXPORT ExpressionNodesCollector : public Xib::Meta::NodeVisitor {
 public:
  ~ExpressionNodesCollector() override;
  bool enterGroup(const Xib::Meta::GroupNode& node) override;
  bool leaveGroup(const Xib::Meta::GroupNode& node) override;
  bool visitComposite(const Xib::Meta::CompositeNode& node) override;
  bool visitExpression(const Xib::Meta::ExpressionNode& node) override;

  std::vector<const Xib::Meta::ExpressionNode*> nodes;
};
