#include "registry/ArchiveMemberReader.h"

#include "platform/Mutex.h"
#include "utils/Crc32.h"
#include "utils/SignalFreeThread.h"
#include "xib/Util/Exception.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace Xib {
namespace Controller {

namespace {

// Read from the archive a block at a time; what libarchive asks for between seeks. The copy is
// written in the same blocks: writes of a megabyte into new page-cache pages cost about three
// times the processor time of the same bytes written in pieces of 64-256 KiB here.
const std::size_t kBlockSize = 128 << 10;

// The blocks read and not yet written to the copy, at most: the memory the copy's writes take
// (4 MiB), whatever the size of the archive. Fewer leave the reader waiting whenever the writer
// waits a while for a processor on a busy machine (8 blocks gained little under load).
const std::size_t kPoolBlocks = 32;

ssize_t preadAll(int from, char* into, std::int64_t size, std::int64_t at) {
  ssize_t got;
  do {
    got = ::pread(from, into, static_cast<std::size_t>(size), at);
  } while (got < 0 && errno == EINTR);
  return got;
}

// All `size` bytes at `at`, or -1 with errno set.
ssize_t writeAll(int to, const char* from, ssize_t size, std::int64_t at) {
  ssize_t done = 0;
  while (done < size) {
    const ssize_t step =
        ::pwrite(to, from + done, static_cast<std::size_t>(size - done), at + done);
    if (step < 0 && errno == EINTR) continue;
    if (step == 0) errno = EIO;
    if (step <= 0) return -1;
    done += step;
  }
  return done;
}

// The central directory is read whole by the reader only up to this size; past it libarchive
// alone checks the members.
const std::int64_t kDirectoryLimit = 64ll << 20;

// General-purpose flags of a local header: the member is encrypted.
const std::uint16_t kEncrypted = 1u << 0;
const std::uint16_t kStrongEncrypted = 1u << 6;

std::uint16_t le16(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t le32(const char* at) {
  return static_cast<std::uint32_t>(le16(at)) | static_cast<std::uint32_t>(le16(at + 2)) << 16;
}

std::uint64_t le64(const char* at) {
  return static_cast<std::uint64_t>(le32(at)) | static_cast<std::uint64_t>(le32(at + 4)) << 32;
}

bool startsWith(const std::string& bytes, std::size_t at, const char (&signature)[5]) {
  return at <= bytes.size() && bytes.size() - at >= 4 && std::memcmp(&bytes[at], signature, 4) == 0;
}

// libarchive's words for a member whose bytes do not give the checksum declared.
std::string badChecksum(std::uint32_t computed, std::uint32_t declared) {
  char text[64];
  std::snprintf(text, sizeof text, "ZIP bad CRC: 0x%lx should be 0x%lx",
                static_cast<unsigned long>(computed), static_cast<unsigned long>(declared));
  return text;
}

// The entry's name in UTF-8: the converted form when libarchive has one, else the bytes as
// stored (names without the archive's UTF-8 mark).
std::string entryName(struct archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_pathname(entry)) return raw;
  return std::string();
}

// libarchive gives names in the calling thread's locale: while it reads, this thread runs in a
// UTF-8 locale of its own (the process's locale is left alone), so names come out as UTF-8.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;
  ~Utf8Names() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

std::string limitText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// The one warning a header may carry: a name libarchive could not convert to the locale's
// character set (the name is then taken as stored). Any other warning refuses the archive.
bool isNameCharsetWarning(struct archive* handle) {
  const char* text = archive_error_string(handle);
  static const char kPrefix[] = "Pathname cannot be converted from ";
  return text != nullptr && std::strncmp(text, kPrefix, sizeof(kPrefix) - 1) == 0;
}

// The name an entry is laid out under: a directory's trailing "/" dropped.
std::string layoutName(std::string name, bool directory) {
  if (directory && !name.empty() && name.back() == '/') name.pop_back();
  return name;
}

}  // namespace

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
// it at its next block, read-back or wait. The
// thread runs with every signal blocked, so that no signal meant for the process (a time limit's
// timer, an interrupt) is ever handled on it; it ends with finish or with the writer, and what
// is still queued then is not written.
class ArchiveMemberReader::CopyWriter {
 public:
  // Starts the thread; raises when it cannot (std::system_error) or the pool cannot be had.
  explicit CopyWriter(int copy) : copy_(copy), pool_(new char[kPoolBlocks * kBlockSize]) {
    {
      korvel::MutexLock lock(mutex_);
      for (std::size_t i = 0; i < kPoolBlocks; ++i) free_.push_back(pool_.get() + i * kBlockSize);
    }
    thread_ = Util::startSignalFreeThread([this] { run(); });
  }
  CopyWriter(const CopyWriter&) = delete;
  CopyWriter& operator=(const CopyWriter&) = delete;
  ~CopyWriter() { stop(); }

