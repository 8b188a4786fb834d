// Directory-tree helpers behind Key and ChangeWatcher: path checks, case-insensitive lookup,
// listing, errno to Win32 mapping.
#pragma once

#include "korvel/registry/Registry.h"

#include <string>
#include <vector>

namespace korvel {
namespace registry {

class FileStore {
 public:
  enum class Kind { Directory, File };

  // errno to a Win32 code; `otherwise` for errors without a closer match.
  static long fromErrno(int err, long otherwise = kRegistryIoFailed);

  static bool equalsNoCase(const std::string& a, const std::string& b);
  // Name order for enumeration: case-insensitive, then bytewise so the order is total.
  static bool lessNoCase(const std::string& a, const std::string& b);

  static const char* hiveName(Hive hive);

  // Splits a key path at "\" and "/", dropping empty components; kInvalidParameter for a
  // leading separator, "." or "..", or a NUL.
  static long splitKeyPath(const std::string& path, std::vector<std::string>& parts);
  // Inserts WOW6432Node after HKEY_LOCAL_MACHINE\SOFTWARE for the 32-bit and process views.
  static void applyView(Hive hive, View view, std::vector<std::string>& parts);

  // Finds the entry of `dir` whose (decoded, for files) name equals `name` case-insensitively,
  // preferring the exact spelling; `actual` is its file name.
  static long findEntry(const std::string& dir, const std::string& name, Kind kind,
                        std::string& actual);
  // Names of the directories, or of the value files (decoded), in enumeration order.
  static long list(const std::string& dir, Kind kind, std::vector<std::string>& names);

  // Walks `parts` below `base`, matching each case-insensitively; creates what is missing
  // when `create` is set. `out` is the directory reached.
  static long resolve(const std::string& base, const std::vector<std::string>& parts, bool create,
                      std::string& out);
  // The directory of the key if it exists, else the existing prefix plus the rest as given.
  static std::string locate(const std::string& base, const std::vector<std::string>& parts);
};

}  // namespace registry
}  // namespace korvel
