/*
 * Lists the entries of one folder that match a mask, one at a time. The first call splits the
 * pattern at its last slash, opens the folder and reads on to the first match; next continues from
 * there with the same mask. Both rely on advance, which fills in the name, attributes, time and
 * size of the current entry. The folder stays open until reset, a new search or the destructor.
 */
#include "winutil/VFileFinder.h"

#include "winutil/ErrorCodes.h"
#include "winutil/FileUtils.h"
#include "winutil/VDateTime.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>

namespace winutil {
namespace {

// The mask in fnmatch's terms: "[" is literal on the original platform, and "*.*" matches
// names without a dot too.
std::string fnmatchMask(const std::string& mask) {
  if (mask == "*.*") return "*";
  std::string result;
  for (char c : mask) {
    if (c == '[') {
      // A set holding only "[" matches that character itself, so "a[1].txt" becomes "a[[]1].txt".
      result += "[[]";
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

VFileFinder::~VFileFinder() { reset(); }

void VFileFinder::clearEntry() {
  name_.clear();
  attributes_ = 0;
  lastWriteTime_ = 0;
  size_ = 0;
}

void VFileFinder::reset() {
  if (dir_ != nullptr) closedir(dir_);
  dir_ = nullptr;
  clearEntry();
}

bool VFileFinder::isDirectory() const { return (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// An empty name, as left when there is no current entry, counts as a dot entry too.
bool VFileFinder::isDotEntry() const { return name_.empty() || name_ == "." || name_ == ".."; }

// Returns false for a missing folder, an empty mask or no match; other failures throw.
bool VFileFinder::first(const std::string& pattern) {
  reset();
  const std::string text = "FindFirstFile(" + pattern + ")";
  const auto where = WINUTIL_LOCATION("", "VFileFinder::first");
  const std::string path = VFileName::toLongPath(pattern);
  const std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // The part before a slash at position 0 is empty, so the root is named outright: "/x*" looks in
  // "/" for "x*".
  if (slash == 0) folder = "/";
  const std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
  if (mask.empty()) return false;
  dir_ = opendir(folder.c_str());
  if (dir_ == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throwLastError(text, where);
  }
  mask_ = fnmatchMask(mask);
  bool found = false;
  try {
    found = advance("VFileFinder::first", text);
  } catch (...) {
    reset();
    throw;
  }
  // Nothing matched: no search stays open.
  if (!found) reset();
  return found;
}

bool VFileFinder::next() {
  if (dir_ == nullptr) return false;
  return advance("VFileFinder::next", "FindNextFile");
}

bool VFileFinder::advance(const char* function, const std::string& text) {
  // Done first, so that after the last match or an error no details of the previous entry remain.
  clearEntry();
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir_);
    if (entry == nullptr) {
      if (errno != 0) throwLastError(text, vexception::location("", function, __LINE__));
      return false;
    }
    // Case is ignored, and a backslash in the mask is an ordinary character.
    if (fnmatch(mask_.c_str(), entry->d_name, FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
    struct stat st {};
    if (fstatat(dirfd(dir_), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed.
      if (errno == ENOENT) continue;
      throwLastError(text, vexception::location("", function, __LINE__));
    }
    name_ = entry->d_name;
    attributes_ = attributesFromStat(st, name_);
    // A link is described by its own data, except that one leading to a folder is also marked as a
    // directory. If the target cannot be reached, the mark is simply not added.
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      if (fstatat(dirfd(dir_), entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
        attributes_ |= FILE_ATTRIBUTE_DIRECTORY;
      }
    }
    lastWriteTime_ = VDateTime::fileTimeFromTimespec(st.st_mtim);
    size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
  }
}

}  // namespace winutil
