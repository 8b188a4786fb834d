// Process liveness for the lock store's clean-up of dead lock clients: the ipc layer's probes,
// the process id a client id names, and the one word that names a process in the store.
//
// Process ids, and the /proc that tells whether one runs, mean something only within one pid
// namespace: a process of another one (a container sharing the store) may have a pid that is
// nobody's here, or another process's. So every process named in the store carries its pid
// namespace, and a process of another namespace than the judge's is never judged ended by it:
// what it holds is taken back only by processes that can see it.
#pragma once

#include "korvel/ipc/ProcessLiveness.h"
#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <string>

namespace latchd {

// The process id at the front of a client id ("PID_DIGITS"): the text before the first "_"
// (the whole text without one), read as a stream reads an int; 0 when it holds no number.
LM_LIB_EXPORT int32_t pidFromClientId(const std::string& clientId);

// The tag of a process that cannot read its own pid namespace (no /proc): it names no
// namespace of this system (whose inode numbers are far below).
constexpr uint32_t kUnknownPidNamespaceTag = 0xffffffffu;

// The pid namespace of this process as the client ids it makes carry it: the low 32 bits of
// korvel::ipc::ownPidNamespace(), read once per process id; kUnknownPidNamespaceTag when that
// is not known.
LM_LIB_EXPORT uint32_t ownPidNamespaceTag();

// A new client id of this process: its pid, "_", then 16 upper-case hex digits: its pid
// namespace's tag (8) and `serial` (8, unique in the process).
LM_LIB_EXPORT std::string makeClientId(uint64_t serial);

// Whether the client id was made in this process's pid namespace. An id that does not carry a
// namespace (not made by makeClientId) is taken for one of this namespace. Never, in a process
// that cannot read its own namespace: it judges no client by pid.
LM_LIB_EXPORT bool clientOfThisNamespace(const std::string& clientId);

// Whether the process of the client id may still run: a client of another pid namespace
// always may; else korvel::ipc::isProcessAlive of its pid.
LM_LIB_EXPORT bool clientProcessAlive(const std::string& clientId);

// One process in one word of the store, never 0: its pid (the low 22 bits: the kernel's largest
// pid limit), a fold of its pid namespace (26 bits), and a fold of its start time
// (korvel::ipc::processStartTime, 16 bits; 0 when not known), so that a process whose pid
// another process has taken since is told from a live one, and a process of another namespace
// is never judged by this one's.
struct LM_LIB_EXPORT ProcessWord {
  static uint64_t make(uint32_t pid, uint64_t startTime, uint64_t pidNamespace);
  // This process's word, made once per process id.
  static uint64_t own();
  static int32_t pid(uint64_t word) { return static_cast<int32_t>(word & kPidMask); }
  // The word without its start: who, in which namespace.
  static uint64_t who(uint64_t word) { return word & ((uint64_t{1} << 48) - 1); }
  // Whether the process of `word` has ended, judged from this process: never for a process of
  // another pid namespace; a start not known (either side) judges by the pid alone.
  static bool ended(uint64_t word);
  // Whether `word` names a process of this process's pid namespace. Never a process that
  // could not read its own namespace (folded to 0), nor any, in a process that cannot.
  static bool ofThisNamespace(uint64_t word);

  static constexpr uint64_t kPidMask = (uint64_t{1} << 22) - 1;
};

// How long one value of a word in the store (a claim, a holder) has stayed, as one waiter sees
// it: from the first look at that value, on this process's monotonic clock. A waiter keeps one
// for the word it waits on and looks now and then; a process of another pid namespace cannot be
// judged ended from here, so what it leaves in a word is judged by how long it stays.
class LM_LIB_EXPORT WordStay {
 public:
  // Looks at the word's value (with `tag`, what else tells one stay of a value from the next):
  // true once that same value and tag have stayed `boundNs` since this watcher first saw them
  // (a value seen for the first time starts the count again).
  bool over(uint64_t value, int64_t boundNs, uint64_t tag = 0);

 private:
  uint64_t value_ = 0;
  uint64_t tag_ = 0;
  int64_t since_ = 0;
};

}  // namespace latchd
