// The walk protocol of the expression model: each visit returns true to go on, false to stop.
#pragma once

#include "xib/xib_export.h"

namespace Xib {
namespace Meta {

class GroupNode;
class CompositeNode;
class ExpressionNode;

class XIB_EXPORT NodeVisitor {
 public:
  virtual ~NodeVisitor();
  virtual bool enterGroup(const GroupNode& node) = 0;
  virtual bool leaveGroup(const GroupNode& node) = 0;
  // Called after the left operand (if any) and before the right one.
  virtual bool visitComposite(const CompositeNode& node) = 0;
  virtual bool visitExpression(const ExpressionNode& node) = 0;
};

}  // namespace Meta
}  // namespace Xib
