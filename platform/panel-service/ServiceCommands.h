// The stand-in service's configuration and its commands: what each command of the pipe answers,
// from the configuration file and what the set and generate commands stored (in memory).
#pragma once

#include "ServiceProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace panelservice {

struct Options {
  std::string config;
  std::string socketPath;
  std::string record;
  bool errorAll = false;
  std::string errorText;
  bool refuseStores = false;
  long blockSize = -1;
  int charSize = 2;
  bool oneMessage = false;
  long closeAfter = 0;
  long delayMs = 0;
  std::string user;
  bool exitOnEof = false;
  std::string group;
  long frameTimeoutMs = 10000;
  bool fixedAnswer = false;
  std::vector<std::uint8_t> answer;
};

struct Store {
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> passwords;
  std::map<std::string, Bytes> aesKeys;
  std::map<std::string, Bytes> data;
  std::map<std::string, std::string> components;  // "name:kind"
  std::int32_t veId = 0;
  std::int32_t virtualization = 0;
  bool isVe = false;
  std::string group;
};

// Reads the configuration file into `store`; a line it cannot read ends the program.
void loadConfig(const std::string& path, Store& store);

class Service {
 public:
  Service(const Options& options, Store& store);

  // "connect <pid> <uid>" of the process at the other end.
  void noteConnection(int fd);

  void note(const char* direction, const std::uint8_t* p, std::size_t n) {
    if (record_ == nullptr) return;
    std::fprintf(record_, "%s %s\n", direction, hex(p, n).c_str());
    std::fflush(record_);
  }

  // The answer payload for one request.
  Bytes answer(const Bytes& payload);

  // The answer's messages: the length alone, then the payload in pieces (or, with
  // --one-message, both in one).
  std::vector<Bytes> frame(const Bytes& out) const;

  static constexpr std::size_t kPiece = 64 * 1024;

  FILE* record() const { return record_; }

 private:
  // Serves one command: reads the rest of the request from `r`, writes the answer to `out`.
  using Handler = void (Service::*)(Request& r, Bytes& out);

  struct Command {
    const char* id;  // as the protocol writes it
    Handler serve;
  };

  // Every command served, by the wire bytes of its identifier (made once).
  static const std::map<Bytes, Handler>& byIdentifier();

  // A fixed-size answer: the value, or a block of --block-size bytes when that is given.
  void putFixed(Bytes& out, const Bytes& value) const {
    Bytes v = value;
    if (o_.blockSize >= 0) v.resize(static_cast<std::size_t>(o_.blockSize), 0x5A);
    putBlock(out, v);
  }

  static Bytes int32(std::int32_t value) {
    Bytes v;
    put32(v, static_cast<std::uint32_t>(value));
    return v;
  }

  void getString(Request& r, Bytes& out);
  void getPassword(Request& r, Bytes& out);
  void setPassword(Request& r, Bytes& out);
  void getAesKey(Request& r, Bytes& out);
  void generateAesKey(Request& r, Bytes& out);
  void getProtectedData(Request& r, Bytes& out);
  void setProtectedData(Request& r, Bytes& out);

  void getVEId(Request&, Bytes& out) { putFixed(out, int32(s_.veId)); }

  void getVirtualization(Request&, Bytes& out) { putFixed(out, int32(s_.virtualization)); }

  void isVE(Request&, Bytes& out) {
    putFixed(out, Bytes{static_cast<std::uint8_t>(s_.isVe ? 1 : 0)});
  }

  void componentInfo(Request& r, Bytes& out);

  const Options& o_;
  Store& s_;
  std::FILE* record_ = nullptr;
};

}  // namespace panelservice
