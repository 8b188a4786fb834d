#include "rdbms/driver/ASSessionImp.h"

#include "rdbms/ASSession.h"

#include <vector>

namespace rdbms {

ASSessionImp::ASSessionImp(ASDatabaseImp& database) : database_(database) {}

ASSessionImp::~ASSessionImp() {
  // Observers still registered must not reach back into this body when they go.
  for (SessionStateObserver* observer : observers_) observer->markUnregistered();
}

void ASSessionImp::setAutoCommit(bool on) {
  autoCommit_ = on;
  do_setAutoCommit(on);
}

void ASSessionImp::reinit() {
  do_reinit();
  // An observer may unregister itself or another one while it is told: walk a copy and
  // skip the ones gone meanwhile.
  const std::vector<SessionStateObserver*> told(observers_.begin(), observers_.end());
  for (SessionStateObserver* observer : told) {
    if (observers_.count(observer) != 0) observer->notifyReinitialised();
  }
}

void ASSessionImp::ReadOnly() {
  readOnly_ = true;
  modeStack_ = {};
}

void ASSessionImp::ClearReadOnly() {
  readOnly_ = false;
  modeStack_ = {};
}

void ASSessionImp::PushReadOnly() {
  modeStack_.push(readOnly_);
  readOnly_ = true;
}

void ASSessionImp::PushForUpdate() {
  modeStack_.push(readOnly_);
  readOnly_ = false;
}

void ASSessionImp::PopReadOnly() {
  if (modeStack_.empty()) return;
  readOnly_ = modeStack_.top();
  modeStack_.pop();
}

void ASSessionImp::PopForUpdate() { PopReadOnly(); }

void ASSessionImp::registerObserver(SessionStateObserver* observer) { observers_.insert(observer); }

void ASSessionImp::unregisterObserver(SessionStateObserver* observer) {
  observers_.erase(observer);
}

}  // namespace rdbms
