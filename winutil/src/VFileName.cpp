/*
 * Takes path text apart, cleans it up and joins it, accepting '/' and '\' alike as separators and
 * writing '/' where it rebuilds a path. The functions normalize, canonicalize and fullPathName
 * share one walk, normalizeInto, and differ in what becomes of a ".." above the start. The work is
 * on text alone, so links are not followed and paths need not exist; only the current directory
 * and environment variables are read from outside.
 */
#include "winutil/VFileName.h"

#include "winutil/ErrorCodes.h"
#include "winutil/PathPolicy.h"
#include "winutil/RunTime.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace winutil {
namespace {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Length of a leading "\\?\" or "\??\" (separators of either kind), else 0.
std::size_t prefixLength(const std::string& p) {
  if (p.size() < 4 || !isSeparator(p[0]) || !isSeparator(p[3]) || p[2] != '?') return 0;
  if (isSeparator(p[1]) || p[1] == '?') return 4;
  return 0;
}

// What to do with a ".." that has nothing left to cancel. For "/../a", Keep gives "/../a", Drop
// gives "/a" and Fail gives up. In a relative path Drop keeps it, because the place it starts from
// is unknown.
enum class AboveRoot { Keep, Drop, Fail };

// The walk behind normalize, canonicalize and fullPathName. Returns false only for
// AboveRoot::Fail when a ".." would climb above the start.
bool normalizeInto(const std::string& path, AboveRoot mode, std::string& out) {
  const std::size_t begin = prefixLength(path);
  const std::size_t n = path.size();
  const bool leading = begin < n && isSeparator(path[begin]);
  // The length test keeps a lone "/" from counting as both leading and trailing.
  const bool trailing = n - begin > 1 && isSeparator(path[n - 1]);
  out.clear();
  out.reserve(n - begin + 1);
  if (leading) out += '/';
  const std::size_t base = out.size();
  // Where each kept component starts in out (before its separator), and whether it is "..".
  struct Mark {
    std::size_t at;
    bool dotDot;
  };
  // The first 32 marks live on the stack, so ordinary paths need no allocation for them; the 33rd
  // goes into heap[0].
  Mark local[32];
  std::vector<Mark> heap;
  std::size_t depth = 0;
  auto push = [&](Mark m) {
    if (depth < 32) {
      local[depth] = m;
    } else {
      if (heap.size() < depth - 31) heap.resize(depth - 31);
      heap[depth - 32] = m;
    }
    ++depth;
  };
  // Valid only while depth is above 0.
  auto top = [&]() -> Mark& { return depth <= 32 ? local[depth - 1] : heap[depth - 33]; };

  std::size_t i = begin;
  while (i < n) {
    while (i < n && isSeparator(path[i])) ++i;
    if (i >= n) break;
    std::size_t j = i;
    while (j < n && !isSeparator(path[j])) ++j;
    const std::size_t len = j - i;
    if (len == 1 && path[i] == '.') {
      i = j;
      continue;
    }
    const bool dotDot = len == 2 && path[i] == '.' && path[i + 1] == '.';
    if (dotDot) {
      // Cancels the previous component by cutting out back to its mark. In "a/b/../c" the mark of
      // b is 1, so "a/b" shrinks to "a" and the result is "a/c". A kept ".." cannot be canceled,
      // so "../.." stays whole.
      if (depth > 0 && !top().dotDot) {
        out.resize(top().at);
        --depth;
        i = j;
        continue;
      }
      if (mode == AboveRoot::Fail) return false;
      if (mode == AboveRoot::Drop && leading) {
        i = j;
        continue;
      }
    }
    // The mark is taken before the separator is written, so that a later cut removes both.
    push(Mark{out.size(), dotDot});
    // Nothing is added right after the leading slash, which would otherwise be doubled.
    if (out.size() > base) out += '/';
    out.append(path, i, len);
    i = j;
  }
  if (trailing) out += '/';
  return true;
}

// Splits on '/' only, so the path must be normalized first. Empty pieces are skipped: "/a/b/"
// gives a and b.
std::vector<std::string> components(const std::string& normal) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < normal.size()) {
    while (i < normal.size() && normal[i] == '/') ++i;
    std::size_t j = normal.find('/', i);
    if (j == std::string::npos) j = normal.size();
    if (j > i) parts.emplace_back(normal, i, j - i);
    i = j;
  }
  return parts;
}

}  // namespace

std::string VFileName::normalize(const std::string& path) {
  std::string out;
  normalizeInto(path, AboveRoot::Keep, out);
  return out;
}

std::string VFileName::canonicalize(const std::string& path) {
  std::string out;
  normalizeInto(path, AboveRoot::Drop, out);
  return out;
}

// No prefix is added: one already there is removed and backslashes become '/'.
std::string VFileName::addLongPathPrefix(const std::string& path) {
  return toForwardSlashes(stripLongPathPrefix(path));
}

std::string VFileName::stripLongPathPrefix(const std::string& path) {
  const std::size_t n = prefixLength(path);
  return n ? path.substr(n) : path;
}

std::string VFileName::combine(const std::string& directory, const std::string& fileName) {
  if (directory.empty()) return normalize(fileName);
  // Leading separators are dropped so that the file name is always taken below the directory: "/a"
  // and "/b" give "/a/b".
  const std::string tail = trimLeadingSeparators(fileName);
  if (tail.empty()) return normalize(directory);
  std::string joined = directory;
  joined += '/';
  joined += tail;
  return normalize(joined);
}

