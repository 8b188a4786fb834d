/*
 * Gives callers two light handles, ASSession and PlainSQLSession, over one reference-counted
 * session body, and forwards their calls to it. Copies of a handle, and the plain handle made by
 * toPlain, share that body, so a commit or a read-only mode set through one holds for the others.
 * SessionStateObserver enters itself in the body's list for as long as both live, and whichever
 * goes first undoes the link.
 */
#include "rdbms/ASSession.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/driver/ASSessionImp.h"

namespace rdbms {

ASSession::ASSession(ASSessionImp& body) : ref_(body) {}

// The result is always 0, whatever the statement did; it is not a count of affected rows.
std::uint64_t ASSession::Execute(const std::string& sql) {
  ref_->execute(sql);
  return 0;
}

// Adds each column of the table to a new inserter and runs it in this session. No addRow is
// called, so the inserter's list of stored rows stays empty.
std::uint64_t ASSession::Insert(ASDomain& table) {
  ASInserter inserter = table.inserter();
  inserter << table;
  return inserter.execute(*this);
}

void ASSession::Commit() { ref_->commit(); }
void ASSession::Rollback() { ref_->rollback(); }
void ASSession::setAutoCommit(bool on) { ref_->setAutoCommit(on); }
ASCursor ASSession::cursor() { return ref_->cursor(); }
// Passes this session along, so a table not yet described is loaded over it and no second session
// is opened.
ASDomain ASSession::domain(const std::string& table) { return database().domain(table, *this); }
ASDatabase ASSession::database() const { return ref_->database(); }
bool ASSession::IsReadOnly() const { return ref_->IsReadOnly(); }
bool ASSession::isValid() { return ref_->isValid(); }
bool ASSession::forcePrepareOnExec() const { return ref_->database().forcePrepareOnExec(); }
void ASSession::ReadOnly() { ref_->ReadOnly(); }
void ASSession::ClearReadOnly() { ref_->ClearReadOnly(); }
void ASSession::PushReadOnly() { ref_->PushReadOnly(); }
void ASSession::PopReadOnly() { ref_->PopReadOnly(); }
void ASSession::PushForUpdate() { ref_->PushForUpdate(); }
void ASSession::PopForUpdate() { ref_->PopForUpdate(); }
void ASSession::setLockTimeout(unsigned milliseconds) { ref_->setLockTimeout(milliseconds); }
PlainSQLSession ASSession::toPlain() const { return PlainSQLSession(ref_); }
void ASSession::reinit() { ref_->reinit(); }
void ASSession::registerObserver(SessionStateObserver* observer) {
  ref_->registerObserver(observer);
}
void ASSession::unregisterObserver(SessionStateObserver* observer) {
  ref_->unregisterObserver(observer);
}
int ASSession::id() { return ref_->id(); }

PlainSQLSession::PlainSQLSession(ASSessionImp& body) : ref_(body) {}
PlainSQLSession::PlainSQLSession(const CountedRef<ASSessionImp>& ref) : ref_(ref) {}

void PlainSQLSession::Commit() { ref_->commit(); }
void PlainSQLSession::Rollback() { ref_->rollback(); }
void PlainSQLSession::setAutoCommit(bool on) { ref_->setAutoCommit(on); }
ASDatabase PlainSQLSession::database() const { return ref_->database(); }
void PlainSQLSession::ReadOnly() { ref_->ReadOnly(); }
void PlainSQLSession::ClearReadOnly() { ref_->ClearReadOnly(); }
void PlainSQLSession::PushReadOnly() { ref_->PushReadOnly(); }
void PlainSQLSession::PopReadOnly() { ref_->PopReadOnly(); }
void PlainSQLSession::PushForUpdate() { ref_->PushForUpdate(); }
void PlainSQLSession::PopForUpdate() { ref_->PopForUpdate(); }
// The plain handle answers with an int, 1 for read-only and 0 otherwise, where ASSession answers
// with a bool.
int PlainSQLSession::IsReadOnly() const { return ref_->IsReadOnly() ? 1 : 0; }
ASCursor PlainSQLSession::cursor(const std::string& sql, const std::list<base_buffer>& parameters) {
  return ref_->cursor(sql, parameters);
}

// The watched session must not be null, as its body is taken at once. Registering comes last, when
// the members are already set, because from then on the body may call this observer.
SessionStateObserver::SessionStateObserver(ASSession* watched)
    : session(watched), registered(true), body_(watched->body()) {
  body_->registerObserver(this);
}

SessionStateObserver::~SessionStateObserver() {
  // The body's destructor calls markUnregistered on the observers still in its list. An observer
  // that outlives the body must therefore skip this call, which would reach into a destroyed
  // object.
  if (registered) body_->unregisterObserver(this);
}

ASSession::ASSession(const ASSession& other) = default;
ASSession::ASSession(ASSession&& other) noexcept = default;
ASSession& ASSession::operator=(const ASSession& other) = default;
ASSession& ASSession::operator=(ASSession&& other) noexcept = default;
ASSession::~ASSession() = default;

PlainSQLSession::PlainSQLSession(const PlainSQLSession& other) = default;
PlainSQLSession::PlainSQLSession(PlainSQLSession&& other) noexcept = default;
PlainSQLSession& PlainSQLSession::operator=(const PlainSQLSession& other) = default;
PlainSQLSession& PlainSQLSession::operator=(PlainSQLSession&& other) noexcept = default;
PlainSQLSession::~PlainSQLSession() = default;

}  // namespace rdbms
