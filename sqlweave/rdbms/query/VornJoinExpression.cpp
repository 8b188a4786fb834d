/*
 * A thin handle that shares ownership of a join expression node. It is built from an existing
 * node, and its copy, move and destruction are left to the reference member.
 */
#include "rdbms/driver/VornJoinExpression.h"

#include "rdbms/driver/ExpressionImp.h"

namespace rdbms {

VornJoinExpression::VornJoinExpression(VornSpecificJoinExpressionImp& node) : ref_(node) {}
VornJoinExpression::VornJoinExpression(const VornJoinExpression& other) = default;
VornJoinExpression::VornJoinExpression(VornJoinExpression&& other) noexcept = default;
VornJoinExpression& VornJoinExpression::operator=(const VornJoinExpression& other) = default;
VornJoinExpression& VornJoinExpression::operator=(VornJoinExpression&& other) noexcept = default;
VornJoinExpression::~VornJoinExpression() = default;

}  // namespace rdbms
