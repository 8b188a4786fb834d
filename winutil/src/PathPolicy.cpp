/*
 * Decides whether a path lies inside allowed folders and outside refused ones, judged by where it
 * really is on disk. checkedTarget() normalizes the path, resolves its parent with realpath(),
 * reopens that real parent level by level without following links, and compares the outcome with
 * list entries resolved by the same realAncestor(). openPathAllowed() passes the opened parent on
 * in a PolicyPath, so later work can start from the folder that was checked instead of looking up
 * its name again. The panel functions build the two lists from settings and the environment. Path
 * helpers and a file handle built on the same normal form make up the rest.
 */
#include "winutil/PathPolicy.h"

#include "winutil/ErrorCodes.h"
#include "winutil/FileUtils.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"
#include "winutil/VFile.h"
#include "winutil/VFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace winutil {
namespace RunTime {

// Builds PolicyPath values from a finished check.
struct PolicyAccess {
  // Takes over the parent descriptor, which ~PolicyPath() closes; -1 stands for a parent that does
  // not exist as a folder.
  static PolicyPath make(int parent, std::string name, std::string path, bool exists) {
    PolicyPath made;
    made.parent_ = parent;
    made.name_ = std::move(name);
    made.path_ = std::move(path);
    made.exists_ = exists;
    return made;
  }
};

namespace {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

const char* const kReservedNames[] = {"CON",  "PRN",  "AUX",  "CLOCK$", "NUL",  "COM1",
                                      "COM2", "COM3", "COM4", "COM5",   "COM6", "COM7",
                                      "COM8", "COM9", "LPT1", "LPT2",   "LPT3", "LPT4",
                                      "LPT5", "LPT6", "LPT7", "LPT8",   "LPT9"};

// How often a check starts over when the tree changes under it before it refuses.
constexpr int kAttempts = 16;

bool isConsoleName(const std::string& path) {
  // The length is tested first, so case folding runs only for texts of 6 or 7 bytes.
  return (path.size() == 6 || path.size() == 7) &&
         (equalsNoCase(path, "CONIN$") || equalsNoCase(path, "CONOUT$"));
}

// The components of a normal form.
std::vector<std::string> componentsOf(const std::string& normal) {
  // Repeated separators give no empty parts: "/a//b" yields a and b, and "/" yields nothing.
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < normal.size()) {
    while (i < normal.size() && normal[i] == '/') ++i;
    // min() turns npos into the text's length, so the last component ends with the text.
    const std::size_t j = std::min(normal.find('/', i), normal.size());
    if (j > i) parts.emplace_back(normal, i, j - i);
    i = j;
  }
  return parts;
}

std::string join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// Containment of two normal forms.
bool under(const std::string& root, const std::string& path) {
  // The root needs its own case: it already ends in the separator that the test below expects
  // after the prefix.
  if (root == "/") return true;
  // The byte after the prefix must end a component: /srv/a contains /srv/a and /srv/a/b, but not
  // /srv/ab.
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// A folder in which other accounts may place entries: writable by everyone, or sticky like a /tmp
// of mode 1777. What lies directly in such a folder must belong to the caller to pass the check.
bool isShared(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_mode & (S_IWOTH | S_ISVTX)) != 0;
}

[[noreturn]] void refuse(const std::string& shown) {
  throw PathNotAllowedException(displayPath(shown) + ": Path is not allowed");
}

[[noreturn]] void longPathError(const std::string& path, int error) {
  throwException("Unable to get a long path for allow path checking for the path (%s)",
                 error == EACCES ? win32::ERROR_ACCESS_DENIED : win32FromErrno(error),
                 displayPath(path).c_str());
}

// Owns one descriptor, with -1 for none. Declaring the moves removes the copies, so two objects do
// not close the same number.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The real path of a normal form, or of its nearest existing ancestor; `missing` receives the
// components below that ancestor, in order.
std::string realAncestor(const std::string& normal, std::vector<std::string>& missing) {
  missing.clear();
  std::string at = normal;
  // Climbs until realpath() succeeds. For /a/x/y with only /a present, missing collects y, then x,
  // and is reversed to x, y before /a is returned.
  for (;;) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(at.c_str(), nullptr), &std::free);
    if (real) {
      std::reverse(missing.begin(), missing.end());
      return real.get();
    }
    const int error = errno;
    // Only a missing entry or a non-folder on the way justifies trying one level up. After another
    // error, such as denied access, the real location is unknown and the check must fail rather
    // than guess.
    if ((error != ENOENT && error != ENOTDIR) || at == "/") longPathError(normal, error);
    missing.push_back(VFileName::lastComponent(at));
    at = parentPath("", at);
  }
}

