// The identity of one lock client: its id (process id in decimal, "_", then 8 upper-case hex
// digits; the store reads the process id back for its liveness check) and the token, as
// 36-character lower-case UUID text, that currently owns its locks.
//
// The executor client shares one ClientInfo with its queries through a shared handle, so a
// token change is seen by queries already made. Not synchronised: one request thread uses it.
//
// Every construction and every token change draws a new serial from one counter of the
// process: two ClientInfo objects with the same serial have the same token text, so whoever
// found something by a client's token may keep it for as long as the serial stays the same.
#pragma once

#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <string>

namespace latchd {

class LM_LIB_EXPORT ClientInfo {
 public:
  ClientInfo() : tokenSerial_(nextTokenSerial()) {}
  ClientInfo(std::string id, std::string token)
      : id_(std::move(id)), token_(std::move(token)), tokenSerial_(nextTokenSerial()) {}

  const std::string& id() const { return id_; }
  const std::string& token() const { return token_; }
  void setToken(std::string token) {
    token_ = std::move(token);
    tokenSerial_ = nextTokenSerial();
  }
  // Never 0; the same only for objects with the same token text (see above).
  uint64_t tokenSerial() const { return tokenSerial_; }

  // How many holds the client's queries took and have not given back, and how many it may
  // have at once (0: no bound). Kept by this process only: the bound stops one client of a
  // request thread from filling the store that every process shares.
  int64_t heldLocks() const { return heldLocks_; }
  void countLocks(int64_t delta) {
    heldLocks_ += delta;
    if (heldLocks_ < 0) heldLocks_ = 0;
  }
  // Every hold of the client went without its queries (unlockAll, a token change): counted, so
  // that a query stopped half-way sees its earlier holds gone (releases()).
  void forgetLocks() {
    heldLocks_ = 0;
    ++releases_;
  }
  uint64_t releases() const { return releases_; }
  int64_t maxLocks() const { return maxLocks_; }
  void setMaxLocks(int64_t max) { maxLocks_ = max; }

 private:
  static uint64_t nextTokenSerial();

  std::string id_;
  std::string token_;
  uint64_t tokenSerial_;
  int64_t heldLocks_ = 0;
  int64_t maxLocks_ = 0;
  uint64_t releases_ = 0;
};

}  // namespace latchd
