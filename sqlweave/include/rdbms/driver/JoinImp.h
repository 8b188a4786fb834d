// Body of Join, for visitors.
#pragma once

#include "rdbms/ASExpression.h"
#include "rdbms/JoinHelper.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

namespace rdbms {

// Keeps the two sides, condition and kind of one join in public members, so a visitor holding the
// node can read them or change them in place.
class SQLWEAVE_EXPORT JoinImp : public Reference {
 public:
  JoinImp(const JoinedTable& l, const JoinedTable& r, const ASExpression& condition,
          JoinHelper::JOIN_TYPE type)
      : left(l), right(r), on(condition), joinType(type) {}
  ~JoinImp() override;

  JoinedTable left;
  JoinedTable right;
  ASExpression on;
  JoinHelper::JOIN_TYPE joinType;
};

}  // namespace rdbms