// An entry of a list in its checked form (real ancestor and the missing rest); false for an
// entry that names no absolute path.
bool listEntry(const std::string& entry, std::string& checked) {
  const std::string text = VFileName::stripLongPathPrefix(entry);
  if (text.empty() || !isSeparator(text[0])) return false;
  std::vector<std::string> missing;
  // Entries are resolved like the path under check, so an allowed folder that is itself a link
  // matches the real paths below its target. Without this, the comparison would mix link names
  // with real ones.
  checked = realAncestor(normalizePath(text), missing);
  for (const std::string& part : missing) checked = join(checked, part);
  return true;
}

// A real path opened level by level from "/", never following a link.
struct Walk {
  Fd fd;
  struct stat st {};
  bool changed = false;  // a level is missing, a link or not a folder now: resolve again
  bool foreign = false;  // a shared folder on the way holds an entry of another account
};

// Confirms on open descriptors what realpath() reported as text. The caller must look at changed
// first: when it is set, the descriptor and st describe a level somewhere on the way, not the end
// of the path.
Walk walkReal(const std::string& real) {
  Walk walk;
  walk.fd = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (walk.fd.get() < 0 || ::fstat(walk.fd.get(), &walk.st) != 0) longPathError(real, errno);
  const uid_t caller = ::geteuid();
  const std::vector<std::string> parts = componentsOf(real);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Tests the level reached so far before going below it. The last level is not tested, so a
    // walk may end on a plain file; resolveTarget() checks for that itself.
    if (!S_ISDIR(walk.st.st_mode)) {
      walk.changed = true;
      return walk;
    }
    // Taken before st is replaced, because the test below concerns the folder that holds the
    // entry, not the entry.
    const bool shared = isShared(walk.st);
    Fd next(::openat(walk.fd.get(), parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
      const int error = errno;
      // realpath() had just found this level, so these errors mean that the tree has moved on
      // since; others are real failures and are thrown.
      if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
        walk.changed = true;
        return walk;
      }
      longPathError(real, error);
    }
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so links have to be
    // recognised here. A real path contains none, so one found now has appeared since.
    if (S_ISLNK(st.st_mode)) {
      walk.changed = true;
      return walk;
    }
    // Noted rather than refused at once; checkedTarget() acts on it after the list tests. With
    // /tmp at mode 1777, /tmp/job owned by another account sets it.
    if (shared && st.st_uid != caller) walk.foreign = true;
    walk.fd = std::move(next);
    walk.st = st;
  }
  return walk;
}

// The normal form p resolved and opened for the policy.
struct Target {
  Fd parent;          // the real parent, when it exists as a folder
  std::string name;   // the final component
  std::string path;   // the form that is checked
  std::string shown;  // the nearest existing entry, for messages
  bool exists = false;
  bool foreign = false;
};

