// The stand-in service's server: its clients over the socket, each served on its own (no
// client's half-sent frame or unread answers hold up another), the peers checked before a byte
// is read.
#pragma once

#include "ServiceCommands.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace panelservice {

// Set by the stop signals (and by the end of standard input with --exit-on-eof).
extern volatile sig_atomic_t gStop;

// One client: the frame being read, the answer messages not yet sent.
struct Connection {
  int fd = -1;
  bool readingPayload = false;
  std::uint32_t length = 0;
  Bytes payload;
  std::size_t got = 0;
  std::int64_t frameDeadline = 0;  // while a frame is under way
  std::deque<Bytes> out;
  std::size_t unsent = 0;
  std::int64_t lastProgress = 0;  // the last time the client took a message
  Bytes delayed;                  // an answer held back by --delay
  bool hasDelayed = false;
  std::int64_t delayedUntil = 0;
  long exchanges = 0;
  bool closeWhenSent = false;
};

class Server {
 public:
  Server(const Options& o, Service& service) : o_(o), service_(service) {}
  ~Server();

  // Takes the next client waiting, or refuses it (reported on stderr and in the record).
  void accept(int listener, gid_t group, bool hasGroup);

  // One round of the loop: poll every client, serve what is ready, drop what must go.
  void pollOnce(int listener, gid_t group, bool hasGroup);

 private:
  // Root, the service's own account, and the configured group (primary or supplementary).
  static bool allowed(int fd, const ucred& cred, gid_t group, bool hasGroup);

  // Serves one client for the events it has; false when it is to be closed.
  bool serve(Connection& c, short revents);

  // One message from the client; the frame's answer once the frame is whole.
  bool receive(Connection& c);
  void queue(Connection& c, const Bytes& out);

  // Sends what the socket takes now; false when the client is gone.
  bool flush(Connection& c);

  const Options& o_;
  Service& service_;
  std::map<int, Connection> connections_;
};

}  // namespace panelservice
