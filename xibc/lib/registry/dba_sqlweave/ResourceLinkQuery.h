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
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/Transaction.h"

#include <cstddef>
#include <functional>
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

// A kind read from that row (links, requirements): its row class is the link's, and the load
// of the first link that meets a condition and the find of every one, each in one statement,
// come from its takeRow.
template <typename Interface>
class LinkRows : public PlainRows<Interface, ResourceLinkTable> {
 protected:
  using PlainRows<Interface, ResourceLinkTable>::PlainRows;

  // The condition over the query's row classes.
  using Condition = std::function<rdbms::ASExpression(const ResourceLinkQuery&)>;

  // Takes the object's values from the fetched buffers of `query`.
  virtual void takeRow(const ResourceLinkQuery& query) = 0;

  // Reads the first link that meets `condition` (by id); false (the object as it was) without
  // one.
  bool loadWhere(const Condition& condition) {
    Controller::RdbmsSession session = this->context_.getSession();
    ResourceLinkQuery query(session);
    if (query.select(session, condition(query), true, [&] { takeRow(query); }) == 0) return false;
    this->persistent = true;
    return true;
  }

  // Appends an object of the kind `Imp` per link that meets `condition`, by id.
  template <typename Imp, typename List>
  void findWhere(List& result, const Condition& condition) {
    Controller::RdbmsSession session = this->context_.getSession();
    ResourceLinkQuery query(session);
    query.select(session, condition(query), false, [&] {
      LinkRows& object = this->template appendStored<Imp>(result);
      object.takeRow(query);
    });
  }
};

// column = text, the whole text bound as a wide string.
inline rdbms::ASExpression textEquals(const rdbms::ASAttribute& column, const std::string& text) {
  return column == rdbms::ASExpression(rdbms::DBVStr(text));
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
