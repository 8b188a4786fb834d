// The witness of the query-reuse test, mapped from one file by the test and every worker: per
// slot, the worker's pid and how many holds of each lock type it has on each name, and in the
// header how many overlaps and failed unlocks the workers saw.
//
// A worker publishes a grant before it compares, and takes a hold out before it unlocks: of two
// workers holding conflicting types at once, the later to compare sees the other's hold. A slot
// whose process is gone (a killed worker, a zombie included, as the store sees it) is passed
// over: the store gives its holds to others once it finds it dead.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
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
  } slots[kSlots];

  // The lock-type conflicts of the store: bit u of kConflicts[t], a hold of type u excludes a
  // request of type t by another owner (CR, CW, PR, EX).
  static constexpr unsigned kConflicts[4] = {0x8u, 0xCu, 0xAu, 0xFu};

  void enter(int slot, pid_t pid) {
    clearSlot(slot);
    slots[slot].pid.store(pid);
  }
  void clearSlot(int slot) {
    for (auto& name : slots[slot].held)
      for (auto& count : name) count.store(0);
  }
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
