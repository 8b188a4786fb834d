// Lexical path operations. Paths are Linux paths: both "\" and "/" are accepted as separators
// on input, results are written with "/". A leading "\\?\" or "\??\" (long-path and
// object-manager prefixes of stored paths) is stripped on input and never added. None of these
// touch the file system except fullPathName (the current directory) and
// expandEnvironmentStrings (the process environment). Thread-safe; no state.
#pragma once

#include <string>

namespace winutil {

class VFileName {
 public:
  // Separators unified, repeated ones collapsed, "." dropped, ".." removing the component
  // before it (kept when there is none or it is ".." itself); a leading and a trailing
  // separator (the latter only for paths longer than one character) are kept.
  static std::string normalize(const std::string& path);
  // The form file-system calls take: prefix stripped, separators written as "/". Nothing is
  // added: Linux has no short path limit to escape.
  static std::string addLongPathPrefix(const std::string& path);
  static std::string toLongPath(const std::string& path) { return addLongPathPrefix(path); }
  // The path without a leading "\\?\" or "\??\" (either separator).
  static std::string stripLongPathPrefix(const std::string& path);
  // directory joined with fileName (its leading separators dropped), then normalized. An empty
  // side gives the other one.
  static std::string combine(const std::string& directory, const std::string& fileName);
  // The parent of the normalized path: "/a/b.txt" -> "/a", "/a" -> "/", "/" -> "/", "a" -> "a".
  static std::string removeFileSpec(const std::string& path);
  // normalize, and ".." above the root of an absolute path is dropped ("/../a" -> "/a").
  static std::string canonicalize(const std::string& path);
  // %NAME% references replaced by the process environment's values (names case-sensitive);
  // undefined names and a lone "%" stay as written.
  static std::string expandEnvironmentStrings(const std::string& text);
  // The extension of the last component with its dot ("" when none): "a/b.tar.gz" -> ".gz".
  static std::string extension(const std::string& path);
  // The last component; a trailing separator stays with it ("a/b/" -> "b/").
  static std::string fileName(const std::string& path);
  // The path without extension(path).
  static std::string removeExtension(const std::string& path);
  // The relative path from `from` to `to` ("./x", "../y/x", "."); each side is a directory
  // or a file as its flag says. When the two cannot be related (one absolute, one relative),
  // canonicalize(to).
  static std::string relativePath(const std::string& from, const std::string& to,
                                  bool fromIsDirectory, bool toIsDirectory);
  static std::string trimTrailingSeparators(const std::string& path);
  static std::string trimLeadingSeparators(const std::string& path);
  // One "/" appended unless the path already ends in a separator; "" becomes "/".
  static std::string addTrailingBackslash(const std::string& path);
  static std::string addBackslash(const std::string& path) { return addTrailingBackslash(path); }
  // The last component, one trailing separator ignored: "/a/b/" and "/a/b" give "b".
  static std::string lastComponent(const std::string& path);
  static std::string toForwardSlashes(const std::string& path);
};

// The absolute, normalized form of fileName taken relative to directory (the current directory
// when directory is empty; a relative directory is taken from the current directory). An
// absolute fileName is taken as it is. Both empty: RunTime "Empty input path" (code 87); ".."
// above the root: RunTime "Invalid input path (<directory>) + (<fileName>)" (code 161).
std::string fullPathName(const std::string& directory, const std::string& fileName);
// The same without raising: false when a ".." climbs above the root (both empty: the current
// directory).
bool tryFullPathName(const std::string& directory, const std::string& fileName, std::string& out);

}  // namespace winutil
