// File and system utilities: existence and attributes, deletion that tolerates protected files
// (with an optional detour through a per-volume recycler folder), the temporary folder, module
// versions, well-known folders, a malloc-based byte buffer.
//
// Attributes are the Win32 bits computed from lstat: DIRECTORY for a folder (also for a link
// to one), REPARSE_POINT for a symbolic link, READONLY when no write bit is set, HIDDEN for a
// name that starts with ".", ARCHIVE for a regular file, NORMAL when nothing else applies.
// setFileAttributes changes only READONLY (clearing every write bit, or giving the owner write
// access back); it never touches the target of a symbolic link.
//
// Folders that everyone may write (the temporary folder, the recycler) are created with the
// sticky bit (mode 01777 set explicitly, whatever the umask), so that one account cannot
// delete or replace another's files in them.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace winutil {

constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1u;
constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2u;
constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4u;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20u;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400u;
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The folder numbers getWellKnownPath knows (others raise).
constexpr int CSIDL_PROFILE = 0x28;
constexpr int CSIDL_APPDATA = 0x1a;
constexpr int CSIDL_LOCAL_APPDATA = 0x1c;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_WINDOWS = 0x24;
constexpr int CSIDL_SYSTEM = 0x25;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_SYSTEMX86 = 0x29;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The recycler's inner folder name.
constexpr const char* kRecyclerFolder = "{86066D57-9347-46a7-B4DB-971D9EF36D29}";

// The file-system redirection of 32-bit processes on 64-bit Windows has no counterpart here:
// the guard exists for its callers' sake and changes nothing.
class Wow64FsRedirection {
 public:
  Wow64FsRedirection() = default;
  ~Wow64FsRedirection() = default;
  Wow64FsRedirection(const Wow64FsRedirection&) = delete;
  Wow64FsRedirection& operator=(const Wow64FsRedirection&) = delete;
};

// A malloc'ed block (contents not initialised) and its size; empty: null and 0.
class HeapBuffer {
 public:
  HeapBuffer() = default;
  ~HeapBuffer();
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  // Frees the held block, then holds a new one of size bytes (none for 0). A negative size or
  // a failed malloc raises the RunTime error "Unable to allocate (<size>) bytes", code 0.
  void allocate(std::int32_t size);
  void* data() const { return data_; }
  std::int32_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::int32_t size_ = 0;
};

// Creates the folder and its missing parents, each level made here getting exactly `mode`
// (the umask does not apply; never set through a link). Existing levels are left alone.
// Raises "CreateDirectory(<level>)" located at makeDir.
void createSharedDirectory(const std::string& path, mode_t mode);

// The attribute bits of an lstat record for the entry called name (last component).
std::uint32_t attributesFromStat(const struct stat& st, const std::string& name);

// Whether the path exists (links followed); isDirectory, when given, receives whether it is a
// folder. A missing path or a missing folder on the way gives false; other errors raise
// "retrieves attributes for file or directory <path>".
bool fileExist(const std::string& path, bool* isDirectory = nullptr);
// Raise "GetFileAttributes(<path>)" / "SetFileAttributes(<path>)" with the error.
std::uint32_t getFileAttributes(const std::string& path);
void setFileAttributes(const std::string& path, std::uint32_t attributes);

// The version in a shared object's file name ("libx.so.6.1.7601.17514": 6.1.7601.17514),
// links followed, as major<<48 | minor<<32 | build<<16 | revision; missing parts are 0. A
// file without one raises "GetFileVersionInfoSize for file '<name>'" (1813; 2 when missing).
std::uint64_t getDllVersion(const std::string& fileName);
// CSIDL_PROFILE $HOME; CSIDL_APPDATA $XDG_CONFIG_HOME or $HOME/.config; CSIDL_LOCAL_APPDATA
// $XDG_DATA_HOME or $HOME/.local/share; CSIDL_COMMON_APPDATA /var/lib; CSIDL_WINDOWS /;
// CSIDL_SYSTEM and CSIDL_SYSTEMX86 /usr/bin; CSIDL_PROGRAM_FILES /opt. With create (or
// CSIDL_FLAG_CREATE in the number) a missing folder is created. Anything else raises
// vexception "SHGetSpecialFolderPath failed for index <number>".
std::string getWellKnownPath(int csidl, bool create);
// $TMPDIR (when set and absolute) or /tmp, with a trailing "/"; created (01777) when missing.
std::string tempPath();
// <mount point of the path's folder>/Recycler/{86066D57-...}, both levels created (01777) on
// first use; runs as a public operation.
std::string recyclerPath(const std::string& path);
// Deletes the file (a symbolic link itself, never its target). A missing path succeeds. With
// force, a failed first attempt gives the owner write access back (not through a link) and
// tries again. Then up to `retries` further attempts, each after `delayMs` milliseconds.
// Through the recycler the file is first renamed into recyclerPath under a new GUID name,
// then deleted there (a failure of that last step is ignored).
void removeFile(const std::string& path, bool force, bool throughRecycler, int retries,
                int delayMs);

}  // namespace winutil
