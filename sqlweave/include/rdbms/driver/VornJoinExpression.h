// A collected marked-column join: a handle (Reference.h) over the node that records it.
#pragma once

#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

namespace rdbms {

class VornSpecificJoinExpressionImp;

class SQLWEAVE_EXPORT VornJoinExpression {
 public:
  VornJoinExpression(const VornJoinExpression& other);
  VornJoinExpression(VornJoinExpression&& other) noexcept;
  VornJoinExpression& operator=(const VornJoinExpression& other);
  VornJoinExpression& operator=(VornJoinExpression&& other) noexcept;
  ~VornJoinExpression();
  explicit VornJoinExpression(VornSpecificJoinExpressionImp& node);

  VornSpecificJoinExpressionImp* operator->() const { return ref_.get(); }
  VornSpecificJoinExpressionImp& operator*() const { return *ref_; }

 private:
  CountedRef<VornSpecificJoinExpressionImp> ref_;
};

}  // namespace rdbms
