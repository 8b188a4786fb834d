// The visitor that does nothing and always goes on; base of the matching visitors.
#pragma once

#include "xib/Meta/NodeVisitor.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Matching {

class XIB_EXPORT NodeVisitorAdapter : public Meta::NodeVisitor {
 public:
  ~NodeVisitorAdapter() override;
  bool enterGroup(const Meta::GroupNode& node) override;
  bool leaveGroup(const Meta::GroupNode& node) override;
  bool visitComposite(const Meta::CompositeNode& node) override;
  bool visitExpression(const Meta::ExpressionNode& node) override;
};

}  // namespace Matching
}  // namespace Xib
