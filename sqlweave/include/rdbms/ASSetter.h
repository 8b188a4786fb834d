// One SET item of an UPDATE: a column and its new value. A handle (Reference.h).
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/ASExpression.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

namespace rdbms {

class ASSetterImp;

class SQLWEAVE_EXPORT ASSetter {
 public:
  ASSetter(const ASAttribute& column, const ASExpression& value);

  ASAttribute attrubute() const;
  ASExpression expression() const;

 private:
  CountedRef<ASSetterImp> ref_;
};

}  // namespace rdbms
