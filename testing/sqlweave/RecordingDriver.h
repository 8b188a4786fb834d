// A small driver that talks to no server: every call that reaches it is written to a log,
// so tests can check what the library asks of a driver and in which order. Used in-process
// by the query-model tests and, built as a plug-in, by the driver-loading tests.
#pragma once

#include "rdbms/ASCursor.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/Errors.h"
#include "rdbms/TypeMapping.h"
#include "rdbms/driver/ASCursorImp.h"
#include "rdbms/driver/ASDatabaseImp.h"
#include "rdbms/driver/ASSessionImp.h"
#include "rdbms/driver/ASStatementImp.h"

#include <atomic>
#include <functional>
#include <list>
#include <ostream>
#include <string>
#include <utility>

namespace recording {

using Log = std::function<void(const std::string&)>;

// Logs the calls made on a cursor and the table asked about in catalogue queries. Fetch and
// toStream are silent, so they leave no trace in the order a test checks.
class Cursor : public rdbms::ASCursorImp {
 public:
  Cursor(const rdbms::ASSession& session, Log log) : ASCursorImp(session), log_(std::move(log)) {}
  void execute(rdbms::ASCursor::FetchType type) override {
    log_("cursor execute " + std::to_string(type));
    // The outputs are replaced on each execute by two fixed integers, 7 and 8, so a test can
    // recognise them; before the first execute this class sets none.
    outputs = {rdbms::Buffer_t<int, int>(7), rdbms::Buffer_t<int, int>(8)};
  }
  int Fetch() override { return 0; }
  void close() override { log_("cursor close"); }
  void sqlColumns(const std::string&, const std::string&, const std::string& table,
                  const std::string&) override {
    log_("columns " + table);
  }
  void sqlPrimaryKeys(const std::string&, const std::string&, const std::string& table) override {
    log_("keys " + table);
  }
  void toStream(std::ostream& out, std::list<rdbms::base_buffer>&) const override { out << "?"; }

 private:
  Log log_;
};

// Puts its number into the lines for closing, commit, rollback and reinit, so a test with several
// sessions can tell which one was meant. The lines for SQL, auto-commit and lock timeout carry no
// number.
class Session : public rdbms::ASSessionImp {
 public:
  Session(rdbms::ASDatabaseImp& database, Log log, int id)
      : ASSessionImp(database), log_(std::move(log)), id_(id) {}
  ~Session() override { log_("session " + std::to_string(id_) + " closed"); }
  void setLockTimeout(unsigned ms) override { log_("lock timeout " + std::to_string(ms)); }
  void execute(const std::string& sql) override { log_("execute " + sql); }
  // Unlike cursor(), this one logs its SQL text. The bound buffers are ignored, and the cursor it
  // returns behaves the same as the other kind.
  rdbms::ASCursor cursor(const std::string& sql, const std::list<rdbms::base_buffer>&) override {
    log_("plain cursor " + sql);
    return rdbms::ASCursor(*new Cursor(rdbms::ASSession(*this), log_));
  }
  // Creating this cursor logs nothing; its first line comes when it is used.
  rdbms::ASCursor cursor() override {
    return rdbms::ASCursor(*new Cursor(rdbms::ASSession(*this), log_));
  }
  bool isValid() override { return true; }
  int id() override { return id_; }

 protected:
  void do_setAutoCommit(bool on) override { log_(on ? "autocommit on" : "autocommit off"); }
  void do_commit() override { log_("commit " + std::to_string(id_)); }
  void do_rollback() override { log_("rollback " + std::to_string(id_)); }
  void do_reinit() override { log_("reinit " + std::to_string(id_)); }

 private:
  Log log_;
  int id_;
};

// Writes 42 into an identity column's NULL buffer, as a server-generated identity.
class Inserter : public rdbms::ASInserterImp {
 public:
  Inserter(const rdbms::ASDomain& table, Log log) : ASInserterImp(table), log_(std::move(log)) {}
  Inserter(const rdbms::ASDomain& table, const rdbms::ASProject& select, Log log)
      : ASInserterImp(table, select), log_(std::move(log)) {}
  // Logs the table, the number of attributes and two optional marks, for example "insert t_serial
  // 1 prepared".
  unsigned execute(rdbms::ASSession&) override {
    log_("insert " + domain_.Name() + " " + std::to_string(attributes.size()) +
         (changed ? " prepared" : "") + (isIdentityInsert() ? " identity-insert" : ""));
    // Clearing the flag makes "prepared" appear only on the first run after a change, so a test
    // can see whether a repeated insert would be prepared again.
    changed = false;
    // The identity is filled in only where a buffer is bound and still NULL. A value already there
    // is kept, and an identity insert is left alone because there the caller supplies the value.
    if (identityBinding && identityBinding->IsNull() && !isIdentityInsert()) {
      rdbms::Buffer_t<int, int> identity(*identityBinding);
      identity = 42;
    }
    return 1;
  }
  void toStream(std::ostream& out, std::list<rdbms::base_buffer>&) override { out << "INSERT"; }
  bool identityInsert() const { return isIdentityInsert(); }

