/*
 * Passes blocks between a free list, the reading thread and a writer thread, so that reading goes
 * on while the copy is written. The reader calls take, write and release; run writes the queued
 * jobs in order with the mutex let go. A block returns to the free list once its pending_ and
 * held_ marks are both clear, whichever of release and run clears the last one.
 */
#include "registry/ArchiveCopyWriter.h"

#include "utils/SignalFreeThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Xib {
namespace Controller {

using archiveio::kBlockSize;
using archiveio::writeAll;

ArchiveMemberReader::CopyWriter::CopyWriter(int copy)
    : copy_(copy), pool_(new char[kPoolBlocks * kBlockSize]) {
  {
    korvel::MutexLock lock(mutex_);
    for (std::size_t i = 0; i < kPoolBlocks; ++i) free_.push_back(pool_.get() + i * kBlockSize);
  }
  thread_ = Util::startSignalFreeThread([this] { run(); });
}

char* ArchiveMemberReader::CopyWriter::take(bool& failed) {
  korvel::MutexLock lock(mutex_);
  if (free_.empty() && error_ == 0 && !stopping_) {
    hurry();
    readerWaits_ = true;
    // Waiting for kWakeAt blocks rather than one spares a wake per block. The wait also ends once
    // the writer is idle with an empty queue: the blocks not free are then held by sources, and no
    // write would bring them back.
    while (error_ == 0 && free_.size() < kWakeAt && (busy_ || !queue_.empty())) {
      room_.wait(lock.native());
    }
    readerWaits_ = false;
  }
  failed = error_ != 0;
  if (failed) {
    errno = error_;
    return nullptr;
  }
  if (free_.empty() || stopping_) return nullptr;
  char* const block = free_.back();
  free_.pop_back();
  held_[index(block)] = true;
  return block;
}

void ArchiveMemberReader::CopyWriter::release(char* block) {
  korvel::MutexLock lock(mutex_);
  const std::size_t i = index(block);
  held_[i] = false;
  if (!pending_[i]) free_.push_back(block);
}

void ArchiveMemberReader::CopyWriter::write(char* block, std::size_t size, std::int64_t at) {
  korvel::MutexLock lock(mutex_);
  pending_[index(block)] = true;
  queue_.push_back(Job{block, size, at, ++handed_});
  if (writerSleeps_ && queue_.size() >= kWakeAt) wake();
}

bool ArchiveMemberReader::CopyWriter::readBack(
    std::int64_t from, std::int64_t to, char* into,
    std::vector<std::pair<std::int64_t, std::int64_t>>& rest) {
  // The pieces found in blocks; jobs never overlap (each range is read once).
  std::vector<std::pair<std::int64_t, std::int64_t>> found;
  {
    // The lock is kept while copying: otherwise a block could be written, returned to the pool and
    // refilled under the memcpy.
    korvel::MutexLock lock(mutex_);
    if (error_ != 0) {
      errno = error_;
      return false;
    }
    auto take = [&](const Job& job) {
      const std::int64_t start = std::max(from, job.at);
      const std::int64_t end = std::min(to, job.at + static_cast<std::int64_t>(job.size));
      if (start >= end) return;
      std::memcpy(into + (start - from), job.block + (start - job.at),
                  static_cast<std::size_t>(end - start));
      found.emplace_back(start, end);
    };
    if (busy_) take(current_);
    for (const Job& job : queue_) take(job);
  }
  // Jobs come in the order handed over, not by offset. For [100, 400) with pieces [100, 200) and
  // [300, 400), rest gets [200, 300).
  std::sort(found.begin(), found.end());
  std::int64_t at = from;
  for (const auto& piece : found) {
    if (at < piece.first) rest.emplace_back(at, piece.first);
    at = piece.second;
  }
  if (at < to) rest.emplace_back(at, to);
  return true;
}

void ArchiveMemberReader::CopyWriter::flush() {
  korvel::MutexLock lock(mutex_);
  if (!queue_.empty()) hurry();
}

bool ArchiveMemberReader::CopyWriter::drain() {
  korvel::MutexLock lock(mutex_);
  const std::uint64_t last = handed_;
  // Once stopped, no thread is left to signal room_, so there is no wait; blocks left unwritten
  // then give EIO below.
  if (last > written_ && error_ == 0 && !stopping_) {
    hurry();
    readerWaits_ = true;
    awaited_ = last;
    while (error_ == 0 && written_ < last) room_.wait(lock.native());
    readerWaits_ = false;
    awaited_ = 0;
  }
  if (error_ != 0 || last > written_) {
    errno = error_ != 0 ? error_ : EIO;
    return false;
  }
  return true;
}

void ArchiveMemberReader::CopyWriter::stop() {
  if (!thread_.joinable()) return;
  {
    korvel::MutexLock lock(mutex_);
    stopping_ = true;
    work_.notify_one();
  }
  thread_.join();
}

void ArchiveMemberReader::CopyWriter::run() {
  korvel::MutexLock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      // A hurry lasts until the queue has run empty; after that the writer sleeps until kWakeAt
      // blocks wait again.
      hurry_ = false;
      while (!stopping_ && (queue_.empty() || (queue_.size() < kWakeAt && !hurry_))) {
        writerSleeps_ = true;
        work_.wait(lock.native());
      }
      writerSleeps_ = false;
    }
    if (stopping_) return;
    const Job job = queue_.front();
    queue_.pop_front();
    current_ = job;
    // After a failure jobs are still taken off and counted as done, unwritten, so that their
    // blocks can return to the pool.
    if (error_ == 0) {
      busy_ = true;
      lock.native().unlock();
      const auto size = static_cast<ssize_t>(job.size);
      const int error =
          writeAll(copy_, job.block, size, job.at) == size ? 0 : (errno != 0 ? errno : EIO);
      lock.native().lock();
      busy_ = false;
      error_ = error;
    }
    written_ = job.sequence;
    const std::size_t i = index(job.block);
    pending_[i] = false;
    if (!held_[i]) free_.push_back(job.block);
    // Tests what the reader waits for, so that it is not woken only to sleep again: drain needs a
    // sequence, take needs free blocks or an idle writer.
    if (readerWaits_ &&
        (error_ != 0 ||
         (awaited_ != 0 ? written_ >= awaited_ : free_.size() >= kWakeAt || queue_.empty()))) {
      room_.notify_one();
    }
  }
}

}  // namespace Controller
}  // namespace Xib
