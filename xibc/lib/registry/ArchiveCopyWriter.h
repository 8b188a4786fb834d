// The archive reader's copy writer (ArchiveMemberReader::CopyWriter).
//
// The copy's writes, on a thread of their own. The reading thread reads each new range into a
// block of the pool, hands the block to the writer with its offset and reads on; the writer
// writes the blocks in the order given. A block goes back to the pool once it is written and the
// source that read it has let it go (libarchive parses from it until that source's next read),
// so a block one handle still parses is never filled by another. With no block free, the reader
// waits until a few are free again. A range read again never waits for the writer: its bytes
// come from the blocks handed over that still hold them (the writer only reads a block until it
// is written) and from the copy for the rest, written already. Each side is woken only when the
// other needs it: the writer once a few blocks wait (or the reader waits for it), the reader when
// what it waits for is done. Once a write failed nothing more is written, and the reader learns
// it at its next block, read-back or wait. The thread runs with every signal blocked, so that no
// signal meant for the process (a time limit's timer, an interrupt) is ever handled on it; it
// ends with finish or with the writer, and what is still queued then is not written.
#pragma once

#include "platform/Mutex.h"
#include "registry/ArchiveIo.h"
#include "registry/ArchiveMemberReader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Xib {
namespace Controller {

class ArchiveMemberReader::CopyWriter {
 public:
  // The blocks read and not yet written to the copy, at most: the memory the copy's writes take
  // (4 MiB), whatever the size of the archive. Fewer leave the reader waiting whenever the
  // writer waits a while for a processor on a busy machine (8 blocks gained little under load).
  static const std::size_t kPoolBlocks = 32;

  // Starts the thread; raises when it cannot (std::system_error) or the pool cannot be had.
  explicit CopyWriter(int copy);
  CopyWriter(const CopyWriter&) = delete;
  CopyWriter& operator=(const CopyWriter&) = delete;
  ~CopyWriter() { stop(); }

  // A free block of kBlockSize bytes, held by the caller until it releases it. Null with
  // `failed` (errno the write's error) once a write failed; null without it where no block can
  // come free (the thread has ended, or every block is held): the caller then writes itself.
  char* take(bool& failed);

  // The caller is done with a block it took: it goes back to the pool, once written when it was
  // handed over.
  void release(char* block);

  // Hands over `size` bytes of a block taken, to be written at `at`; the caller still holds it.
  void write(char* block, std::size_t size, std::int64_t at);

  // Copies into `into` the bytes of [from, to) that blocks handed over and not yet written
  // hold, and adds to `rest` the pieces of the range no such block holds (the copy holds those
  // written); false, with errno the write's error, once a write failed. A block handed over is
  // neither refilled nor freed before it is written, and the writer only reads it meanwhile:
  // the bytes are taken from it without waiting for the write.
  bool readBack(std::int64_t from, std::int64_t to, char* into,
                std::vector<std::pair<std::int64_t, std::int64_t>>& rest);

  // The reader reads nothing more for a while (a pass ended): what waits is written now, not
  // once more blocks wait.
  void flush();

  // Writes what was handed over and ends the thread; false when a write failed.
  bool finish() {
    const bool written = drain();
    stop();
    return written;
  }

 private:
  struct Job {
    char* block;
    std::size_t size;
    std::int64_t at;
    std::uint64_t sequence;  // 1 for the first block handed over, then on
  };

  // Blocks waiting that wake the writer; blocks free that wake a reader waiting for one. Each
  // wake costs both threads a system call or two: 8 wake the writer half as often as 4, and the
  // pool still holds three times as many for the reader to read on into meanwhile.
  static const std::size_t kWakeAt = 8;

  std::size_t index(const char* block) const {
    return static_cast<std::size_t>(block - pool_.get()) / archiveio::kBlockSize;
  }

  // The reader is about to wait: the writer writes whatever waits.
  void hurry() KORVEL_REQUIRES(mutex_) {
    hurry_ = true;
    if (writerSleeps_) wake();
  }

  // Wakes the sleeping writer, once: the blocks handed over until it runs wake it no more.
  void wake() KORVEL_REQUIRES(mutex_) {
    writerSleeps_ = false;
    work_.notify_one();
  }

  // Waits until every block handed over is written; false, with errno the write's error, once a
  // write failed.
  bool drain();
  // Ends the thread once the block being written is; the blocks still queued are dropped.
  void stop();
  void run();

  const int copy_;
  const std::unique_ptr<char[]> pool_;
  korvel::Mutex mutex_;
  std::condition_variable work_;  // blocks to write, or the end
  std::condition_variable room_;  // blocks written, or a write failed
  std::vector<char*> free_ KORVEL_GUARDED_BY(mutex_);
  std::deque<Job> queue_ KORVEL_GUARDED_BY(mutex_);
  // By block: handed over and not yet written; taken by a source that still parses from it.
  bool pending_[kPoolBlocks] KORVEL_GUARDED_BY(mutex_) = {};
  bool held_[kPoolBlocks] KORVEL_GUARDED_BY(mutex_) = {};
  Job current_ KORVEL_GUARDED_BY(mutex_) = {};  // the block being written, while busy_
  bool busy_ KORVEL_GUARDED_BY(mutex_) = false;
  std::uint64_t handed_ KORVEL_GUARDED_BY(mutex_) = 0;   // the last block's sequence
  std::uint64_t written_ KORVEL_GUARDED_BY(mutex_) = 0;  // the sequence the writer is done with
  bool writerSleeps_ KORVEL_GUARDED_BY(mutex_) = false;
  bool readerWaits_ KORVEL_GUARDED_BY(mutex_) = false;
  // The sequence the waiting reader needs written; 0 while it waits for free blocks.
  std::uint64_t awaited_ KORVEL_GUARDED_BY(mutex_) = 0;
  bool hurry_ KORVEL_GUARDED_BY(mutex_) = false;  // the reader waits for the writer
  bool stopping_ KORVEL_GUARDED_BY(mutex_) = false;
  int error_ KORVEL_GUARDED_BY(mutex_) = 0;  // the failed write's errno
  std::thread thread_;
};

}  // namespace Controller
}  // namespace Xib