 private:
  Log log_;
};

// Follows the inserter's pattern: the line gives the number of values set, and "prepared" shows
// only when something changed since the last run.
class Updater : public rdbms::ASUpdaterImp {
 public:
  Updater(const rdbms::ASDomain& table, Log log) : ASUpdaterImp(table), log_(std::move(log)) {}
  unsigned execute(rdbms::ASSession&) override {
    log_("update " + domain.Name() + " " + std::to_string(values.size()) +
         (changed ? " prepared" : ""));
    changed = false;
    // Insert, update and delete return 1, 2 and 3, so a test can tell from the result alone which
    // statement ran.
    return 2;
  }
  void toStream(std::ostream& out, rdbms::ASDatabase&, std::list<rdbms::base_buffer>&) override {
    out << "UPDATE";
  }

 private:
  Log log_;
};

// Logs only the table and the "prepared" mark; the line does not show which condition the delete
// carries.
class Deleter : public rdbms::ASDeleterImp {
 public:
  Deleter(const rdbms::ASDomain& table, Log log) : ASDeleterImp(table), log_(std::move(log)) {}
  unsigned execute(rdbms::ASSession&) override {
    log_("delete " + domain.Name() + (changed ? " prepared" : ""));
    changed = false;
    return 3;
  }
  void toStream(std::ostream& out, rdbms::ASDatabase&, std::list<rdbms::base_buffer>&) override {
    out << "DELETE";
  }

 private:
  Log log_;
};

// Tables the driver itself describes: any name beginning with "t" has the integer key column
// "id", plus the identity column "serial" when the name ends in "_serial".
class Database : public rdbms::ASDatabaseImp {
 public:
  // The log is copied into each session and statement made here, and from sessions into their
  // cursors. The callable therefore has to refer to its destination: one that held the lines by
  // value would collect them separately in each copy.
  Database(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter, Log log)
      : ASDatabaseImp(config, encrypter), log_(std::move(log)) {}
  ~Database() override { log_("database closed"); }

  // The request is logged and nothing is stored, so the metadata from loadDomainMeta does not
  // depend on it.
  bool registerIdentityColumn(const std::string& table, const std::string& column) override {
    log_("identity " + table + "." + column);
    return false;
  }
  std::string DBMSName() override { return "Recording"; }

 protected:
  rdbms::ASDomainMeta loadDomainMeta(const std::string& table, rdbms::ASSession session) override {
    // Logged before the name is checked, so a refused table shows up too, along with the session
    // that was used to ask.
    log_("describe " + table + " in session " + std::to_string(session.id()));
    // The test for an empty name comes first, so that the first character is looked at only when
    // there is one.
    if (table.empty() || table[0] != 't') {
      rdbms::reportError(rdbms::kErrorGeneric, "No column metadata for table \"" + table + "\".");
    }
    rdbms::ASDomainMeta meta(table);
    meta.addAttribute(rdbms::ASAttributeMeta("id", rdbms::getDBTypePair(rdbms::DBT_INTEGER), false,
                                             false, 0, 0, 0x01));
    const std::string suffix = "_serial";
    // The name must be longer than the suffix, which also keeps the subtraction from wrapping
    // round. "t_serial" has 8 characters against 7, is compared from position 1 and matches;
    // "tserial" has 7 and gets only "id".
    if (table.size() > suffix.size() &&
        table.compare(table.size() - suffix.size(), suffix.size(), suffix) == 0) {
      meta.addAttribute(rdbms::ASAttributeMeta("serial", rdbms::getDBTypePair(rdbms::DBT_INTEGER),
                                               false, true, 0, 0, 0x10));
    }
    return meta;
  }
  rdbms::ASSession do_session() override {
    // Numbers start at 1, and the increment is atomic, so sessions opened from several threads get
    // different ones.
    const int id = ++sessions_;
    log_("open session " + std::to_string(id));
    return session(*new Session(*this, log_, id));
  }
  // Built on an ordinary session, so it also takes a number and logs an "open session" line.
  rdbms::PlainSQLSession do_plainSQLSession() override { return do_session().toPlain(); }
  rdbms::ASDeleter do_deleter(const rdbms::ASDomain& table) override {
    return rdbms::ASDeleter(*new Deleter(table, log_));
  }
  rdbms::ASInserter do_inserter(const rdbms::ASDomain& table,
                                const rdbms::ASProject& select) override {
    return rdbms::ASInserter(*new Inserter(table, select, log_));
  }
  rdbms::ASInserter do_inserter(const rdbms::ASDomain& table) override {
    return rdbms::ASInserter(*new Inserter(table, log_));
  }
  rdbms::ASUpdater do_updater(const rdbms::ASDomain& table) override {
    return rdbms::ASUpdater(*new Updater(table, log_));
  }
  // Types are mapped by the library's own functions, so this driver adds no mappings that a test
  // would have to know.
  rdbms::DBTypePair do_getDBTypePair(int sqlType, int size, int digits) override {
    return rdbms::getDBTypePair(sqlType, size, digits);
  }
  rdbms::DBTypePair do_getDBTypePair(rdbms::DBType type) override {
    return rdbms::getDBTypePair(type);
  }
  rdbms::StrBinding_t do_getStringsBindingType() override { return rdbms::STR_BINDING_NARROW; }
  void do_reseedTableIdentity(rdbms::ASSession&, const std::string& table,
                              unsigned value) override {
    log_("reseed " + table + " " + std::to_string(value));
  }

 private:
  Log log_;
  // Counts sessions opened, not sessions open: closing one does not lower it, so a number is not
  // given out again.
  std::atomic<int> sessions_{0};
};

}  // namespace recording
