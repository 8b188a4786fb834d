// WaitEvent: an event count kept in the shared segment, on which a thread of any process that
// maps the segment sleeps in the kernel until another one signals it (a futex on shared memory).
//
// A waiter reads the count (current()) before it tests whatever it waits for, and then waits
// for the count to move on from the value it read: a signal given after the read can never be
// missed, and nothing is held while waiting, so a waiter that dies inside its wait blocks no
// signaller and leaves nothing to repair. signalAll() never blocks.
//
// The word holds the count above its lowest bit, which a waiter sets before it sleeps: a signal
// finding it clear makes no system call. A waiter looks at the word a little while before it
// sleeps, so a signal that comes soon reaches it without a wake-up in the kernel.
//
// The record is one 32-bit word with no pointer: it may sit at any address of any mapping,
// zero-filled being its initial state. Every wait is bounded by its deadline.
#pragma once

#include "latchd/lm_lib_export.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace latchd {

class LM_LIB_EXPORT WaitEvent {
 public:
  WaitEvent() = default;
  WaitEvent(const WaitEvent&) = delete;
  WaitEvent& operator=(const WaitEvent&) = delete;

  uint32_t current() const { return count_.load(std::memory_order_acquire) >> 1; }

  // Sleeps until the count differs from `seen` or `deadline` (steady clock) passes; true when
  // the count moved on, false on time-out. A deadline already past only looks once.
  bool waitUntil(uint32_t seen, std::chrono::steady_clock::time_point deadline) const;

  // Moves the count on and wakes every waiter, in every process; true when the kernel woke a
  // sleeper (a waiter still looking at the word sees the count move without one).
  bool signalAll();

 private:
  static constexpr int kSpins = 200;
  // Read and changed by the kernel too: its address is the futex. Bit 0: a waiter may sleep.
  mutable std::atomic<uint32_t> count_{0};
};

static_assert(sizeof(WaitEvent) == sizeof(uint32_t), "the event is one futex word");

}  // namespace latchd
