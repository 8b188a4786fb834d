// Paths in the library's normal form, small path tests, and the allowed-path policy that gates
// the removal of paths asked for from PHP.
//
// The normal form is an absolute Linux path: it begins with "/", has single "/" separators, no
// "." or ".." components and no trailing "/" except for the root itself. Input takes "\" and
// "/" alike and drops a leading "\\?\" or "\??\". A path that begins with a separator is
// absolute (the base is ignored); any other path is taken relative to the base, or to the
// current directory when the base is empty. Only whole components are dot components: "a."
// and "a.." are ordinary names, as they are on this file system.
//
// The policy. A path passes when it has no reserved device name, lies inside one of the allowed
// directories and inside none of the refused ones (a refused directory refuses everything below
// it), and, wherever the way to it crosses a shared folder (world-writable or sticky, such as
// /tmp), the entry it takes there belongs to the caller (the effective uid). Every decision is
// made on real paths: the parent directory is resolved with its links followed and then opened
// level by level from "/" without following any link, so the descriptor held is the directory
// that was checked; the final component itself is never followed. A missing part of a path is
// checked as written below its nearest existing ancestor, so a directory that does not exist
// yet neither widens nor narrows anything. Paths compare case-sensitively.
//
// openPathAllowed/openPanelPathAllowed hand the checked parent directory and the final name to
// callers that act on the path, which then work through *at() calls on that descriptor: a link
// swapped in after the check cannot send them elsewhere. checkPathAllowed and
// checkPanelPathAllowed only answer. Nothing is cached: the lists are built for every check.
//
// Errors: the RunTime family (RunTime.h); the policy's refusals are PathNotAllowedException
// "<path>: Path is not allowed" and InvalidPathException "<path>: contains reserved device
// names that cannot be used as the name of a file.".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winutil {
namespace RunTime {

// The normal form of path taken against base. The console names "CONIN$" and "CONOUT$" (any
// case, empty base) stay as they are. Both empty: "Empty input path" (87). A ".." above "/":
// "Invalid input path (<base>) + (<path>)" (code 0).
std::string normalizePath(const std::string& base, const std::string& path);
std::string normalizePath(const std::string& path);

// The length without trailing separators and trailing "/." pieces; at least 1 for a non-empty
// path (0 for an empty one).
std::size_t significantLength(const std::string& path);
std::string trimPath(const std::string& path);
void trimPathInPlace(std::string& path);
// The path without a leading "\\?\" or "\??\": the form messages show.
std::string displayPath(const std::string& path);
// Whether the last character is a separator ("\" or "/"); false for "".
bool endsWithBackslash(const std::string& path);
// The path when it ends with a separator, else path + "/".
std::string withTrailingBackslash(const std::string& path);
// The parent of the normal form: "/a/b" -> "/a", "/a" -> "/", "/" -> "".
std::string parentPath(const std::string& base, const std::string& path);
// The process's current directory; "Unable to get current directory" with the error.
std::string currentDirectory();

// The attribute bits of the normal form's entry (FileUtils.h; a final link is described, with
// DIRECTORY when it leads to a folder), INVALID_FILE_ATTRIBUTES when it is missing, a folder on
// the way is missing or not a folder; other failures raise "Unable to get file (<path>)
// attributes" with the error.
std::uint32_t pathAttributes(const std::string& base, const std::string& path);
bool isDirectory(const std::string& path);
bool pathExists(const std::string& path);
// "/" and every mount point.
bool isVolumeRoot(const std::string& path);

// Whole texts equal under Unicode case folding (names, not paths).
bool equalsNoCase(const std::string& a, const std::string& b);
// Equal normal forms (case-sensitive).
bool isSamePath(const std::string& a, const std::string& b);
// Whether path equals root or lies below it, on the normal forms, component-wise ("/k2" is not
// under "/k").
bool isPathUnder(const std::string& root, const std::string& path);

// The real path (links followed) of the path, or of its nearest existing ancestor when it is
// missing. A failure other than a missing entry raises "Unable to get a long path for allow
// path checking for the path (<path>)" with the error (5 when access is denied).
std::string longPathForCheck(const std::string& base, const std::string& path);
// Raises InvalidPathException when a component, up to its first ".", is one of CON, PRN, AUX,
// CLOCK$, NUL, COM1-COM9, LPT1-LPT9 (any case).
void checkReservedNames(const std::string& base, const std::string& path);

using PathList = std::vector<std::string>;

// A path that passed the policy: the real parent directory, opened (O_PATH) while it was
// checked, and the final component, which was not followed. Owns the descriptor; moves only.
class PolicyPath {
 public:
  PolicyPath() = default;
  ~PolicyPath();
  PolicyPath(PolicyPath&& other) noexcept;
  PolicyPath& operator=(PolicyPath&& other) noexcept;
  PolicyPath(const PolicyPath&) = delete;
  PolicyPath& operator=(const PolicyPath&) = delete;

  // The checked parent (-1 when the parent does not exist, so neither does the path).
  int parentFd() const { return parent_; }
  // The final component ("." for "/").
  const std::string& name() const { return name_; }
  // The real form that was checked.
  const std::string& path() const { return path_; }
  // Whether the final entry existed when it was checked (links not followed).
  bool exists() const { return exists_; }
  // fstatat of the final entry now, not following a link; false (errno set) when it fails.
  bool statEntry(struct stat& st) const;

 private:
  friend struct PolicyAccess;
  int parent_ = -1;
  std::string name_;
  std::string path_;
  bool exists_ = false;
};

// The policy over the two lists (see above). Empty and relative list entries are ignored.
void checkPathAllowed(const PathList& allowed, const PathList& refused, const std::string& path);
PolicyPath openPathAllowed(const PathList& allowed, const PathList& refused,
                           const std::string& path);

// The panel's lists, from the management service: allowed are PRODUCT_ROOT_D, <root>/tmp,
// PRODUCT_DATA_D's var and ModSecurity, and HTTPD_VHOSTS_D, DUMP_D, DumpTempDir when set;
// refused are <root>/admin/bin and <root>/admin/bin64. A failure to read PRODUCT_ROOT_D or
// PRODUCT_DATA_D passes to the caller; the other three are optional. Then addTempPaths.
void getAllowedPaths(PathList& allowed, PathList& refused);
// Appends the temporary folder (tempPath) and the values of TMP and TEMP when set and absolute.
void addTempPaths(PathList& allowed);
// Both lists built afresh, then the policy; the gate of removals asked for from PHP.
void checkPanelPathAllowed(const std::string& path);
PolicyPath openPanelPathAllowed(const std::string& path);

// One owned file descriptor, opened close-on-exec.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens normalizePath(base, path) with the Win32 access, share, disposition and flag values
  // of VFile.h (share modes have no counterpart); the console names open the terminal. A held
  // descriptor is closed first, success or not. A failure raises "Unable to create file
  // '<path>'" with the error.
  void create(const std::string& base, const std::string& path, std::uint32_t access,
              std::uint32_t shareMode, std::uint32_t disposition, std::uint32_t flags);
  // An existing file for reading.
  void openForRead(const std::string& path);
  // A file for writing, created or emptied.
  void createForWrite(const std::string& path);
  void close();

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Gives the descriptor up; the object then holds none.
  int release();

 private:
  int fd_ = -1;
};

}  // namespace RunTime
}  // namespace winutil