// Links are followed in the parent but not in the final component: a link there is checked as an
// entry of its folder, whatever it points to.
Target resolveTarget(const std::string& p) {
  const bool isRoot = p == "/";
  const std::string parent = isRoot ? p : parentPath("", p);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Target t;
    // For the root, "." makes the name usable relative to the opened folder, which is the root
    // itself.
    t.name = isRoot ? "." : VFileName::lastComponent(p);
    std::vector<std::string> missing;
    const std::string real = realAncestor(parent, missing);
    Walk walk = walkReal(real);
    // The text from realpath() and the opened folders no longer agree, so both steps start again
    // from p.
    if (walk.changed) continue;
    t.foreign = walk.foreign;
    if (!missing.empty() || !S_ISDIR(walk.st.st_mode)) {
      // Nothing at or below the parent exists: checked as written below the real ancestor.
      t.path = real;
      // For /a/x/y with only /a present, the parent /a/x leaves x missing; path becomes /a/x/y and
      // shown stays /a. The parent descriptor stays at -1.
      for (const std::string& part : missing) t.path = join(t.path, part);
      t.path = join(t.path, t.name);
      t.shown = real;
      return t;
    }
    if (isRoot) {
      t.path = t.shown = "/";
      t.exists = true;
    } else {
      struct stat st {};
      // Asks through the opened folder, so the answer concerns the very folder that was walked
      // even if its name now leads elsewhere.
      if (::fstatat(walk.fd.get(), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        t.exists = true;
        if (isShared(walk.st) && st.st_uid != ::geteuid()) t.foreign = true;
      } else if (errno != ENOENT) {
        // ENOENT is no error: exists stays false, and a file still to be created can pass the
        // check.
        longPathError(p, errno);
      }
      t.path = join(real, t.name);
      t.shown = t.exists ? t.path : real;
    }
    t.parent = std::move(walk.fd);
    return t;
  }
  // The tree kept changing under the check.
  refuse(p);
}

Target checkedTarget(const PathList& allowed, const PathList& refused, const std::string& path) {
  // Judges the text alone and comes before the tree is resolved.
  checkReservedNames("", path);
  Target t = resolveTarget(normalizePath(path));
  std::string entry;
  // Stops at the first allowed entry that contains the path. An empty list therefore refuses
  // everything, and so does one without a usable absolute path.
  const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) {
    return listEntry(a, entry) && under(entry, t.path);
  });
  if (!inside) refuse(t.shown);
  // Refused entries are tested after the allowed ones and win over them, which is how a folder can
  // be closed inside an allowed tree.
  for (const std::string& d : refused) {
    if (listEntry(d, entry) && under(entry, t.path)) refuse(t.shown);
  }
  if (t.foreign) refuse(t.shown);
  return t;
}

// Unlike trimPath(), this reduces "/" to empty text.
std::string withoutTrailingSeparators(std::string text) {
  while (!text.empty() && isSeparator(text.back())) text.pop_back();
  return text;
}

}  // namespace

std::string normalizePath(const std::string& base, const std::string& path) {
  // Console names are no paths and pass through as they are, but only without a base; with one,
  // the same text is an ordinary file name.
  if (base.empty() && isConsoleName(path)) return path;
  if (base.empty() && path.empty()) {
    throwException("Empty input path", win32::ERROR_INVALID_PARAMETER);
  }
  std::string out;
  if (!tryFullPathName(base, path, out)) {
    throwException("Invalid input path (%s) + (%s)", 0, displayPath(base).c_str(),
                   displayPath(path).c_str());
  }
  return out;
}

std::string normalizePath(const std::string& path) { return normalizePath(std::string(), path); }

// Drops trailing separators and "." components but leaves at least one character of a non-empty
// path. "/a/b/./" shrinks from 7 to 4, giving "/a/b"; "/" stays, and so do "/a/.." and a name
// ending in a dot.
std::size_t significantLength(const std::string& path) {
  std::size_t n = path.size();
  while (n > 1) {
    if (isSeparator(path[n - 1])) {
      --n;
    } else if (path[n - 1] == '.' && isSeparator(path[n - 2])) {
      --n;
    } else {
      break;
    }
  }
  return n;
}

std::string trimPath(const std::string& path) { return path.substr(0, significantLength(path)); }

void trimPathInPlace(std::string& path) { path.resize(significantLength(path)); }

std::string displayPath(const std::string& path) { return VFileName::stripLongPathPrefix(path); }

bool endsWithBackslash(const std::string& path) {
  return !path.empty() && isSeparator(path.back());
}

std::string withTrailingBackslash(const std::string& path) {
  return endsWithBackslash(path) ? path : path + '/';
}

