/*
 * Supplies visitor hooks that do nothing but let the walk go on, so a derived visitor overrides
 * just what it needs. The collector records the address of each expression in walk order, an order
 * defaultValueOf() depends on.
 */
#include "xib/Matching/NodeVisitorAdapter.h"

#include "xib/Matching/ExpressionNodesCollector.h"

namespace Xib {
namespace Matching {

NodeVisitorAdapter::~NodeVisitorAdapter() = default;

bool NodeVisitorAdapter::enterGroup(const Meta::GroupNode&) { return true; }

bool NodeVisitorAdapter::leaveGroup(const Meta::GroupNode&) { return true; }

bool NodeVisitorAdapter::visitComposite(const Meta::CompositeNode&) { return true; }

bool NodeVisitorAdapter::visitExpression(const Meta::ExpressionNode&) { return true; }

}  // namespace Matching
}  // namespace Xib

ExpressionNodesCollector::~ExpressionNodesCollector() = default;

bool ExpressionNodesCollector::enterGroup(const Xib::Meta::GroupNode&) { return true; }

bool ExpressionNodesCollector::leaveGroup(const Xib::Meta::GroupNode&) { return true; }

bool ExpressionNodesCollector::visitComposite(const Xib::Meta::CompositeNode&) { return true; }

bool ExpressionNodesCollector::visitExpression(const Xib::Meta::ExpressionNode& node) {
  // The pointers are not owned, so the tree must outlive any use of the collected list.
  nodes.push_back(&node);
  return true;
}