  // A free block of kBlockSize bytes, held by the caller until it releases it. Null with
  // `failed` (errno the write's error) once a write failed; null without it where no block can
  // come free (the thread has ended, or every block is held): the caller then writes itself.
  char* take(bool& failed) {
    korvel::MutexLock lock(mutex_);
    if (free_.empty() && error_ == 0 && !stopping_) {
      hurry();
      readerWaits_ = true;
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

  // The caller is done with a block it took: it goes back to the pool, once written when it was
  // handed over.
  void release(char* block) {
    korvel::MutexLock lock(mutex_);
    const std::size_t i = index(block);
    held_[i] = false;
    if (!pending_[i]) free_.push_back(block);
  }

  // Hands over `size` bytes of a block taken, to be written at `at`; the caller still holds it.
  void write(char* block, std::size_t size, std::int64_t at) {
    korvel::MutexLock lock(mutex_);
    pending_[index(block)] = true;
    queue_.push_back(Job{block, size, at, ++handed_});
    if (writerSleeps_ && queue_.size() >= kWakeAt) wake();
  }

  // Copies into `into` the bytes of [from, to) that blocks handed over and not yet written
  // hold, and adds to `rest` the pieces of the range no such block holds (the copy holds those
  // written); false, with errno the write's error, once a write failed. A block handed over is
  // neither refilled nor freed before it is written, and the writer only reads it meanwhile:
  // the bytes are taken from it without waiting for the write.
  bool readBack(std::int64_t from, std::int64_t to, char* into,
                std::vector<std::pair<std::int64_t, std::int64_t>>& rest) {
    // The pieces found in blocks; jobs never overlap (each range is read once).
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    {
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
    std::sort(found.begin(), found.end());
    std::int64_t at = from;
    for (const auto& piece : found) {
      if (at < piece.first) rest.emplace_back(at, piece.first);
      at = piece.second;
    }
    if (at < to) rest.emplace_back(at, to);
    return true;
  }

  // The reader reads nothing more for a while (a pass ended): what waits is written now, not once
  // more blocks wait.
  void flush() {
    korvel::MutexLock lock(mutex_);
    if (!queue_.empty()) hurry();
  }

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
    return static_cast<std::size_t>(block - pool_.get()) / kBlockSize;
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
  bool drain() {
    korvel::MutexLock lock(mutex_);
    const std::uint64_t last = handed_;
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

  // Ends the thread once the block being written is; the blocks still queued are dropped.
  void stop() {
    if (!thread_.joinable()) return;
    {
      korvel::MutexLock lock(mutex_);
      stopping_ = true;
      work_.notify_one();
    }
    thread_.join();
  }

  void run() {
    korvel::MutexLock lock(mutex_);
    while (true) {
      if (queue_.empty()) {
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
      if (readerWaits_ &&
          (error_ != 0 ||
           (awaited_ != 0 ? written_ >= awaited_ : free_.size() >= kWakeAt || queue_.empty()))) {
        room_.notify_one();
      }
    }
  }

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

// The archive file as libarchive reads it: positioned reads on one descriptor, counted
// against the budget, seekable so that the ZIP reader works from the central directory. With a
// copy, every range is read from the archive once and written to the copy as it is read (by the
// writer, from the block it was read into, where there is one); a range read again comes from
// what the copy is given (the writer's block while it waits to be written, else the copy), so
// what is parsed is what is kept.
struct ArchiveMemberReader::Source {
  ArchiveMemberReader& reader;
  int fd = -1;
  bool ownsFd = false;
  std::int64_t offset = 0;
  bool overBudget = false;
  // A write to the copy failed: the import fails with the copy's message, not the archive's.
  bool copyFailed = false;
  std::vector<char> buffer = std::vector<char>(kBlockSize);
  // The bytes the last fill gave: the buffer, or the block of the writer's pool they were read
  // into (held until the next fill, so that libarchive parses them there meanwhile).
  const char* block = buffer.data();
  char* held = nullptr;
  // The range of the archive the block holds since the last read callback.
  std::int64_t windowStart = 0;
  std::int64_t windowSize = 0;

  explicit Source(ArchiveMemberReader& owner) : reader(owner) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    release();
    if (ownsFd) ::close(fd);
  }

  // Lets the writer have the block of the last fill back.
  void release() {
    if (held != nullptr) reader.writer_->release(held);
    held = nullptr;
    block = buffer.data();
  }

  // [at, at + size) of what the copy holds: from the writer's blocks where they still wait to be
  // written, else from the copy; false once a write failed or the copy cannot be read.
  bool fromCopy(std::int64_t at, std::int64_t size, char* into) {
    std::vector<std::pair<std::int64_t, std::int64_t>> rest;
    if (!reader.writer_) {
      rest.emplace_back(at, at + size);
    } else if (!reader.writer_->readBack(at, at + size, into, rest)) {
      copyFailed = true;
      return false;
    }
    for (const auto& piece : rest) {
      const std::int64_t length = piece.second - piece.first;
      const ssize_t got = preadAll(reader.copy_, into + (piece.first - at), length, piece.first);
      if (got != length) {
        if (got >= 0) errno = EIO;
        return false;
      }
    }
    return true;
  }

  // Counts `bytes` more; false once the budget is passed.
  bool charge(std::uint64_t bytes) {
    reader.spent_ += bytes;
    if (reader.limits_.readBudget != 0 && reader.spent_ > reader.limits_.readBudget) {
      overBudget = true;
    }
    return !overBudget;
  }

  // Up to a block's bytes at `at`, into `block`. Bytes new to the copy come from the archive and
  // go to the copy (through the writer, which writes them from the block they were read into);
  // bytes the copy is given already come from what it is given (fromCopy).
  ssize_t fill(std::int64_t at) {
    release();
    const std::int64_t end = reader.size_;
    if (at >= end) return 0;
    std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), end - at);
    if (reader.copy_ < 0) return preadAll(fd, buffer.data(), size, at);
    auto& covered = reader.covered_;
    auto next = covered.upper_bound(at);
    if (next != covered.begin()) {
      const auto previous = std::prev(next);
      if (at < previous->second) {
        size = std::min(size, previous->second - at);
        return fromCopy(at, size, buffer.data()) ? size : -1;
      }
    }
    if (next != covered.end()) size = std::min(size, next->first - at);
    char* into = buffer.data();
    if (reader.writer_) {
      bool failed = false;
      held = reader.writer_->take(failed);
      if (failed) {
        copyFailed = true;
        return -1;
      }
      if (held != nullptr) into = held;
    }
    const ssize_t got = preadAll(fd, into, size, at);
    if (got <= 0) return got;
    if (held != nullptr) {
      reader.writer_->write(held, static_cast<std::size_t>(got), at);
    } else if (writeAll(reader.copy_, into, got, at) != got) {
      copyFailed = true;
      return -1;
    }
    reader.cover(at, at + got);
    block = into;
    return got;
  }

  // [at, at + size) of the archive, read as the passes read it (into the copy, from it once
  // there) and counted against the budget; false when it cannot be read whole. Only before a
  // handle reads through this source: the buffer is reused.
  bool readRange(std::int64_t at, std::int64_t size, std::string& into) {
    into.clear();
    windowSize = 0;
    if (at < 0 || size < 0 || at > reader.size_ || size > reader.size_ - at) return false;
    into.reserve(static_cast<std::size_t>(size));
    while (size > 0) {
      const ssize_t got = fill(at);
      if (got <= 0 || !charge(static_cast<std::uint64_t>(got))) return false;
      const std::int64_t take = std::min<std::int64_t>(got, size);
      into.append(block, static_cast<std::size_t>(take));
      at += take;
      size -= take;
    }
    return true;
  }

  // [at, at + size) of what a pass has read already: from the block where it still holds them,
  // else from what the copy is given (the archive without one). Not counted: the bytes
  // were, when read.
  bool peek(std::int64_t at, std::int64_t size, char* into) {
    if (at >= windowStart && at - windowStart <= windowSize &&
        size <= windowSize - (at - windowStart)) {
      std::memcpy(into, block + (at - windowStart), static_cast<std::size_t>(size));
      return true;
    }
    if (size == 0) return true;
    int from = fd;
    if (reader.copy_ >= 0) {
      const auto next = reader.covered_.upper_bound(at);
      if (next == reader.covered_.begin() || std::prev(next)->second - at < size) return false;
      return fromCopy(at, size, into);
    }
    return preadAll(from, into, size, at) == size;
  }

  static la_ssize_t read(struct archive* handle, void* data, const void** block) {
    Source& source = *static_cast<Source*>(data);
    const ssize_t got = source.fill(source.offset);
    if (got < 0) {
      archive_set_error(handle, errno != 0 ? errno : EIO,
                        source.copyFailed ? "Copy error" : "Read error");
      return ARCHIVE_FATAL;
    }
    if (!source.charge(static_cast<std::uint64_t>(got))) {
      archive_set_error(handle, EFBIG, "Read budget exhausted");
      return ARCHIVE_FATAL;
    }
    source.windowStart = source.offset;
    source.windowSize = got;
    source.offset += got;
    *block = source.block;
    return got;
  }

  static la_int64_t skip(struct archive*, void* data, la_int64_t request) {
    Source& source = *static_cast<Source*>(data);
    const la_int64_t step =
        std::max<la_int64_t>(0, std::min(request, source.reader.size_ - source.offset));
    source.offset += step;
    return step;
  }

  static la_int64_t seek(struct archive*, void* data, la_int64_t offset, int whence) {
    Source& source = *static_cast<Source*>(data);
    const la_int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? source.offset
                                                 : source.reader.size_;
    if (offset < -base) return ARCHIVE_FATAL;
    source.offset = base + offset;
    return source.offset;
  }
};

// The central directory as libarchive's seekable ZIP reader reads it, read again from the same
// bytes: the end record (the last one in the archive's final 16 KiB, or the ZIP64 one its
// locator names), the records from the first signature at or after the offset it gives (the
// distance between them the shift of an archive with data before it), and each record's checksum,
// uncompressed size, name and local header. libarchive hands out one entry per local header
// offset, in the order of the offsets; an entry is matched to the record of its offset only
// when a single record has that offset, the local header there ends where libarchive's entry
// starts and carries the record's name, and libarchive's name and size are the record's. Any
// field out of bounds or malformed leaves the directory unread, and every member to libarchive.
struct ArchiveMemberReader::Directory {
  struct Record {
    std::int64_t localHeader = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string name;
  };
  // The entries in libarchive's order: the local header offset and its one record (-1 when
  // several records have that offset).
  struct Slot {
    std::int64_t localHeader = 0;
    std::ptrdiff_t record = -1;
  };
  std::vector<Record> records;
  std::vector<Slot> slots;

  enum class Match { Ours, Inconsistent, Unknown };

  // Reads the directory of the `size` bytes of archive through `source`; false (and nothing
  // kept) when it cannot, or when it holds more than `maxRecords` records.
  bool read(Source& source, std::int64_t size, std::uint64_t maxRecords) {
    records.clear();
    slots.clear();
    const std::int64_t cd = directoryOffset(source, size);
    if (cd < 0 || cd >= size || size - cd > kDirectoryLimit) return false;
    std::string bytes;
    if (!source.readRange(cd, size - cd, bytes)) return false;
    std::size_t start = std::string::npos;
    for (const char* signature : {"PK\x01\x02", "PK\x05\x06", "PK\x06\x06"}) {
      start = std::min(start, bytes.find(signature, 0, 4));
    }
    if (start == std::string::npos) return false;
    const auto shift = static_cast<std::int64_t>(start);
    for (std::size_t at = start;;) {
      if (startsWith(bytes, at, "PK\x06\x06") || startsWith(bytes, at, "PK\x05\x06")) break;
      if (!startsWith(bytes, at, "PK\x01\x02") || bytes.size() - at < 46) return false;
      const char* p = &bytes[at];
      Record record;
      record.crc = le32(p + 16);
      std::uint64_t compressed = le32(p + 20);
      record.size = le32(p + 24);
      const std::size_t nameLength = le16(p + 28);
      const std::size_t extraLength = le16(p + 30);
      const std::size_t commentLength = le16(p + 32);
      if (bytes.size() - at - 46 < nameLength + extraLength + commentLength) return false;
      record.localHeader = static_cast<std::int64_t>(le32(p + 42)) + shift;
      record.name.assign(p + 46, nameLength);
      if (!readZip64(p + 46 + nameLength, extraLength, record, compressed)) return false;
      records.push_back(std::move(record));
      if (records.size() > maxRecords) return false;
      at += 46 + nameLength + extraLength + commentLength;
    }
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return records[a].localHeader < records[b].localHeader;
    });
    for (const std::size_t i : order) {
      if (!slots.empty() && slots.back().localHeader == records[i].localHeader) {
        slots.back().record = -1;
      } else {
        slots.push_back({records[i].localHeader, static_cast<std::ptrdiff_t>(i)});
      }
    }
    return true;
  }

  // Whether libarchive's entry `ordinal` (of name `name`, its data at `position`) is the one of
  // a record known for certain; with Ours, `declared` is the checksum its bytes must give.
  // Inconsistent: the local header declares another checksum than the record, which libarchive
  // would have refused the entry for.
  Match match(std::uint64_t ordinal, const std::string& name, struct archive_entry* entry,
              std::int64_t position, Source& source, std::uint32_t& declared) const {
    if (ordinal >= slots.size() || slots[ordinal].record < 0) return Match::Unknown;
    const Record& record = records[static_cast<std::size_t>(slots[ordinal].record)];
    const std::int64_t at = record.localHeader;
    char header[30];
    if (!source.peek(at, sizeof header, header) || std::memcmp(header, "PK\x03\x04", 4) != 0) {
      return Match::Unknown;
    }
    const std::uint16_t flags = le16(header + 6);
    const std::uint32_t localCrc = le32(header + 14);
    const std::size_t nameLength = le16(header + 26);
    const std::size_t extraLength = le16(header + 28);
    if ((flags & (kEncrypted | kStrongEncrypted)) != 0 ||
        at + 30 + static_cast<std::int64_t>(nameLength + extraLength) != position ||
        name != record.name || nameLength != record.name.size()) {
      return Match::Unknown;
    }
    std::string localName(nameLength, '\0');
    if (!source.peek(at + 30, static_cast<std::int64_t>(nameLength), &localName[0]) ||
        localName != record.name) {
      return Match::Unknown;
    }
    if (archive_entry_filetype(entry) == AE_IFREG &&
        (!archive_entry_size_is_set(entry) ||
         static_cast<std::uint64_t>(archive_entry_size(entry)) != record.size)) {
      return Match::Unknown;
    }
    if (localCrc != 0 && localCrc != record.crc) return Match::Inconsistent;
    declared = record.crc;
    return Match::Ours;
  }

 private:
  // The offset the end record gives the central directory, -1 when there is none.
  static std::int64_t directoryOffset(Source& source, std::int64_t size) {
    const std::int64_t tail = std::min<std::int64_t>(16 << 10, size);
    std::string end;
    if (tail < 22 || !source.readRange(size - tail, tail, end)) return -1;
    std::int64_t i = tail - 22;
    while (i > 0 && !startsWith(end, static_cast<std::size_t>(i), "PK\x05\x06")) --i;
    if (i <= 0) return -1;
    const char* e = &end[static_cast<std::size_t>(i)];
    std::int64_t offset = -1;
    if (le16(e + 4) == 0 && le16(e + 6) == 0 && le16(e + 10) == le16(e + 8) &&
        static_cast<std::int64_t>(le32(e + 16)) + le32(e + 12) <= size - tail + i) {
      offset = le32(e + 16);
    }
    if (i < 20 || !startsWith(end, static_cast<std::size_t>(i - 20), "PK\x06\x07")) return offset;
    const char* locator = e - 20;
    const std::uint64_t at = le64(locator + 8);
    if (le32(locator + 4) != 0 || le32(locator + 16) != 1 || at > INT64_MAX) return offset;
    std::string record;
    if (!source.readRange(static_cast<std::int64_t>(at), 56, record)) return offset;
    const std::uint64_t length = le64(&record[4]);
    if (length < 44 || length > 16384 - 12 ||
        !source.readRange(static_cast<std::int64_t>(at), static_cast<std::int64_t>(length + 12),
                          record)) {
      return offset;
    }
    if (le32(&record[16]) != 0 || le32(&record[20]) != 0 ||
        le64(&record[24]) != le64(&record[32]) || le64(&record[48]) > INT64_MAX) {
      return offset;
    }
    return static_cast<std::int64_t>(le64(&record[48]));
  }

  // The ZIP64 values of a record's extra field, each present where its 32-bit field is all ones,
  // in the order the format gives them; false when the field is malformed.
  static bool readZip64(const char* extra, std::size_t length, Record& record,
                        std::uint64_t& compressed) {
    if (length == 0) return true;
    if (length < 4) return false;
    std::size_t at = 0;
    while (at <= length - 4) {
      const std::uint16_t id = le16(extra + at);
      std::size_t left = le16(extra + at + 2);
      at += 4;
      if (left > length - at) return false;
      if (id == 0x0001) {
        auto take = [&](auto& value) {
          if (left < 8 || le64(extra + at) > INT64_MAX) return false;
          value = static_cast<std::remove_reference_t<decltype(value)>>(le64(extra + at));
          at += 8;
          left -= 8;
          return true;
        };
        if (record.size == 0xffffffffu && !take(record.size)) return false;
        if (compressed == 0xffffffffu && !take(compressed)) return false;
        if (record.localHeader == 0xffffffffll && !take(record.localHeader)) return false;
      }
      at += left;
    }
    return at == length;
  }
};

// The member read again by libarchive with its own checks: a handle of its own, without the
// option, walked to the same entry as the pass.
struct ArchiveMemberReader::Checker {
  explicit Checker(ArchiveMemberReader& reader) : source(reader) {}
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;
  ~Checker() {
    if (handle != nullptr) archive_read_free(handle);
  }
  Source source;
  struct archive* handle = nullptr;
  std::uint64_t entries = 0;  // headers read
};

bool isSafeMemberName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('/', start);
    const std::string component = name.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

ArchiveMemberReader::ArchiveMemberReader(const std::string& archivePath,
                                         const ArchiveLimits& limits, const std::string& shownPath)
    : path_(archivePath), shown_(shownPath.empty() ? archivePath : shownPath), limits_(limits) {}

ArchiveMemberReader::ArchiveMemberReader(int archive, const std::string& copyPath,
                                         const ArchiveLimits& limits, const std::string& shownPath)
    : shown_(shownPath), limits_(limits), input_(archive) {
  struct stat status {};
  if (::fstat(input_, &status) != 0 || !S_ISREG(status.st_mode)) {
    XIB_THROW("Failed to open archive " + shown_ + " for reading.");
  }
  size_ = status.st_size;
  copy_ = ::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (copy_ < 0) XIB_THROW("Failed to copy archive " + shown_ + " to " + copyPath + ".");
  copyPath_ = copyPath;
  // Where the file system shares blocks between files, the copy is made whole at once, a
  // snapshot of the archive that every pass then reads; elsewhere (ext4, another file system)
  // it is written while the archive is read.
  struct stat cloned {};
  if (::ioctl(copy_, FICLONE, input_) == 0 && ::fstat(copy_, &cloned) == 0) {
    size_ = cloned.st_size;
    if (size_ > 0) covered_[0] = size_;
    return;
  }
  // Where no thread can be started (or its pool had), the blocks are written as they are read.
  try {
    if (size_ > 0) writer_.reset(new CopyWriter(copy_));
  } catch (const std::exception&) {
  }
}

ArchiveMemberReader::~ArchiveMemberReader() {
  close();
  writer_.reset();
  if (copy_ >= 0) ::close(copy_);
}

bool ArchiveMemberReader::finishWriter() { return !writer_ || writer_->finish(); }

void ArchiveMemberReader::close() {
  if (handle_ != nullptr) archive_read_free(handle_);
  handle_ = nullptr;
}

void ArchiveMemberReader::cover(std::int64_t from, std::int64_t to) {
  auto at = covered_.emplace(from, to).first;
  if (at != covered_.begin()) {
    const auto previous = std::prev(at);
    if (previous->second == from) {
      previous->second = to;
      covered_.erase(at);
      at = previous;
    }
  }
  const auto next = std::next(at);
  if (next != covered_.end() && next->first == at->second) {
    at->second = next->second;
    covered_.erase(next);
  }
}

void ArchiveMemberReader::finishCopy() {
  if (copy_ < 0) return;
  // The ranges no pass read: bytes nobody parsed, copied as they are, in the kernel where it
  // can.
  std::vector<char> buffer;
  std::int64_t at = 0;
  bool failed = false;
  auto gap = [&](std::int64_t from, std::int64_t to) {
    while (!failed && from < to) {
      loff_t in = from;
      loff_t out = from;
      ssize_t got =
          ::copy_file_range(input_, &in, copy_, &out, static_cast<std::size_t>(to - from), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        buffer.resize(kBlockSize);
        got = preadAll(input_, buffer.data(), std::min<std::int64_t>(to - from, kBlockSize), from);
        if (got <= 0 || writeAll(copy_, buffer.data(), got, from) != got) failed = true;
      }
      if (got > 0) from += got;
    }
  };
  for (const auto& range : covered_) {
    gap(at, range.first);
    at = range.second;
  }
  gap(at, size_);
  // The blocks the passes read, which the writer wrote meanwhile.
  if (!finishWriter()) failed = true;
  const int copy = copy_;
  copy_ = -1;
  if (::close(copy) != 0 || failed) copyFailure();
}

void ArchiveMemberReader::copyFailure() const {
  XIB_THROW("Failed to copy archive " + shown_ + " to " + copyPath_ + ".");
}

std::string ArchiveMemberReader::errorText() const {
  const char* text = handle_ != nullptr ? archive_error_string(handle_) : nullptr;
  return text != nullptr ? text : "";
}

void ArchiveMemberReader::refuse(const std::string& message, const Source& source) {
  close();
  // A write of the copy that failed fails the import, whatever the pass met after it; the
  // writer ends here.
  if (!finishWriter() || source.copyFailed) copyFailure();
  if (source.overBudget) {
    XIB_THROW("Archive " + shown_ + " needs more than " + limitText(limits_.readBudget) +
              " read and unpacked, the limit of a package import.");
  }
  XIB_THROW(message);
}

struct archive* ArchiveMemberReader::openHandle(Source& source, bool& crcByUs) {
  struct archive* handle = archive_read_new();
  if (handle == nullptr) return nullptr;
  // The ZIP reader alone, working from the central directory: a package archive needs no
  // outer filter, and some of libarchive's filters start external programs.
  if (archive_read_support_format_zip_seekable(handle) != ARCHIVE_OK) {
    archive_read_free(handle);
    return nullptr;
  }
  // libarchive's own checksum, zlib's, runs at a quarter of the speed of the reader's; where
  // the option is refused, libarchive checks every member as before, on a handle that never saw
  // it.
  if (crcByUs && archive_read_set_format_option(handle, "zip", "ignorecrc32", "1") != ARCHIVE_OK) {
    archive_read_free(handle);
    crcByUs = false;
    return openHandle(source, crcByUs);
  }
  if (archive_read_set_callback_data(handle, &source) != ARCHIVE_OK ||
      archive_read_set_read_callback(handle, &Source::read) != ARCHIVE_OK ||
      archive_read_set_skip_callback(handle, &Source::skip) != ARCHIVE_OK ||
      archive_read_set_seek_callback(handle, &Source::seek) != ARCHIVE_OK ||
      archive_read_open1(handle) != ARCHIVE_OK) {
    archive_read_free(handle);
    return nullptr;
  }
  return handle;
}

void ArchiveMemberReader::openArchive(Source& source, Directory& directory, bool& crcByUs) {
  close();
  const std::string failed = "Failed to open archive " + shown_ + " for reading.";
  if (input_ >= 0) {
    source.fd = input_;
  } else {
    source.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    source.ownsFd = source.fd >= 0;
    struct stat status {};
    if (source.fd < 0 || ::fstat(source.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      XIB_THROW(failed);
    }
    size_ = status.st_size;
  }
  crcByUs = directory.read(source, size_, limits_.entries);
  if (source.copyFailed || source.overBudget) refuse(failed, source);
  handle_ = openHandle(source, crcByUs);
  if (handle_ == nullptr) refuse(failed, source);
}

void ArchiveMemberReader::extract(const std::string& member, std::ostream& out,
                                  std::uint64_t maxBytes) {
  bool found = false;
  scan(
      [&](const std::string& name) -> std::uint64_t {
        return name == member ? std::max<std::uint64_t>(maxBytes, 1) : 0;
      },
      [&](const std::string&) -> std::ostream& {
        found = true;
        return out;
      });
  if (!found) XIB_THROW("Failed to find " + member + " in archive " + shown_ + ". ");
}

void ArchiveMemberReader::checkAgain(Checker& checker, Source& source, std::uint64_t ordinal) {
  if (checker.handle == nullptr) {
    checker.source.fd = source.fd;
    bool crcByUs = false;
    checker.handle = openHandle(checker.source, crcByUs);
    if (checker.handle == nullptr) {
      refuse("Failed to open archive " + shown_ + " for reading.", checker.source);
    }
  }
  while (checker.entries <= ordinal) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(checker.handle, &entry);
    const bool last = checker.entries++ == ordinal;
    if (status == ARCHIVE_OK) continue;
    // The entries before were checked by the pass: only this one's warnings count.
    if (status == ARCHIVE_WARN && (!last || isNameCharsetWarning(checker.handle))) continue;
    const char* why = archive_error_string(checker.handle);
    refuse("Failed to read archive " + shown_ + ". " + (why != nullptr ? why : ""), checker.source);
  }
}

void ArchiveMemberReader::scan(const Wanted& wanted, const Open& open, const Done& done) {
  const Utf8Names names;
  Source source(*this);
  // The handle goes before the source it reads, also when a callback raises; a pass left by an
  // exception ends the copy's writer, once it has written what it was given.
  struct CloseOnExit {
    ArchiveMemberReader& reader;
    const int exceptions = std::uncaught_exceptions();
    ~CloseOnExit() {
      reader.close();
      if (std::uncaught_exceptions() > exceptions) reader.finishWriter();
    }
  } closeOnExit{*this};
  Directory catalogue;
  bool crcByUs = true;
  openArchive(source, catalogue, crcByUs);
  // Opened at the first member whose record the reader cannot tell.
  std::unique_ptr<Checker> checker;
  std::uint64_t entries = 0;
  // What the entries declare and what was read: either past the limit refuses the archive.
  std::uint64_t declaredTotal = 0;
  std::uint64_t total = 0;
  // Names as laid out: files, directories given as entries, and the directories that
  // other names imply.
  std::set<std::string> files;
  std::set<std::string> directories;
  std::set<std::string> implied;
  while (true) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle_, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && !(status == ARCHIVE_WARN && isNameCharsetWarning(handle_))) {
      refuse("Failed to read archive " + shown_ + ". " + errorText(), source);
    }
    std::string stored = entryName(entry);
    // Where the member's bytes come from, and the checksum they must give when the reader
    // checks it (else libarchive does).
    struct archive* from = handle_;
    Source* fromSource = &source;
    bool checkHere = false;
    std::uint32_t declaredCrc = 0;
    if (crcByUs) {
      switch (catalogue.match(entries, stored, entry, archive_filter_bytes(handle_, 0), source,
                              declaredCrc)) {
        case Directory::Match::Ours:
          checkHere = true;
          break;
        case Directory::Match::Inconsistent:
          refuse("Failed to read archive " + shown_ + ". Inconsistent CRC32 values", source);
        case Directory::Match::Unknown:
          if (!checker) checker.reset(new Checker(*this));
          checkAgain(*checker, source, entries);
          from = checker->handle;
          fromSource = &checker->source;
          break;
      }
    }
    if (++entries > limits_.entries) {
      refuse(
          "Archive " + shown_ + " holds more than " + std::to_string(limits_.entries) + " entries.",
          source);
    }
    const auto type = archive_entry_filetype(entry);
    const bool directory = type == AE_IFDIR;
    const std::string name = layoutName(std::move(stored), directory);
    if (!isSafeMemberName(name)) {
      refuse("Archive " + shown_ + " holds a member whose name leaves the package: '" + name + "'.",
             source);
    }
    if (!directory && (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)) {
      refuse("Archive " + shown_ + " holds a member that is not a regular file: '" + name + "'.",
             source);
    }
    // Two members of one name would give readers of the copy another file than the one
    // laid out; a name both a file and a directory cannot be laid out at all.
    if (files.count(name) != 0 || directories.count(name) != 0) {
      refuse("Archive " + shown_ + " holds more than one member named '" + name + "'.", source);
    }
    bool clash = !directory && implied.count(name) != 0;
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      const std::string parent = name.substr(0, slash);
      clash = clash || files.count(parent) != 0;
      implied.insert(parent);
    }
    if (clash) {
      refuse("Archive " + shown_ + " holds '" + name + "' both as a file and as a directory.",
             source);
    }
    (directory ? directories : files).insert(name);
    if (directory) continue;
    if (archive_entry_size_is_set(entry)) {
      const auto declared = static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared > limits_.memberBytes) {
        refuse("Member " + name + " of archive " + shown_ + " is larger than " +
                   limitText(limits_.memberBytes) + ".",
               source);
      }
      declaredTotal += declared;
      if (declaredTotal > limits_.totalBytes) {
        refuse("Archive " + shown_ + " unpacks to more than " + limitText(limits_.totalBytes) + ".",
               source);
      }
    }
    const std::uint64_t cap = std::min(wanted(name), limits_.memberBytes);
    if (cap == 0) continue;
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > cap) {
      refuse("Member " + name + " of archive " + shown_ + " is larger than " + limitText(cap) + ".",
             source);
    }
    std::ostream& out = open(name);
    if (from != handle_) ++rereads_;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    while (true) {
      // The reader's own blocks, not copied: stored members straight from the read buffer.
      const void* block = nullptr;
      std::size_t got = 0;
      la_int64_t offset = 0;
      const int status = archive_read_data_block(from, &block, &got, &offset);
      if (status == ARCHIVE_EOF) {
        if (checkHere && crc != declaredCrc) {
          refuse("Failed to read content of " + name + " from " + shown_ + " archive. " +
                     badChecksum(crc, declaredCrc),
                 source);
        }
        break;
      }
      // Unlike a short read, a damaged member (a bad checksum included) is never taken as
      // complete.
      if (status != ARCHIVE_OK || offset != static_cast<la_int64_t>(size)) {
        const char* why = archive_error_string(from);
        refuse("Failed to read content of " + name + " from " + shown_ + " archive. " +
                   (why != nullptr ? why : ""),
               *fromSource);
      }
      if (checkHere) crc = Util::crc32(crc, block, got);
      size += got;
      if (size > cap) {
        refuse(
            "Member " + name + " of archive " + shown_ + " is larger than " + limitText(cap) + ".",
            source);
      }
      if (total + size > limits_.totalBytes) {
        refuse("Archive " + shown_ + " unpacks to more than " + limitText(limits_.totalBytes) + ".",
               source);
      }
      if (!fromSource->charge(got)) refuse("", *fromSource);
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(got));
    }
    total += size;
    if (!out) refuse("Failed to write member " + name + " of archive " + shown_ + ".", source);
    if (done) done(name);
  }
  close();
  // The copy's last blocks are written while the caller goes on (it finishes the copy later).
  if (writer_) writer_->flush();
}

}  // namespace Controller
}  // namespace Xib
