// The row that resource links and resource requirements share: a link of the adjacency list
// with its base resource and that resource's registry object, and its dependent resource and
// that one's registry object, all inner joins (a link missing any of these rows is never
// selected). Links are read from it whole: every column of the link, and the id, UID and
// resource type of both ends.
#pragma once

#include "rdbms/ASCursor.h"
#include "rdbms/ASExpression.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Join.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/Transaction.h"

#include <cstddef>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// The row classes of the five tables: after each fetch of select(), their buffers hold one
// link and what it says of its ends.
struct ResourceLinkQuery {
  explicit ResourceLinkQuery(Controller::RdbmsSession& session);

  // Reads the links that meet `condition` (empty: every link) in id order (`firstOnly`: the
  // first of them), each into the buffers, and calls `take()` once per link, in one statement;
  // the number read.
  template <typename Take>
  std::size_t select(Controller::RdbmsSession& session, const rdbms::ASExpression& condition,
                     bool firstOnly, Take take) {
    rdbms::ASCursor cursor = session.cursor();
    projectLinkWithEnds(cursor, condition);
    cursor.execute(firstOnly ? rdbms::ASCursor::FETCH_FIRST : rdbms::ASCursor::FETCH_ALL);
    std::size_t read = 0;
    while ((!firstOnly || read == 0) && cursor.Fetch() == 1) {
      take();
      ++read;
    }
    return read;
  }

  ResourceLinkTable link;
  ResourceTable base;
  RegistryObjectTable baseObject;
  ResourceTable dependent;
  RegistryObjectTable dependentObject;
  rdbms::Join from;

 private:
  void projectLinkWithEnds(rdbms::ASCursor& cursor, const rdbms::ASExpression& condition) const;
};

// column = text, the whole text bound as a wide string.
inline rdbms::ASExpression textEquals(const rdbms::ASAttribute& column, const std::string& text) {
  return column == rdbms::ASExpression(rdbms::DBVStr(text));
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
