// The shape every database object of the registry shares: a query that selects the keys of the
// matching rows and then loads each object by its key, and the save and remove skeletons around
// runGuarded (DBObject.h). A kind writes its SELECT, its insert, update and delete; the order of
// statements, the guards, the commit and the state flags live here once.
//
// How a kind (here "Widget", table xib_widget) uses it, in
// xibc/lib/registry/dba_sqlweave/WidgetDBOImp.cpp:
//
//   #include "registry/dba_sqlweave/DBOPattern.h"
//
//   // WidgetDBOImp : public WidgetDBO, public DBObject, holding `RdbmsContext context_` and
//   // `std::int32_t id_` (0 until inserted).
//   void WidgetDBOImp::query(List& result, const WidgetDBOFilter& filter) {
//     std::vector<std::string> uids;
//     {
//       Controller::RdbmsSession session = context_.getSession();
//       WidgetTable row(session);
//       rdbms::ASCursor cursor = session.cursor();
//       cursor.Project() << row.columns.uid;
//       if (filter.hasUID()) cursor.Project().where(attributeEquals(row.columns.uid,
//                                                                   filter.getUID()));
//       cursor.execute(rdbms::ASCursor::FETCH_ALL);
//       uids = DBOPattern::fetchKeys(cursor, [&row] { return textOf(row.values.uid); });
//     }
//     // Loaded after the cursor is done, so no two statements of the session are open at once.
//     DBOPattern::loadEach<WidgetDBOImp>(context_, uids, result);
//   }
//
//   std::int32_t WidgetDBOImp::save() {
//     DBOPattern::save(*this, context_, "WidgetDBOImp", id_ < 1,
//                      [this](Controller::RdbmsSession& s) { insert(s); },
//                      [this](Controller::RdbmsSession& s) { update(s); });
//     return id_;
//   }
//
//   void WidgetDBOImp::remove() {
//     DBOPattern::remove(*this, context_, "WidgetDBOImp", [this](Controller::RdbmsSession& s) {
//       WidgetTable row(s);
//       rdbms::ASDeleter deleter = row.table.deleter();
//       deleter.where(row.columns.id == rdbms::ASExpression(rdbms::Buffer_t<int, int>(id_)));
//       s.execute(deleter);
//     });
//   }
//
// Objects are used by one thread at a time; nothing here locks.
#pragma once

#include "rdbms/ASCursor.h"
#include "registry/dba_sqlweave/DBObject.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {
namespace DBOPattern {

using Work = std::function<void(Controller::RdbmsSession&)>;

// ---- select keys, then load each ------------------------------------------------------------

// Every remaining row of an executed cursor, each turned into its key by `read` (which reads the
// cursor's bound buffers).
template <typename Read>
auto fetchKeys(rdbms::ASCursor& cursor, Read read) -> std::vector<decltype(read())> {
  std::vector<decltype(read())> keys;
  while (cursor.Fetch() == 1) keys.push_back(read());
  return keys;
}

// Appends one new `Imp` (made on `context`) per key to `result`, in key order, and loads it with
// `load(object, key)`. An object whose row went away between the select and its load is listed
// all the same, unloaded, as the kinds have always listed it.
template <typename Imp, typename List, typename Key, typename Load>
void loadEach(const RdbmsContext& context, const std::vector<Key>& keys, List& result, Load load) {
  for (const Key& key : keys) {
    auto object = std::make_shared<Imp>(context);
    result.push_back(object);
    load(*object, key);
  }
}

// The same, loading with the object's own load(key).
template <typename Imp, typename List, typename Key>
void loadEach(const RdbmsContext& context, const std::vector<Key>& keys, List& result) {
  loadEach<Imp>(context, keys, result, [](Imp& object, const Key& key) { object.load(key); });
}

// ---- save and remove ----------------------------------------------------------------------

// Saves `object` on the context's session: inside runGuarded a new object (`isNew`, which must
// not be marked removed) is inserted and a stored one (which must be persistent) updated; then
// the session commits (inside a registry transaction only its outermost commit reaches the
// database) and the object is persistent. When the work or the commit fails, `restore` (if
// given) puts the object's own fields back as they were before the save, so that saving it again
// inserts the rows that the rollback took away; then the failure is rethrown.
inline void save(DBObject& object, const RdbmsContext& context, const char* className, bool isNew,
                 const Work& insert, const Work& update,
                 const std::function<void()>& restore = nullptr) {
  Controller::RdbmsSession session = context.getSession();
  try {
    runGuarded(context, session, className, "save",
               [&object, isNew, &insert, &update](Controller::RdbmsSession& s) {
                 if (isNew) {
                   object.checkNotRemoved();
                   insert(s);
                 } else {
                   object.checkPersistent();
                   update(s);
                 }
               });
    session.commit();
  } catch (...) {
    if (restore) restore();
    throw;
  }
  object.persistent = true;
}

// Removes the stored `object` (it must be persistent): `work` deletes its rows inside
// runGuarded on the context's session, the session commits and the object is marked removed.
inline void remove(DBObject& object, const RdbmsContext& context, const char* className,
                   const Work& work) {
  object.checkPersistent();
  Controller::RdbmsSession session = context.getSession();
  runGuarded(context, session, className, "remove", work);
  session.commit();
  object.removed = true;
}

}  // namespace DBOPattern
}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
