/*
 * Maps registry paths and names to directories and files. A key path is split, redirected for its
 * view and then resolved below a base directory; value names are looked up by their decoded form.
 * Lookups try the exact spelling with one stat and scan the directory only when that misses. No
 * state is kept between calls, so each answer reflects the disk at that moment, and failures come
 * back as Win32 codes through the errno mapping.
 */
#include "FileStore.h"

#include "ValueFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace korvel {
namespace registry {
namespace {

// Folds ASCII letters only, whatever the locale, so bytes of multibyte characters pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// stat follows symbolic links, so a link counts as the kind of its target. A dangling link or a
// failed stat is no match.
bool isKind(const std::string& path, FileStore::Kind kind) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return kind == FileStore::Kind::Directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

std::string entryName(const std::string& fileName, FileStore::Kind kind) {
  return kind == FileStore::Kind::File ? ValueFile::decodeName(fileName) : fileName;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Every entry of the directory with the given kind, as (name, file name) pairs.
long scan(const std::string& dir, FileStore::Kind kind,
          std::vector<std::pair<std::string, std::string>>& out) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return FileStore::fromErrno(errno);
  // readdir returns null both at the end and on error; only an errno cleared beforehand tells the
  // two apart.
  errno = 0;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string fileName = e->d_name;
    if (fileName == "." || fileName == "..") continue;
    // Names with a leading dot are not values, which is why encodeName escapes a dot in first
    // place.
    if (kind == FileStore::Kind::File && !ValueFile::isValueFileName(fileName)) continue;
    bool match;
    if (e->d_type == DT_DIR) {
      match = kind == FileStore::Kind::Directory;
    } else if (e->d_type == DT_REG) {
      match = kind == FileStore::Kind::File;
    } else {
      // Symbolic links and file systems without d_type: ask for the target.
      match = isKind(dir + "/" + fileName, kind);
    }
    if (match) out.emplace_back(entryName(fileName, kind), fileName);
    // A failed stat in isKind may have left errno set, which would look like a readdir error after
    // the loop.
    errno = 0;
  }
  return errno == 0 ? kSuccess : FileStore::fromErrno(errno);
}

}  // namespace

long FileStore::fromErrno(int err, long otherwise) {
  switch (err) {
    case 0:
      return kSuccess;
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    // The same code encodeName returns for a name that is too long.
    case ENAMETOOLONG:
      return kInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case ENOMEM:
      return kNotEnoughMemory;
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
      return kCantWrite;
    default:
      return otherwise;
  }
}

bool FileStore::equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Bytes are compared unsigned, so those above 127 sort after ASCII. A shorter name precedes its
// extensions, and names equal after folding fall back to bytes: "RUN" comes before "Run".
bool FileStore::lessNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

const char* FileStore::hiveName(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::Users:
      return "HKEY_USERS";
    case Hive::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Hive::CurrentConfig:
      return "HKEY_CURRENT_CONFIG";
  }
  // Reached only by a value outside the enumeration.
  return "HKEY_LOCAL_MACHINE";
}

long FileStore::splitKeyPath(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return kInvalidParameter;
  std::string part;
  auto flush = [&]() -> bool {
    if (part.empty()) return true;
    // A dot component would name the current or parent directory and could lead out of the base
    // directory.
    if (part == "." || part == "..") return false;
    parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : path) {
    if (c == '\0') return kInvalidParameter;
    if (c == '\\' || c == '/') {
      if (!flush()) return kInvalidParameter;
    } else {
      part += c;
    }
  }
  return flush() ? kSuccess : kInvalidParameter;
}

// Expects parts without the hive name, since it tests parts[0]. SOFTWARE\App becomes
// SOFTWARE\WOW6432Node\App; a path that already names WOW6432Node is left alone, so the
// redirection is not applied twice.
void FileStore::applyView(Hive hive, View view, std::vector<std::string>& parts) {
  if (hive != Hive::LocalMachine || view == View::Wow64_64) return;
  if (parts.empty() || !equalsNoCase(parts[0], "SOFTWARE")) return;
  if (parts.size() > 1 && equalsNoCase(parts[1], "WOW6432Node")) return;
  parts.insert(parts.begin() + 1, "WOW6432Node");
}

