// A database object of the tests' own that is nothing but its registry-object part, with the
// common save, load and remove protocol, as each object kind builds them.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "registry/dba_sqlweave/RegistryObjectDBOImp.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"

#include <cstdint>
#include <string>

namespace xibtest {

// Wraps one registry-object part in the life cycle of a stored object. The part does the row work,
// while this class picks the session, runs writes through runGuarded and commits them. The
// inherited persistent and removed flags change only after the work has succeeded, so an exception
// leaves them as they were.
class TestObjectDBO : public Xib::Registry::DBAccess::DBObject {
 public:
  using RdbmsSession = Xib::Controller::RdbmsSession;

  explicit TestObjectDBO(const Xib::Registry::DBAccess::RdbmsContext& context,
                         const std::string& type = "xib.resource")
      : context_(context), part(context, type) {}

  std::int32_t save() {
    RdbmsSession session = context_.getSession();
    Xib::Registry::DBAccess::runGuarded(context_, session, "TestObjectDBOImp", "save",
                                        [this](RdbmsSession& s) {
                                          // An id below 1 means the part has no row yet, so the
                                          // same call inserts the first time and updates later.
                                          if (part.getId() < 1) {
                                            checkNotRemoved();
                                            part.insert(s);
                                          } else {
                                            checkPersistent();
                                            part.update(s);
                                          }
                                        });
    session.commit();
    persistent = true;
    return part.getId();
  }

  bool load(const std::string& uid) {
    RdbmsSession session = context_.getSession();
    const bool found = part.load(session, uid);
    // A miss leaves the flag alone, so an object that was already persistent stays so.
    if (found) persistent = true;
    return found;
  }

  void remove() {
    // Checked before a session is taken, so an object that was never stored fails without touching
    // the database.
    checkPersistent();
    RdbmsSession session = context_.getSession();
    Xib::Registry::DBAccess::runGuarded(context_, session, "TestObjectDBOImp", "remove",
                                        [this](RdbmsSession& s) { part.remove(s); });
    session.commit();
    removed = true;
  }

 private:
  Xib::Registry::DBAccess::RdbmsContext context_;

 public:
  Xib::Registry::DBAccess::RegistryObjectDBOImp part;
};

}  // namespace xibtest
