// The session body a driver derives from: the database it belongs to, the auto-commit flag,
// the read-only mode with its stack, and the registered observers. The driver's operations
// are virtual slots in contract order. Used by one thread at a time; no lock.
#pragma once

#include "rdbms/ASDatabase.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <list>
#include <set>
#include <stack>
#include <string>

namespace rdbms {

class ASCursor;
class SessionStateObserver;

class SQLWEAVE_EXPORT ASSessionImp : public Reference {
 public:
  // Keeps a share of the database, so the session stays usable after the caller's
  // database handles are gone.
  explicit ASSessionImp(ASDatabaseImp& database);
  ~ASSessionImp() override;

  virtual void setLockTimeout(unsigned milliseconds) = 0;
  virtual void execute(const std::string& sql) = 0;
  virtual ASCursor cursor(const std::string& sql, const std::list<base_buffer>& parameters) = 0;
  virtual ASCursor cursor() = 0;
  virtual bool isValid() = 0;
  virtual int id() = 0;

  void commit() { do_commit(); }
  void rollback() { do_rollback(); }
  // Stores the flag, then lets the driver switch the connection.
  void setAutoCommit(bool on);
  bool getAutoCommit() const { return autoCommit_; }
  // The driver's re-initialisation, then every registered observer in the set's order.
  void reinit();

  void ReadOnly();
  void ClearReadOnly();
  void PushReadOnly();
  void PopReadOnly();
  void PushForUpdate();
  void PopForUpdate();
  bool IsReadOnly() const { return readOnly_; }

  const ASDatabase& database() const { return database_; }
  void registerObserver(SessionStateObserver* observer);
  void unregisterObserver(SessionStateObserver* observer);

 protected:
  virtual void do_setAutoCommit(bool on) = 0;
  virtual void do_commit() = 0;
  virtual void do_rollback() = 0;
  virtual void do_reinit() = 0;

 private:
  bool autoCommit_ = false;
  ASDatabase database_;
  bool readOnly_ = false;
  std::stack<bool> modeStack_;
  std::set<SessionStateObserver*> observers_;
};

}  // namespace rdbms
