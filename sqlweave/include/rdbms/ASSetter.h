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
  ASSetter(const ASSetter& other);
  ASSetter(ASSetter&& other) noexcept;
  ASSetter& operator=(const ASSetter& other);
  ASSetter& operator=(ASSetter&& other) noexcept;
  ~ASSetter();
  ASSetter(const ASAttribute& column, const ASExpression& value);

  ASAttribute attrubute() const;
  ASExpression expression() const;

 private:
  CountedRef<ASSetterImp> ref_;
};

}  // namespace rdbms
