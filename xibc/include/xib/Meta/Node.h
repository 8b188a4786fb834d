// The expression model of resource requirements: a tree of nodes made by the requirement
// parsers (ExpressionParsing.h) and walked by visitors (NodeVisitor.h).
//
// A tree has exactly one owner, its root: composite and group nodes own their operands and
// destroy them with themselves; visitors only borrow. Nodes are not changed after
// construction (except by CompositeNode's assignment) and take no locks.
#pragma once

#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Meta {

class NodeVisitor;

class XIB_EXPORT Node {
 public:
  // A deep copy; the caller owns it.
  virtual Node* clone() const = 0;
  // Walks the node in order (left operand, operator, right operand); false as soon as a visit
  // returns false, though an entered group is always left.
  virtual bool accept(NodeVisitor& visitor) const = 0;
  virtual ~Node();
  // Compact diagnostic text: operator codes as numbers, no blanks around comparisons.
  virtual std::string toString() const = 0;

 protected:
  Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;
};

}  // namespace Meta
}  // namespace Xib