std::string VFileName::removeFileSpec(const std::string& path) {
  const std::string r = normalize(path);
  if (r.empty()) return r;
  // A trailing slash counts as an empty file name, so "/a/b/" becomes "/a/b" while "/a/b" becomes
  // "/a". If that slash is the only one, as in "/" or "a/", the path stays as it is.
  if (r.back() == '/') {
    const std::size_t last = r.size() - 1;
    return r.find('/') == last ? r : r.substr(0, last);
  }
  const std::size_t slash = r.rfind('/');
  if (slash == std::string::npos) return r;
  if (slash == 0) return "/";
  return r.substr(0, slash);
}

// Replaces each %NAME% by the variable's value. An unset name is copied with its percent signs,
// and so is "%%"; a percent sign without a partner is copied with the rest of the text. Inserted
// values are not expanded again.
std::string VFileName::expandEnvironmentStrings(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, open - i);
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(text, open, std::string::npos);
      break;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    const char* value =
        name.empty() || name.find('=') != std::string::npos ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out += value;
    } else {
      out.append(text, open, close - open + 1);
    }
    // The closing percent sign is used up even when the name was unset, so it cannot open the next
    // name.
    i = close + 1;
  }
  return out;
}

// The result includes the dot: "x.tar.gz" gives ".gz". A separator discards earlier dots, so
// "a.b/c" has no extension, while ".profile" is all extension.
std::string VFileName::extension(const std::string& path) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isSeparator(path[i])) {
      dot = std::string::npos;
    } else if (path[i] == '.') {
      dot = i;
    }
  }
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string VFileName::fileName(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    // Only a separator with a name after it moves the start, so trailing separators stay in the
    // result: "/a/b/" gives "b/".
    if (isSeparator(path[i]) && !isSeparator(path[i + 1])) start = i + 1;
  }
  return path.substr(start);
}

std::string VFileName::removeExtension(const std::string& path) {
  return path.substr(0, path.size() - extension(path).size());
}

// Drops the common leading components, then climbs with ".." and descends with the rest. From the
// file "/a/b/c" to "/a/d" the start is the folder "/a/b", and the result is "../d".
std::string VFileName::relativePath(const std::string& from, const std::string& to,
                                    bool fromIsDirectory, bool /*toIsDirectory*/) {
  std::string f = canonicalize(from);
  const std::string t = canonicalize(to);
  const bool fromAbsolute = !f.empty() && f[0] == '/';
  const bool toAbsolute = !t.empty() && t[0] == '/';
  // An absolute and a relative path share no known starting point, so the cleaned target is
  // returned.
  if (fromAbsolute != toAbsolute) return t;
  if (!fromIsDirectory) f = removeFileSpec(f);
  const std::vector<std::string> a = components(f);
  const std::vector<std::string> b = components(t);
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  // A ".." left on the start side cannot be walked back lexically.
  for (std::size_t k = common; k < a.size(); ++k) {
    if (a[k] == "..") return t;
  }
  std::string out;
  if (common == a.size()) {
    // The loop below puts '/' before each component, so "." keeps the result relative: from folder
    // "/a" to "/a/b" gives "./b".
    out = ".";
  } else {
    for (std::size_t k = common; k < a.size(); ++k) out += k == common ? ".." : "/..";
  }
  for (std::size_t k = common; k < b.size(); ++k) {
    out += '/';
    out += b[k];
  }
  return out;
}

// A path made only of separators becomes empty, so callers that may pass the root have to allow
// for that.
std::string VFileName::trimTrailingSeparators(const std::string& path) {
  std::size_t n = path.size();
  while (n > 0 && isSeparator(path[n - 1])) --n;
  return path.substr(0, n);
}

std::string VFileName::trimLeadingSeparators(const std::string& path) {
  std::size_t i = 0;
  while (i < path.size() && isSeparator(path[i])) ++i;
  return path.substr(i);
}

std::string VFileName::addTrailingBackslash(const std::string& path) {
  if (path.empty()) return "/";
  if (isSeparator(path.back())) return path;
  return path + '/';
}

std::string VFileName::lastComponent(const std::string& path) {
  std::size_t end = path.size();
  if (path.find_first_of("/\\") == std::string::npos) return path;
  // One trailing separator is ignored, so "/a/b/" gives "b", where fileName keeps the separator.
  if (end > 0 && isSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string VFileName::toForwardSlashes(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// An absolute file name wins and the directory is ignored; otherwise the directory is used, itself
// taken from the current directory if relative. Returns false when a ".." climbs above the root,
// as with "/a" and "../../x".
bool tryFullPathName(const std::string& directory, const std::string& fileName, std::string& out) {
  const std::string file = VFileName::stripLongPathPrefix(fileName);
  std::string joined;
  if (!file.empty() && isSeparator(file[0])) {
    joined = file;
  } else {
    std::string base = VFileName::stripLongPathPrefix(directory);
    if (base.empty() || !isSeparator(base[0])) {
      const std::string cwd = RunTime::currentDirectory();
      base = base.empty() ? cwd : cwd + '/' + base;
    }
    joined = file.empty() ? base : base + '/' + file;
  }
  if (!normalizeInto(joined, AboveRoot::Fail, out)) return false;
  // The length test spares the root, which trimming would empty.
  if (out.size() > 1) out = VFileName::trimTrailingSeparators(out);
  if (out.empty()) out = "/";
  return true;
}

std::string fullPathName(const std::string& directory, const std::string& fileName) {
  // Refused here because tryFullPathName would answer two empty strings with the current
  // directory.
  if (directory.empty() && fileName.empty()) {
    RunTime::throwException("Empty input path", win32::ERROR_INVALID_PARAMETER);
  }
  std::string out;
  if (!tryFullPathName(directory, fileName, out)) {
    RunTime::throwException("Invalid input path (%s) + (%s)", win32::ERROR_BAD_PATHNAME,
                            directory.c_str(), fileName.c_str());
  }
  return out;
}

}  // namespace winutil
