// The identity of one lock client: its id (process id in decimal, "_", then 8 upper-case hex
// digits; the store reads the process id back for its liveness check) and the token, as
// 36-character lower-case UUID text, that currently owns its locks.
//
// The executor client shares one ClientInfo with its queries through a shared handle, so a
// token change is seen by queries already made. Not synchronised: one request thread uses it.
#pragma once

#include "latchd/lm_lib_export.h"

#include <string>

class LM_LIB_EXPORT ClientInfo {
 public:
  ClientInfo() = default;
  ClientInfo(std::string id, std::string token) : id_(std::move(id)), token_(std::move(token)) {}

  const std::string& id() const { return id_; }
  const std::string& token() const { return token_; }
  void setToken(std::string token) { token_ = std::move(token); }

 private:
  std::string id_;
  std::string token_;
};
