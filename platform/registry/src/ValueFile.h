// The on-disk form of one value: the type line, then the data as text (or as hex when the text
// form cannot hold the bytes exactly), and the file name made from the value name.
#pragma once

#include "korvel/registry/Registry.h"

#include <string>

namespace korvel {
namespace registry {

class ValueFile {
 public:
  // Prefix of the temporary files of atomic writes; never a value, never a change.
  static constexpr const char* kTempPrefix = ".korvel-tmp-";
  // Upper bound of a value file; larger files are refused rather than read into memory.
  static constexpr std::size_t kMaxFileSize = 16u << 20;

  static long parse(const std::string& text, RawValue& out);
  // kInvalidParameter for a type this store cannot name.
  static long format(const RawValue& value, std::string& text);

  // kInvalidParameter for a name holding "/" or NUL or too long for a file name.
  static long encodeName(const std::string& name, std::string& fileName);
  static std::string decodeName(const std::string& fileName);
  // Files whose names begin with "." are temporary files or foreign, never values.
  static bool isValueFileName(const std::string& fileName);

  // Reads and parses the file; kFileNotFound when it does not exist.
  static long read(const std::string& path, RawValue& out);
  // Replaces the file `fileName` of `dir` atomically with `text`.
  static long write(const std::string& dir, const std::string& fileName, const std::string& text);
};

}  // namespace registry
}  // namespace korvel
