// Sessions: one connection of a database with its transaction state. ASSession is the
// session of the query model; PlainSQLSession is the same session body seen as a channel for
// SQL text. Both are handles (Reference.h) over the driver's ASSessionImp and keep no state
// of their own; a session keeps its database alive.
//
// A session and its handles are used by one thread at a time.
#pragma once

#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <cstdint>
#include <list>
#include <string>

namespace rdbms {

class ASCursor;
class ASDatabase;
class ASDomain;
class ASSessionImp;
class PlainSQLSession;
class SessionStateObserver;

class SQLWEAVE_EXPORT ASSession {
 public:
  ASSession(const ASSession& other);
  ASSession(ASSession&& other) noexcept;
  ASSession& operator=(const ASSession& other);
  ASSession& operator=(ASSession&& other) noexcept;
  ~ASSession();
  // Takes a share of a session body made by a driver.
  explicit ASSession(ASSessionImp& body);

  // Runs SQL text through the driver; always 0.
  std::uint64_t Execute(const std::string& sql);
  // Inserts one row made of every column of the table instance; the affected-row count.
  std::uint64_t Insert(ASDomain& table);
  void Commit();
  void Rollback();
  void setAutoCommit(bool on);
  ASCursor cursor();
  // A new instance of the named table, through this session's database.
  ASDomain domain(const std::string& table);
  ASDatabase database() const;
  bool IsReadOnly() const;
  bool isValid();
  bool forcePrepareOnExec() const;
  void ReadOnly();
  void ClearReadOnly();
  void PushReadOnly();
  void PopReadOnly();
  void PushForUpdate();
  void PopForUpdate();
  void setLockTimeout(unsigned milliseconds);
  PlainSQLSession toPlain() const;
  void reinit();
  void registerObserver(SessionStateObserver* observer);
  void unregisterObserver(SessionStateObserver* observer);
  int id();

  ASSessionImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASSessionImp> ref_;
};

class SQLWEAVE_EXPORT PlainSQLSession {
 public:
  PlainSQLSession(const PlainSQLSession& other);
  PlainSQLSession(PlainSQLSession&& other) noexcept;
  PlainSQLSession& operator=(const PlainSQLSession& other);
  PlainSQLSession& operator=(PlainSQLSession&& other) noexcept;
  ~PlainSQLSession();
  explicit PlainSQLSession(ASSessionImp& body);

  void Commit();
  void Rollback();
  void setAutoCommit(bool on);
  ASDatabase database() const;
  void ReadOnly();
  void ClearReadOnly();
  void PushReadOnly();
  void PopReadOnly();
  void PushForUpdate();
  void PopForUpdate();
  int IsReadOnly() const;
  // A cursor over the text, `parameters` bound in order to its "?" markers.
  ASCursor cursor(const std::string& sql, const std::list<base_buffer>& parameters);

  ASSessionImp* body() const { return ref_.get(); }

 private:
  friend class ASSession;
  explicit PlainSQLSession(const CountedRef<ASSessionImp>& ref);
  CountedRef<ASSessionImp> ref_;
};

// Hears when the session it watches is re-initialised. It registers itself on construction
// and unregisters on destruction; a session body destroyed first marks it unregistered.
class SQLWEAVE_EXPORT SessionStateObserver {
 public:
  explicit SessionStateObserver(ASSession* session);
  SessionStateObserver(const SessionStateObserver&) = delete;
  SessionStateObserver& operator=(const SessionStateObserver&) = delete;
  virtual ~SessionStateObserver();
  virtual void sessionReinitialised() = 0;

  bool isRegistered() const { return registered; }
  // For the session body.
  void markUnregistered() { registered = false; }
  void notifyReinitialised() { sessionReinitialised(); }

 protected:
  ASSession* session;
  bool registered;

 private:
  // Unregistering goes to the body, not through `session`: the handle object the observer
  // was given may be gone while the body it shared lives on.
  ASSessionImp* body_;
};

}  // namespace rdbms
