/*
 * Offers Windows-style file operations on top of POSIX calls: attributes are derived from and
 * written back to mode bits, a library's version is taken from its file name, and well-known
 * folder numbers are mapped to Linux paths. Failures reach the caller as exceptions. Removal
 * through the recycler ties several helpers together: removeFile asks recyclerPath for a folder on
 * the file's own volume, recyclerPath finds that volume with volumeRoot and makes the folder with
 * createSharedDirectory, and only then is the file renamed and unlinked. No state is kept here
 * between calls; what persists is in the file system.
 */
#include "winutil/FileUtils.h"

#include "winutil/ErrorCodes.h"
#include "winutil/Modules.h"
#include "winutil/PublicOperation.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace winutil {
namespace {

constexpr std::uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
// Full access for everybody plus the sticky bit, which keeps ordinary users from deleting or
// renaming entries that belong to others.
constexpr mode_t kSharedFolderMode = 01777;

// HOME wins over the password database, so a caller can redirect the folder through the
// environment. Returns an empty string when neither source has an answer, and callers have to test
// for that.
std::string homeDirectory() {
  const std::string home = getEnvironmentVariable("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    // The result is copied into a string here because pw_dir points into buffer, which ends with
    // this call.
    return found->pw_dir;
  }
  return std::string();
}

// Parses "6.1.7601.17514" at the start of text; false when there is no number or one is out of
// range.
bool parseVersion(const std::string& text, std::uint64_t& version) {
  std::uint64_t parts[4] = {0, 0, 0, 0};
  std::size_t at = 0;
  int count = 0;
  while (count < 4 && at < text.size() && text[at] >= '0' && text[at] <= '9') {
    std::uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      // Checked after every digit, so a long run of digits is refused well before value could
      // overflow.
      if (value > 0xFFFF) return false;
      ++at;
    }
    parts[count++] = value;
    if (at < text.size() && text[at] == '.') ++at;
  }
  if (count == 0) return false;
  version = parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
  return true;
}

