// Reads members out of a package archive (a ZIP file) with libarchive, under limits: an
// archive is refused when it holds too many entries, an entry that declares or yields more
// than the member limit, more than the total limit in all, or when reading it needs more
// bytes read and unpacked than its budget. Only the ZIP format is enabled, with the
// compression methods it reads itself: no outer filter, none that starts a program. Every
// pass reads the archive from its first entry; member names are compared byte for byte in
// UTF-8, whatever the process locale. Every member taken is checked against the CRC-32 its
// archive declares: by the reader itself where the member's central directory record is known
// for certain (the checksum computed a block at a time as the bytes are handed out), else by
// libarchive, reading that member again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

struct archive;
struct archive_entry;

namespace Xib {
namespace Controller {

struct ArchiveLimits {
  std::uint64_t memberBytes = 512ull << 20;
  std::uint64_t totalBytes = 1ull << 30;
  std::uint64_t entries = 65536;
  // Bytes read from the archive file and unpacked from its members, over every pass of one
  // reader; 0 for no budget.
  std::uint64_t readBudget = 0;
};

class ArchiveMemberReader {
 public:
  // Reads `archivePath`; messages name `shownPath` when it is given (the caller's name of an
  // archive that is read from a copy).
  explicit ArchiveMemberReader(const std::string& archivePath,
                               const ArchiveLimits& limits = ArchiveLimits(),
                               const std::string& shownPath = std::string());
  // Reads the open archive `archive` (the caller keeps it open until finishCopy) and makes
  // its copy at `copyPath` while it reads: each byte is read from the archive once, and what
  // the passes parse is what the copy holds (a reflink of the whole archive, made at once,
  // where the file system shares blocks). Elsewhere a thread of the reader's own, with every
  // signal blocked, writes the blocks read into the copy while the passes read on; it ends with
  // finishCopy, a refusal, a pass left by an exception or the reader. Messages name `shownPath`.
  ArchiveMemberReader(int archive, const std::string& copyPath, const ArchiveLimits& limits,
                      const std::string& shownPath);
  ArchiveMemberReader(const ArchiveMemberReader&) = delete;
  ArchiveMemberReader& operator=(const ArchiveMemberReader&) = delete;
  // Frees a handle still open.
  ~ArchiveMemberReader();

  // Writes the member's bytes to `out`, at most `maxBytes` of them (more raises), after the
  // checks of `scan` on every entry. Raises "Failed to open archive <A> for reading.",
  // "Failed to find <M> in archive <A>. <why>" and
  // "Failed to read content of <M> from <A> archive. <why>".
  void extract(const std::string& member, std::ostream& out, std::uint64_t maxBytes = UINT64_MAX);

  // The most bytes to take of a member, 0 to leave it.
  using Wanted = std::function<std::uint64_t(const std::string&)>;
  using Open = std::function<std::ostream&(const std::string&)>;
  using Done = std::function<void(const std::string&)>;

  // One pass over every entry: checks each entry's name and kind (a link, a device, an
  // absolute name or one with "..", empty components, "\" or a NUL is refused), that no name
  // occurs twice (as written, or once a directory's trailing "/" is dropped) and none is both
  // a file and a directory, the entry count, the sizes and the budget; hands each regular
  // member for which `wanted` answers more than 0 to `open`, which returns the stream to write
  // it to, and calls `done` once its bytes are written. `wanted` is asked as the entries come,
  // so it may answer from what an earlier member held. Raises for the first entry refused.
  void scan(const Wanted& wanted, const Open& open, const Done& done = Done());

  // Bytes read and unpacked so far, over every pass.
  std::uint64_t spent() const { return spent_; }
  // Members whose bytes were taken from a second reading by libarchive, with its own checksum
  // check, over every pass: those whose central directory record the reader could not tell.
  std::uint64_t TEST_rereadMembers() const { return rereads_; }

  // Completes the copy with the ranges no pass read, waits for the blocks read to be written
  // and closes it; raises when it cannot.
  void finishCopy();

  struct Source;
  class CopyWriter;

 private:
  struct Directory;
  struct Checker;
  struct Layout;
  struct Origin;

  // A handle reading `source`; with `crcByUs`, one that leaves the members' checksums to the
  // reader (false when libarchive cannot). Null when it cannot be opened.
  struct archive* openHandle(Source& source, bool& crcByUs);
  // Opens the archive for one pass, its directory read into `directory`; `crcByUs` tells
  // whether the pass's handle leaves the checksums of the members matched there to the reader.
  void openArchive(Source& source, Directory& directory, bool& crcByUs);
  // Walks `checker`'s handle (opened on `source`'s archive at the first call) to the pass's
  // entry `ordinal`, refusing the archive for that entry's header as the pass would have.
  void checkAgain(Checker& checker, Source& source, std::uint64_t ordinal);
  // The steps of a pass over one entry (scan). Where the bytes of the pass's entry `ordinal`
  // come from: the pass's handle, checked against the directory's record where it is known for
  // certain, else the checker's (opened on first need), which libarchive checks.
  Origin originOf(std::uint64_t ordinal, const std::string& stored, struct archive_entry* entry,
                  const Directory& catalogue, bool crcByUs, Source& source,
                  std::unique_ptr<Checker>& checker);
  // Refuses an entry whose name or kind cannot be laid out beside the names before it, else
  // notes its name.
  void checkLayout(Layout& layout, const std::string& name, struct archive_entry* entry,
                   bool directory, const Source& source);
  // Refuses a member whose declared size passes the member limit, or the total limit with the
  // sizes declared before it.
  void checkDeclaredSize(const std::string& name, struct archive_entry* entry,
                         std::uint64_t& declaredTotal, const Source& source);
  // Writes the member's bytes to `out` (at most `cap`, the total limit counting the `total`
  // bytes before it), checking its checksum where the reader does; returns its size.
  std::uint64_t copyMember(const std::string& name, const Origin& origin, std::uint64_t cap,
                           std::uint64_t total, std::ostream& out, const Source& source);
  void close();
  // Waits for the blocks handed to the writer to be written and ends its thread; false when a
  // write failed.
  bool finishWriter();
  // Notes that the copy holds [from, to).
  void cover(std::int64_t from, std::int64_t to);
  std::string errorText() const;
  [[noreturn]] void copyFailure() const;
  [[noreturn]] void refuse(const std::string& message, const Source& source);

  std::string path_;
  std::string shown_;
  ArchiveLimits limits_;
  struct archive* handle_ = nullptr;
  std::uint64_t spent_ = 0;
  std::uint64_t rereads_ = 0;
  std::int64_t size_ = 0;
  int input_ = -1;  // the caller's, when the reader copies
  int copy_ = -1;
  std::string copyPath_;
  // Ranges of the copy written or handed to the writer, start to end.
  std::map<std::int64_t, std::int64_t> covered_;
  // Writes the copy's blocks; null where the copy is a clone, or where no thread could be
  // started (the blocks are then written as they are read).
  std::unique_ptr<CopyWriter> writer_;
};

// Whether `name` is a relative path of non-empty components, none "." or "..", without "\"
// or NUL: a name that stays inside the directory it is joined to.
bool isSafeMemberName(const std::string& name);

}  // namespace Controller
}  // namespace Xib
