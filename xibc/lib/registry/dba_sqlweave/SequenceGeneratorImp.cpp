#include "xib/Registry/DBAccess/SequenceGeneratorImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASSession.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "xib/Util/Exception.h"

#include <limits>

namespace Xib {
namespace Registry {

SequenceGenerator::~SequenceGenerator() = default;

namespace DBAccess {

namespace {

using IntBuffer = rdbms::Buffer_t<int, int>;

constexpr const char* kTable = "xib_settings_sequenses";
constexpr std::size_t kMaxNameLength = 256;

// Rolls the session back unless released: the row lock and any half-done work go with it.
class RollbackGuard {
 public:
  explicit RollbackGuard(Controller::RdbmsSession& session) : session_(session) {}
  ~RollbackGuard() {
    if (armed_) {
      try {
        session_.rollback();
      } catch (...) {
      }
    }
  }
  void release() { armed_ = false; }

 private:
  Controller::RdbmsSession& session_;
  bool armed_ = true;
};

}  // namespace

SequenceGeneratorImp::SequenceGeneratorImp(const RdbmsContext& context) : context_(context) {}

SequenceGeneratorImp::~SequenceGeneratorImp() = default;

std::int32_t SequenceGeneratorImp::getSequence(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) {
    XIB_THROW("A sequence name must have 1 to 256 characters");
  }
  for (int attempt = 1;; ++attempt) {
    Controller::RdbmsSession session = context_.newSession();
    RollbackGuard guard(session);

    // The row lock serialises every caller of this name until our commit.
    rdbms::ASCursor read = session.asSession().toPlain().cursor(
        std::string("SELECT counter FROM ") + kTable + " WHERE sequence_id = ? FOR UPDATE",
        {rdbms::DBVStr(name)});
    const bool found = read.Fetch() == 1;
    const int stored = found ? IntBuffer(read[0]).value() : 0;
    read.close();

    rdbms::PlainSQLSession plain = session.asSession().toPlain();
    if (found) {
      if (stored == std::numeric_limits<int>::max()) {
        XIB_THROW("The sequence \"" + name + "\" has no values left");
      }
      const int next = stored + 1;
      rdbms::ASCursor update =
          plain.cursor(std::string("UPDATE ") + kTable + " SET counter = ? WHERE sequence_id = ?",
                       {IntBuffer(next), rdbms::DBVStr(name)});
      update.execute(rdbms::ASCursor::FETCH_FIRST);
      update.close();
      session.commit();
      guard.release();
      return next;
    }

    try {
      rdbms::ASCursor insert = plain.cursor(
          std::string("INSERT INTO ") + kTable + " (sequence_id, counter) VALUES (?, 1)",
          {rdbms::DBVStr(name)});
      insert.execute(rdbms::ASCursor::FETCH_FIRST);
      insert.close();
    } catch (...) {
      // Another caller made the row between our read and our insert (a duplicate key, or a
      // deadlock over the gap both reads locked): read it again, now that it can be locked.
      if (attempt >= kInsertAttempts) throw;
      continue;
    }
    session.commit();
    guard.release();
    return 1;
  }
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
