// A pending join: two FROM elements and a kind, waiting for its ON condition. A plain value.
#pragma once

#include "rdbms/ASExpression.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/sqlweave_export.h"

#include <cstdint>

namespace rdbms {

class Join;

struct SQLWEAVE_EXPORT JoinHelper {
  enum JOIN_TYPE : std::int32_t {
    INNER_JOIN = 0,
    CROSS_JOIN = 1,
    LEFT_JOIN = 2,
    RIGHT_JOIN = 3,
    FULL_JOIN = 4,
  };

  JoinHelper(const JoinedTable& l, const JoinedTable& r, JOIN_TYPE t)
      : left(l), right(r), type(t) {}

  // The join of this pending join's elements and kind on `condition`.
  Join on(const ASExpression& condition) const;

  JoinedTable left;
  JoinedTable right;
  JOIN_TYPE type;
};

}  // namespace rdbms

#include "rdbms/Join.h"