// Returns kFileNotFound both when no entry matches and when dir itself is missing. actual is
// written only on success.
long FileStore::findEntry(const std::string& dir, const std::string& name, Kind kind,
                          std::string& actual) {
  std::string exact = name;
  if (kind == Kind::File) {
    // Files are stored under escaped names, so the exact probe needs the encoded form, while the
    // scan compares decoded names.
    const long rc = ValueFile::encodeName(name, exact);
    if (rc != kSuccess) return rc;
  }
  if (isKind(dir + "/" + exact, kind)) {
    actual = exact;
    return kSuccess;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  const long rc = scan(dir, kind, entries);
  if (rc != kSuccess) return rc;
  // Several spellings of one name (made by hand) resolve the same way every time.
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& e : entries) {
    // readdir order is arbitrary, so the smallest file name wins: with both "RUN" and "Run" on
    // disk, a lookup of "run" gives "RUN".
    if (equalsNoCase(e.first, name) && (!best || e.second < best->second)) best = &e;
  }
  if (!best) return kFileNotFound;
  actual = best->second;
  return kSuccess;
}

// Sorting gives the enumeration calls a stable index order. names is replaced only after a
// successful scan.
long FileStore::list(const std::string& dir, Kind kind, std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> entries;
  const long rc = scan(dir, kind, entries);
  if (rc != kSuccess) return rc;
  names.clear();
  for (auto& e : entries) names.push_back(std::move(e.first));
  std::sort(names.begin(), names.end(), lessNoCase);
  return kSuccess;
}

long FileStore::resolve(const std::string& base, const std::vector<std::string>& parts, bool create,
                        std::string& out) {
  // The usual case: every component is there as spelled, which the walk below would prefer at
  // each step anyway. One look at the whole path replaces a look per component (a key at the
  // usual depth is six components: six path walks of growing length on every open).
  if (!parts.empty()) {
    std::string exact = base;
    for (const std::string& part : parts) {
      exact += "/";
      exact += part;
    }
    if (isKind(exact, Kind::Directory)) {
      out = std::move(exact);
      return kSuccess;
    }
  }
  // The slow path handles differing case and missing components. With no parts and create unset it
  // returns base without checking that it exists.
  std::string dir = base;
  if (create) {
    // The root itself may be missing on a fresh machine.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fromErrno(ec.value());
  }
  for (const std::string& part : parts) {
    std::string actual;
    long rc = findEntry(dir, part, Kind::Directory, actual);
    // Only a missing component is created, with the spelling given; existing ones keep their
    // spelling on disk. Directories made before a later failure stay.
    if (rc == kFileNotFound && create) {
      const std::string path = dir + "/" + part;
      if (::mkdir(path.c_str(), 0755) == 0) {
        rc = kSuccess;
        actual = part;
      } else if (errno == EEXIST) {
        // Made meanwhile by another writer, or the name is taken by a value file.
        rc = findEntry(dir, part, Kind::Directory, actual);
        // mkdir saw the name but no directory matches it, so something else holds it.
        if (rc == kFileNotFound) rc = kCantWrite;
      } else {
        rc = fromErrno(errno);
      }
    }
    if (rc != kSuccess) return rc;
    dir += "/";
    dir += actual;
  }
  out = dir;
  return kSuccess;
}

// Never creates anything. With SOFTWARE on disk and parts software, New, the result ends in
// SOFTWARE/New.
std::string FileStore::locate(const std::string& base, const std::vector<std::string>& parts) {
  std::string dir = base;
  bool existing = true;
  for (const std::string& part : parts) {
    std::string actual = part;
    // After the first failed lookup the rest cannot exist below it, so the remaining parts are
    // appended without touching the disk.
    if (existing && findEntry(dir, part, Kind::Directory, actual) != kSuccess) {
      existing = false;
      actual = part;
    }
    dir += "/";
    dir += actual;
  }
  return dir;
}

}  // namespace registry
}  // namespace korvel
