// The FROM part that resource links and resource requirements share: the adjacency list (L)
// with the base resource (B) and its registry object (BO), and, when asked, the dependent
// resource (D) and its registry object (DO), all inner joins. A link missing any of these rows
// is never selected.
#pragma once

#include "rdbms/ASDomain.h"
#include "rdbms/ASExpression.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Join.h"
#include "xib/Controller/Transaction.h"

#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

struct ResourceLinkQuery {
  ResourceLinkQuery(Controller::RdbmsSession& session, bool withDependent);

  // The ids of the links that meet `condition` (empty: every link), in id order.
  std::vector<int> linkIds(Controller::RdbmsSession& session, const rdbms::ASExpression& condition);

  rdbms::ASDomain link;
  rdbms::ASDomain base;
  rdbms::ASDomain baseObject;
  rdbms::ASDomain dependent;
  rdbms::ASDomain dependentObject;
  rdbms::Join from;
};

extern const char kResourceLinkTable[];

// column = text, the whole text bound as a wide string.
inline rdbms::ASExpression textEquals(const rdbms::ASAttribute& column, const std::string& text) {
  return column == rdbms::ASExpression(rdbms::DBVStr(text));
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
