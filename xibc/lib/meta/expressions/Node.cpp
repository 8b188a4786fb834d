#include "xib/Meta/Node.h"

#include "xib/Meta/NodeVisitor.h"

namespace Xib {
namespace Meta {

Node::~Node() = default;

NodeVisitor::~NodeVisitor() = default;

}  // namespace Meta
}  // namespace Xib