// The mount point of the folder that holds path.
std::string volumeRoot(const std::string& path) {
  const std::string text = formatString("GetVolumePathName(%s) failed", path.c_str());
  const auto where = WINUTIL_LOCATION("", "recyclerPath");
  // The file itself need not exist. The search starts at its folder and climbs to the nearest
  // ancestor that can be examined; only "missing" errors allow another step up, and a failure at
  // "/" is final.
  std::string folder = VFileName::removeFileSpec(fullPathName("", path));
  struct stat st {};
  while (::stat(folder.c_str(), &st) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || folder == "/") throwLastError(text, where);
    folder = VFileName::removeFileSpec(folder);
  }
  const dev_t device = st.st_dev;
  // Climbs while the parent is on the same device. With a mount at /mnt/data, the path
  // /mnt/data/a/b.txt starts at /mnt/data/a, moves to /mnt/data, and stops there because /mnt has
  // another st_dev.
  while (folder != "/") {
    const std::string parent = VFileName::removeFileSpec(folder);
    struct stat up {};
    if (parent == folder || ::stat(parent.c_str(), &up) != 0 || up.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// Hands the error back as a value, so that removeFile can compare it and keep it across later
// calls that may change errno.
int unlinkErrno(const std::string& target) { return ::unlink(target.c_str()) == 0 ? 0 : errno; }

int renameErrno(const std::string& source, const std::string& target) {
  return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Creates the missing levels of path and gives exactly the requested mode to those it makes,
// parents included. Levels that are already there keep the mode they have.
void createSharedDirectory(const std::string& path, mode_t mode) {
  const std::string full = VFileName::trimTrailingSeparators(VFileName::normalize(path));
  std::vector<std::string> levels;
  // Collects the levels from the deepest up: "/a/b/c" yields "/a/b/c", "/a/b", "/a". The loop
  // below walks them backwards, as a parent must exist before its child. The parent == level test
  // ends the loop for a path that cannot be shortened further.
  for (std::string level = full; !level.empty() && level != "/";) {
    levels.push_back(level);
    const std::string parent = VFileName::removeFileSpec(level);
    if (parent == level) break;
    level = parent;
  }
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    const std::string& level = *it;
    const auto where = WINUTIL_LOCATION("", "makeDir");
    const std::string text = formatString("CreateDirectory(%s)", level.c_str());
    if (::mkdir(level.c_str(), mode) != 0) {
      // Another process may create the level first, so an existing entry is accepted as long as it
      // is a folder. stat follows links, which means a link to a folder passes too.
      if (errno != EEXIST) throwLastError(text, where);
      struct stat st {};
      if (::stat(level.c_str(), &st) != 0) throwLastError(text, where);
      if (!S_ISDIR(st.st_mode)) throwOSException(text, win32::ERROR_ALREADY_EXISTS, where);
      continue;
    }
    // Set the mode on the folder just made, never through a link put in its place.
    const int fd = ::open(level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throwLastError(text, where);
    // mkdir takes the umask out of the mode; with umask 022, the 01777 of a shared folder would
    // lose write access for group and others. fchmod is not subject to the umask.
    const int rc = ::fchmod(fd, mode);
    // Saved at once because close may overwrite errno before the error is thrown.
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
      errno = saved;
      throwLastError(text, where);
    }
  }
}

HeapBuffer::~HeapBuffer() { std::free(data_); }

// Replaces the current block; its old contents are lost, not carried over. A size of 0 leaves the
// buffer empty with a null pointer, and a negative size is reported like a failed allocation.
void HeapBuffer::allocate(std::int32_t size) {
  std::free(data_);
  // The members are reset before anything can throw, otherwise the destructor would free the old
  // block a second time.
  data_ = nullptr;
  size_ = 0;
  if (size == 0) return;
  void* block = size > 0 ? std::malloc(static_cast<std::size_t>(size)) : nullptr;
  if (block == nullptr) RunTime::throwException("Unable to allocate (%d) bytes", 0, size);
  data_ = block;
  size_ = size;
}

// Builds the attribute bits from the mode and the name alone. A writable folder called ".config"
// gives DIRECTORY and HIDDEN. READONLY means that nobody has a write bit, not that the current
// user lacks access.
std::uint32_t attributesFromStat(const struct stat& st, const std::string& name) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(st.st_mode)) {
    // A link's own permission bits say nothing about access on Linux, so READONLY is not worked
    // out for links.
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  }
  if (S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
  // NORMAL stands alone: it is set only when no other bit applies, for example for a writable pipe
  // with a plain name. Regular files already carry ARCHIVE.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return attributes;
}

// Follows links, so a link whose target is gone counts as missing. Errors other than a missing
// path, such as a folder that may not be searched, are thrown and not reported as false.
// isDirectory may be null and is written only when the result is true.
bool fileExist(const std::string& path, bool* isDirectory) {
  struct stat st {};
  if (::stat(VFileName::toLongPath(path).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throwLastError("retrieves attributes for file or directory " + path,
                   WINUTIL_LOCATION("", "fileExist"));
  }
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

std::uint32_t getFileAttributes(const std::string& path) {
  const std::string target = VFileName::addLongPathPrefix(path);
  struct stat st {};
  // No system call has run for an empty path, so errno is set by hand for the error report.
  if (target.empty()) errno = ENOENT;
  if (target.empty() || ::lstat(target.c_str(), &st) != 0) {
    throwLastError(formatString("GetFileAttributes(%s)", path.c_str()),
                   WINUTIL_LOCATION("", "getFileAttributes"));
  }
  std::uint32_t attributes = attributesFromStat(st, VFileName::lastComponent(target));
  // lstat described the link itself. A link that leads to a folder also gets DIRECTORY, while a
  // dangling link keeps only what its own entry provides.
  if (S_ISLNK(st.st_mode)) {
    struct stat linked {};
    if (::stat(target.c_str(), &linked) == 0 && S_ISDIR(linked.st_mode)) {
      attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
  }
  return attributes;
}

// READONLY is the only bit that has an effect; the others have no counterpart in the mode and are
// ignored. A final link is left alone and the call returns without an error.
void setFileAttributes(const std::string& path, std::uint32_t attributes) {
  const std::string target = VFileName::addLongPathPrefix(path);
  const std::string text = formatString("SetFileAttributes(%s)", path.c_str());
  const auto where = WINUTIL_LOCATION("", "setFileAttributes");
  // Opened without following a final link, so that a link's target is never changed.
  const int fd = target.empty() ? -1 : ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (target.empty()) errno = ENOENT;
  if (fd < 0) throwLastError(text, where);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    throwLastError(text, where);
  }
  if (S_ISLNK(st.st_mode)) {
    ::close(fd);
    return;
  }
  mode_t mode = st.st_mode & 07777;
  // Setting READONLY takes the write bit from everybody, so 0755 becomes 0555. Clearing it adds
  // owner write only if nobody can write: 0444 becomes 0644 without group or other execute
  // changes, and 0664 stays as it is.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    mode |= S_IWUSR;
  }
  int rc = 0;
  // chmod is skipped when nothing changes, so a caller who does not own the file gets no error for
  // a request that is already met.
  if (mode != (st.st_mode & 07777)) {
    // fchmod does not take an O_PATH descriptor; the /proc link names this very file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    rc = ::chmod(self.c_str(), mode);
  }
  const int saved = errno;
  ::close(fd);
  if (rc != 0) {
    errno = saved;
    throwLastError(text, where);
  }
}

// Reads the version from the file name after links are resolved, not from the file's contents. A
// link libx.so that leads to libx.so.1.2.3 gives 0x0001000200030000. A name without a number after
// ".so." is an error.
std::uint64_t getDllVersion(const std::string& fileName) {
  const auto where = WINUTIL_LOCATION("", "getDllVersion");
  const std::string text = "GetFileVersionInfoSize for file '" + fileName + "'";
  char* resolved = ::realpath(VFileName::stripLongPathPrefix(fileName).c_str(), nullptr);
  if (resolved == nullptr) throwLastError(text, where);
  const std::string real = resolved;
  std::free(resolved);
  const std::string base = VFileName::lastComponent(real);
  const std::size_t so = base.find(".so.");
  std::uint64_t version = 0;
  if (so == std::string::npos || !parseVersion(base.substr(so + 4), version)) {
    throwOSException(text, ERROR_RESOURCE_TYPE_NOT_FOUND, where);
  }
  return version;
}

// Creation can be asked for by the argument or by CSIDL_FLAG_CREATE inside csidl; the flag is
// removed before the folder is chosen. Throws for an unknown number, a path that is not a folder,
// or a folder that is missing and cannot be made.
std::string getWellKnownPath(int csidl, bool create) {
  const int folder = csidl & ~CSIDL_FLAG_CREATE;
  create = create || (csidl & CSIDL_FLAG_CREATE) != 0;
  std::string path;
  switch (folder) {
    case CSIDL_PROFILE:
      path = homeDirectory();
      break;
    case CSIDL_APPDATA:
      path = getEnvironmentVariable("XDG_CONFIG_HOME");
      // Without a home directory the path stays empty and the call fails below; otherwise
      // "/.config" at the root would be used.
      if (path.empty() && !homeDirectory().empty()) path = homeDirectory() + "/.config";
      break;
    case CSIDL_LOCAL_APPDATA:
      path = getEnvironmentVariable("XDG_DATA_HOME");
      if (path.empty() && !homeDirectory().empty()) path = homeDirectory() + "/.local/share";
      break;
    case CSIDL_COMMON_APPDATA:
      path = "/var/lib";
      break;
    case CSIDL_WINDOWS:
      path = "/";
      break;
    case CSIDL_SYSTEM:
    case CSIDL_SYSTEMX86:
      path = "/usr/bin";
      break;
    case CSIDL_PROGRAM_FILES:
      path = "/opt";
      break;
    default:
      break;
  }
  bool isDirectory = false;
  bool ok = !path.empty();
  if (ok && !fileExist(path, &isDirectory)) {
    ok = false;
    if (create) {
      try {
        // New folders are private to the user. An Error from here is swallowed so that the caller
        // sees the single exception thrown below.
        VDirectory::createDirectory(path, 0700);
        ok = true;
      } catch (const Error&) {
        ok = false;
      }
    }
  } else if (ok && !isDirectory) {
    ok = false;
  }
  if (!ok) {
    throw vexception("SHGetSpecialFolderPath failed for index " + std::to_string(csidl),
                     WINUTIL_LOCATION("", "getWellKnownPath"));
  }
  return path;
}

std::string tempPath() {
  std::string path = getEnvironmentVariable("TMPDIR");
  // A relative TMPDIR would depend on the current directory, so it is ignored just like an unset
  // one.
  if (path.empty() || path[0] != '/') path = "/tmp";
  path = VFileName::addTrailingBackslash(VFileName::normalize(path));
  if (!VDirectory::exists(path)) createSharedDirectory(path, kSharedFolderMode);
  return path;
}

std::string recyclerPath(const std::string& path) {
  return publicOperation(
      WINUTIL_LOCATION(formatString("recyclerPath(%s)", path.c_str()), "recyclerPath"), [&] {
        // The folder lies on the same volume as path because rename cannot move a file across file
        // systems. Both levels get the shared mode, as different users may put files there.
        std::string folder = VFileName::combine(volumeRoot(path), "Recycler");
        createSharedDirectory(folder, kSharedFolderMode);
        folder = VFileName::combine(folder, kRecyclerFolder);
        createSharedDirectory(folder, kSharedFolderMode);
        return folder;
      });
}

// Succeeds when the file is already missing. retries counts the extra attempts after the first one
// and the one made by force: with retries 2 and no force there are at most three attempts, with
// delayMs before the second and the third.
void removeFile(const std::string& path, bool force, bool throughRecycler, int retries,
                int delayMs) {
  const auto where = WINUTIL_LOCATION("", "removeFile");
  const std::string source = VFileName::addLongPathPrefix(path);
  // The fresh identifier as a name keeps files with equal names from overwriting one another in
  // the shared folder.
  const std::string target = throughRecycler ? VFileName::addLongPathPrefix(VFileName::combine(
                                                   recyclerPath(path), newGuidString(false)))
                                             : source;
  // One attempt: 0 when the file is gone (removed now or already missing), else the errno.
  auto attempt = [&]() -> int {
    const int error = throughRecycler ? renameErrno(source, target) : unlinkErrno(target);
    return error == ENOENT ? 0 : error;
  };
  int error = attempt();
  if (error != 0 && force) {
    // Only READONLY is cleared; a failure to read or set the attributes is thrown from here and
    // ends the removal without retries.
    setFileAttributes(path, getFileAttributes(path) & ~FILE_ATTRIBUTE_READONLY);
    error = attempt();
  }
  for (int left = retries; error != 0; --left) {
    if (left <= 0) {
      const std::uint32_t code = win32FromErrno(error);
      if (throughRecycler) {
        throwOSException("Move file '" + path + "' to '" + target + "'", code, where);
      }
      throwOSException("DeleteFile '" + target + "'", code, where);
    }
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    error = attempt();
  }
  // The original name is free as soon as the rename succeeds, so the result of this deletion is
  // not checked; at worst the file stays behind in the recycler folder.
  if (throughRecycler) ::unlink(target.c_str());
}

}  // namespace winutil
