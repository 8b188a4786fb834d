// The witness of the query-reuse test, mapped from one file by the test and every worker: per
// slot, the worker's pid and how many holds of each lock type it has on each name, and in the
// header how many overlaps and failed unlocks the workers saw.
//
// A worker publishes a grant before it compares, and takes a hold out before it unlocks: of two
// workers holding conflicting types at once, the later to compare sees the other's hold. A slot
// whose process is gone (a killed worker, a zombie included, as the store sees it) is passed
// over: the store gives its holds to others once it finds it dead.
//
// A worker also publishes what it waits for while it waits (its request set, from before its
// lock call to after it), with the serial and the start of that wait: onCycle() reads from it
// which live workers wait for each other in a cycle.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace latchd {

namespace latchdtest {

struct ReuseWitness {
  static constexpr int kSlots = 16;
  static constexpr int kNames = 8;

  std::atomic<int64_t> overlaps;
  std::atomic<int64_t> badUnlocks;
  struct Slot {
    std::atomic<int32_t> pid;
    std::atomic<int32_t> held[kNames][4];
    // While it waits: per name (4 bits each, name 0 lowest) 0, or 1 + the type asked for.
    std::atomic<uint32_t> wanted;
    // Its waits so far (the current one's serial) and when the current one began
    // (CLOCK_MONOTONIC ns).
    std::atomic<uint64_t> waits;
    std::atomic<int64_t> waitingSinceNs;
  } slots[kSlots];

  // The lock-type conflicts of the store: bit u of kConflicts[t], a hold of type u excludes a
  // request of type t by another owner (CR, CW, PR, EX).
  static constexpr unsigned kConflicts[4] = {0x8u, 0xCu, 0xAu, 0xFu};

  void enter(int slot, pid_t pid) {
    clearSlot(slot);
    slots[slot].pid.store(pid);
  }
  void clearSlot(int slot) {
    slots[slot].wanted.store(0);
    for (auto& name : slots[slot].held)
      for (auto& count : name) count.store(0);
  }
  // `wanted` as in Slot: the request set the slot now waits for.
  void beginWait(int slot, uint32_t wanted) {
    slots[slot].waits.fetch_add(1);
    slots[slot].waitingSinceNs.store(monotonicNs());
    slots[slot].wanted.store(wanted);
  }
  void endWait(int slot) { slots[slot].wanted.store(0); }
  void publish(int slot, int name, int type, int delta) {
    slots[slot].held[name][type].fetch_add(delta);
  }
  void countBadUnlock() { badUnlocks.fetch_add(1); }

  // Counts an overlap for every other live slot holding a type that conflicts with one of the
  // slot's holds.
  void compare(int slot) {
    for (int other = 0; other < kSlots; ++other) {
      if (other == slot || slots[other].pid.load() == 0) continue;
      bool conflict = false;
      for (int name = 0; name < kNames && !conflict; ++name)
        for (int mine = 0; mine < 4 && !conflict; ++mine) {
          if (slots[slot].held[name][mine].load() <= 0) continue;
          for (int theirs = 0; theirs < 4 && !conflict; ++theirs)
            conflict = slots[other].held[name][theirs].load() > 0 &&
                       (kConflicts[mine] & (1u << theirs)) != 0;
        }
      if (conflict && running(slots[other].pid.load())) overlaps.fetch_add(1);
    }
  }

  // The live slots on a cycle of waits, each with the serial of its wait. A waiting slot W waits
  // for another live slot V when V holds a name W asks for in a type that conflicts with W's, or
  // asks for it in such a type in a wait that began before W's (a queue ahead of W, as far as
  // the witness can tell). A worker whose lock call ended is taken to wait until it says so:
  // a cycle that lasts, with the same waits, is one the store left in place.
  std::map<int, uint64_t> onCycle() const {
    bool live[kSlots] = {};
    uint32_t wanted[kSlots] = {};
    uint64_t serial[kSlots] = {};
    int64_t since[kSlots] = {};
    for (int s = 0; s < kSlots; ++s) {
      const int32_t pid = slots[s].pid.load();
      serial[s] = slots[s].waits.load();
      since[s] = slots[s].waitingSinceNs.load();
      wanted[s] = slots[s].wanted.load();
      live[s] = pid != 0 && running(pid);
    }
    auto asked = [](uint32_t set, int name) {
      return static_cast<int>((set >> (4 * name)) & 0xfu);
    };
    // reach[w] bit v: w waits for v, directly or through others.
    uint32_t reach[kSlots] = {};
    for (int w = 0; w < kSlots; ++w) {
      if (!live[w] || wanted[w] == 0) continue;
      for (int v = 0; v < kSlots; ++v) {
        if (v == w || !live[v]) continue;
        for (int name = 0; name < kNames; ++name) {
          const int mine = asked(wanted[w], name) - 1;
          if (mine < 0) continue;
          const int queued = asked(wanted[v], name) - 1;
          bool waits = queued >= 0 && since[v] < since[w] && (kConflicts[mine] & (1u << queued));
          for (int theirs = 0; theirs < 4 && !waits; ++theirs)
            waits = slots[v].held[name][theirs].load() > 0 && (kConflicts[mine] & (1u << theirs));
          if (waits) reach[w] |= 1u << v;
        }
      }
    }
    for (int k = 0; k < kSlots; ++k)
      for (int w = 0; w < kSlots; ++w)
        if (reach[w] & (1u << k)) reach[w] |= reach[k];
    std::map<int, uint64_t> cycle;
    for (int w = 0; w < kSlots; ++w)
      if (reach[w] & (1u << w)) cycle[w] = serial[w];
    return cycle;
  }

  static int64_t monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  // Whether the process runs (not gone, not a zombie).
  static bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' &&
           line[paren + 2] != 'X';
  }
};

// The witness of a file made by the test, mapped shared; none when it cannot be.
inline ReuseWitness* mapReuseWitness(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* map = ::mmap(nullptr, sizeof(ReuseWitness), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<ReuseWitness*>(map);
}

// The witness in a file of its own, made zeroed and mapped shared for the test's life; the
// workers map the same file by its path.
class ReuseWitnessFile {
 public:
  explicit ReuseWitnessFile(std::string path) : path_(std::move(path)) {
    std::ofstream(path_) << std::string(sizeof(ReuseWitness), '\0');
    map_ = mapReuseWitness(path_);
    if (map_ == nullptr) throw std::runtime_error("cannot map the witness " + path_);
  }
  ~ReuseWitnessFile() { ::munmap(map_, sizeof(ReuseWitness)); }
  ReuseWitnessFile(const ReuseWitnessFile&) = delete;
  ReuseWitnessFile& operator=(const ReuseWitnessFile&) = delete;

  const std::string& path() const { return path_; }
  ReuseWitness& operator*() const { return *map_; }

 private:
  std::string path_;
  ReuseWitness* map_ = nullptr;
};

}  // namespace latchdtest

}  // namespace latchd
