#include "authorizer/ProcessLiveness.h"

#include "korvel/ipc/Fork.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace latchd {

namespace {

constexpr uint64_t kNamespaceMask = (uint64_t{1} << 26) - 1;

uint64_t namespaceFold(uint64_t pidNamespace) {
  return (pidNamespace ^ (pidNamespace >> 26) ^ (pidNamespace >> 52)) & kNamespaceMask;
}

uint64_t startFold(uint64_t start) {
  if (start == 0) return 0;
  const uint64_t folded = (start ^ (start >> 16) ^ (start >> 32) ^ (start >> 48)) & 0xffffu;
  // A known start folds to something other than "not known".
  return folded == 0 ? 1 : folded;
}

// Values kept per process: a forked child (which may be of another pid namespace) makes its
// own. Told by the fork generation, a read of memory, not by getpid(), a system call.
struct PerProcess {
  std::atomic<uint64_t> generation{~uint64_t{0}};
  std::atomic<uint64_t> value{0};
  template <class Make>
  uint64_t get(Make make) {
    const uint64_t now = korvel::ipc::forkGeneration();
    // The value is stored before the generation that vouches for it.
    if (generation.load(std::memory_order_acquire) == now)
      return value.load(std::memory_order_relaxed);
    const uint64_t made = make();
    value.store(made, std::memory_order_relaxed);
    generation.store(now, std::memory_order_release);
    return made;
  }
};

PerProcess ownTag;
PerProcess ownWord;
PerProcess ownNamespace;

}  // namespace

int32_t pidFromClientId(const std::string& clientId) {
  std::istringstream in(clientId.substr(0, clientId.find('_')));
  int32_t pid = 0;
  in >> pid;
  return pid;
}

uint32_t ownPidNamespaceTag() {
  return static_cast<uint32_t>(ownTag.get([] {
    const uint64_t pidNamespace = korvel::ipc::ownPidNamespace();
    return pidNamespace == korvel::ipc::kUnknownPidNamespace ? kUnknownPidNamespaceTag
                                                             : pidNamespace & 0xffffffffu;
  }));
}

std::string makeClientId(uint64_t serial) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08" PRIX32 "%08" PRIX32, ownPidNamespaceTag(),
                static_cast<uint32_t>(serial));
  return std::to_string(::getpid()) + "_" + digits;
}

bool clientOfThisNamespace(const std::string& clientId) {
  const uint32_t own = ownPidNamespaceTag();
  // A process that cannot read its own namespace knows of no client that it is of its own.
  if (own == kUnknownPidNamespaceTag) return false;
  const std::size_t mark = clientId.find('_');
  if (mark == std::string::npos || clientId.size() != mark + 17) return true;
  uint32_t tag = 0;
  for (std::size_t at = mark + 1; at < mark + 9; ++at) {
    const char c = clientId[at];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return true;
    }
    tag = tag << 4 | digit;
  }
  // Ids made before ids carried a namespace hold 0 there.
  return tag == 0 || tag == own;
}

bool clientProcessAlive(const std::string& clientId) {
  return !clientOfThisNamespace(clientId) || korvel::ipc::isProcessAlive(pidFromClientId(clientId));
}

uint64_t ProcessWord::make(uint32_t pid, uint64_t startTime, uint64_t pidNamespace) {
  return startFold(startTime) << 48 | namespaceFold(pidNamespace) << 22 | (pid & kPidMask);
}

uint64_t ProcessWord::own() {
  return ownWord.get([] {
    return make(static_cast<uint32_t>(::getpid()), korvel::ipc::ownProcessStartTime(),
                korvel::ipc::ownPidNamespace());
  });
}

bool ProcessWord::ofThisNamespace(uint64_t word) {
  const uint64_t own = ownNamespace.get([] { return korvel::ipc::ownPidNamespace(); });
  // A process that cannot read its own namespace judges nobody; one that could not read its
  // own folds to 0 and is judged by nobody (a known namespace that folds to 0 by chance judges
  // nobody either: only the staleness bounds take back what its processes leave).
  if (own == korvel::ipc::kUnknownPidNamespace) return false;
  const uint64_t here = namespaceFold(own);
  return here != 0 && ((word >> 22) & kNamespaceMask) == here;
}

bool ProcessWord::ended(uint64_t word) {
  if (!ofThisNamespace(word)) return false;
  const int32_t id = pid(word);
  if (!korvel::ipc::isProcessAlive(id)) return true;
  const uint64_t started = word >> 48;
  if (started == 0) return false;
  const uint64_t now = korvel::ipc::processStartTime(id);
  return now != 0 && startFold(now) != started;
}

bool WordStay::over(uint64_t value, int64_t boundNs, uint64_t tag) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t at = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  if (value != value_ || tag != tag_ || since_ == 0) {
    value_ = value;
    tag_ = tag;
    since_ = at;
    return false;
  }
  return at - since_ >= boundNs;
}

}  // namespace latchd