std::string parentPath(const std::string& base, const std::string& path) {
  const std::string normal = normalizePath(base, path);
  const std::size_t slash = normal.rfind('/');
  // The root has no parent and gives empty text, as does a console name; /a gives "/" and /a/b
  // gives /a.
  if (normal == "/" || slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : normal.substr(0, slash);
}

std::uint32_t pathAttributes(const std::string& base, const std::string& path) {
  const std::string normal = normalizePath(base, path);
  try {
    return getFileAttributes(normal);
  } catch (const vosexception& e) {
    // These three codes mean that nothing is there and become a return value. Others are thrown,
    // so pathExists() and isDirectory() do not report a failed query as "no".
    switch (e.code()) {
      case win32::ERROR_FILE_NOT_FOUND:
      case win32::ERROR_PATH_NOT_FOUND:
      case win32::ERROR_INVALID_NAME:
        return INVALID_FILE_ATTRIBUTES;
      default:
        throwException("Unable to get file (%s) attributes", e.code(), displayPath(normal).c_str());
    }
  }
}

bool isDirectory(const std::string& path) {
  const std::uint32_t attributes = pathAttributes("", path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool pathExists(const std::string& path) {
  return pathAttributes("", path) != INVALID_FILE_ATTRIBUTES;
}

bool isVolumeRoot(const std::string& path) {
  const std::string normal = normalizePath(path);
  if (normal == "/") return true;
  struct stat self {};
  struct stat up {};
  if (::stat(normal.c_str(), &self) != 0 || ::stat(parentPath("", normal).c_str(), &up) != 0) {
    return false;
  }
  // A device different from the parent's marks a mount point; the same inode on the same device
  // means that the entry is its own parent, as the root is. A path that cannot be examined has
  // already given false.
  return self.st_dev != up.st_dev || (self.st_ino == up.st_ino && self.st_dev == up.st_dev);
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  // Equal bytes count as equal even when malformed; past this point malformed text matches
  // nothing.
  if (a == b) return true;
  // Malformed text would fold to U+FFFD on both sides: only well-formed text is folded.
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  const std::u16string wa = toUtf16(a);
  const std::u16string wb = toUtf16(b);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t order =
      u_strCaseCompare(reinterpret_cast<const UChar*>(wa.data()), static_cast<int32_t>(wa.size()),
                       reinterpret_cast<const UChar*>(wb.data()), static_cast<int32_t>(wb.size()),
                       U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    throwException("Unable to compare strings (%s) with (%s)", win32::ERROR_INVALID_PARAMETER,
                   a.c_str(), b.c_str());
  }
  return order == 0;
}

bool isSamePath(const std::string& a, const std::string& b) {
  return normalizePath(a) == normalizePath(b);
}

bool isPathUnder(const std::string& root, const std::string& path) {
  // Compares normal forms without calling realAncestor(), so it does not replace
  // checkPathAllowed() for policy decisions.
  return under(normalizePath(root), normalizePath(path));
}

std::string longPathForCheck(const std::string& base, const std::string& path) {
  std::vector<std::string> missing;
  // The missing components are dropped: for a path that does not exist yet, the result is its
  // nearest existing ancestor.
  return realAncestor(normalizePath(base, path), missing);
}

void checkReservedNames(const std::string& base, const std::string& path) {
  const std::string normal = normalizePath(base, path);
  for (const std::string& component : componentsOf(normal)) {
    // Only the part before the first dot counts, in folders as well as in the last name:
    // NUL.tar.gz is refused, while NULL.txt passes.
    const std::string stem = component.substr(0, component.find('.'));
    for (const char* name : kReservedNames) {
      if (equalsNoCase(stem, name)) {
        throw InvalidPathException(
            displayPath(normal) +
            ": contains reserved device names that cannot be used as the name of a file.");
      }
    }
  }
}

PolicyPath::~PolicyPath() {
  if (parent_ >= 0) ::close(parent_);
}

// The source is left with -1, so one object alone closes the parent.
PolicyPath::PolicyPath(PolicyPath&& other) noexcept
    : parent_(std::exchange(other.parent_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      exists_(other.exists_) {}

PolicyPath& PolicyPath::operator=(PolicyPath&& other) noexcept {
  if (this != &other) {
    if (parent_ >= 0) ::close(parent_);
    parent_ = std::exchange(other.parent_, -1);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    exists_ = other.exists_;
  }
  return *this;
}

bool PolicyPath::statEntry(struct stat& st) const {
  if (parent_ < 0) {
    // Without a parent folder the entry cannot exist, so errno reads as it would for a missing
    // file. The entry is looked up anew here; exists_ still tells what the check saw.
    errno = ENOENT;
    return false;
  }
  return ::fstatat(parent_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void checkPathAllowed(const PathList& allowed, const PathList& refused, const std::string& path) {
  // The opened parent is closed on return. A caller that goes on to work with the entry can keep
  // that folder by using openPathAllowed().
  checkedTarget(allowed, refused, path);
}

PolicyPath openPathAllowed(const PathList& allowed, const PathList& refused,
                           const std::string& path) {
  Target t = checkedTarget(allowed, refused, path);
  // release() keeps the Target's destructor from closing the descriptor that the PolicyPath now
  // owns.
  return PolicyAccess::make(t.parent.release(), std::move(t.name), std::move(t.path), t.exists);
}

// Appends to both lists without clearing them, so entries the caller put there stay in force.
void getAllowedPaths(PathList& allowed, PathList& refused) {
  const std::string root =
      withoutTrailingSeparators(KorvelSrvClient::getInstance()->getString("PRODUCT_ROOT_D"));
  allowed.push_back(root);
  refused.push_back(root + "/admin/bin");
  refused.push_back(root + "/admin/bin64");
  allowed.push_back(root + "/tmp");
  const std::string data = KorvelSrvClient::getInstance()->getString("PRODUCT_DATA_D");
  allowed.push_back(VFileName::combine(data, "var"));
  allowed.push_back(VFileName::combine(data, "ModSecurity"));
  for (const char* name : {"HTTPD_VHOSTS_D", "DUMP_D", "DumpTempDir"}) {
    const std::string value = withoutTrailingSeparators(getSettingString(name, std::string()));
    // An unset folder adds no entry, and neither does one set to "/", which the trimming above has
    // made empty.
    if (!value.empty()) allowed.push_back(value);
  }
  addTempPaths(allowed);
}

// Repeated folders do no harm, since one match is enough, and a relative value is passed over by
// listEntry().
void addTempPaths(PathList& allowed) {
  const std::string temp = tempPath();
  if (!temp.empty()) allowed.push_back(temp);
  for (const char* name : {"TMP", "TEMP"}) {
    const std::string value = getEnvironmentVariable(name);
    if (!value.empty()) allowed.push_back(value);
  }
}

void checkPanelPathAllowed(const std::string& path) {
  PathList allowed;
  PathList refused;
  // Both lists are built anew for each call instead of being kept between checks.
  getAllowedPaths(allowed, refused);
  checkPathAllowed(allowed, refused, path);
}

PolicyPath openPanelPathAllowed(const std::string& path) {
  PathList allowed;
  PathList refused;
  getAllowedPaths(allowed, refused);
  return openPathAllowed(allowed, refused, path);
}

FileHandle::~FileHandle() { close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileHandle::create(const std::string& base, const std::string& path, std::uint32_t access,
                        std::uint32_t shareMode, std::uint32_t disposition, std::uint32_t flags) {
  // Normalized before close(), so an invalid path throws with the present descriptor still open.
  // If the open itself fails, the old one is already gone and the handle is empty.
  const std::string normal = normalizePath(base, path);
  const std::string target = isConsoleName(normal) ? "/dev/tty" : normal;
  close();
  VFile file;
  try {
    file.open(target, access, shareMode, disposition, flags);
  } catch (const vosexception& e) {
    throwException("Unable to create file '%s'", e.code(), displayPath(normal).c_str());
  }
  // Takes the descriptor out of the VFile, which would otherwise still own it when it goes out of
  // scope.
  fd_ = file.release();
}

void FileHandle::openForRead(const std::string& path) {
  create("", path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
         FILE_ATTRIBUTE_NORMAL_FLAG);
}

void FileHandle::createForWrite(const std::string& path) {
  create("", path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL_FLAG);
}

void FileHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 lets close() run again without effect, as when the destructor follows an
  // explicit call.
  fd_ = -1;
}

int FileHandle::release() { return std::exchange(fd_, -1); }

}  // namespace RunTime
}  // namespace winutil
