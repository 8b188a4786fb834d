// The Windows registry as a file-backed store.
//
// Root: $KORVEL_REGISTRY_ROOT (default /etc/korvel/registry), read anew at every open, so a
// test or a tool may point a process at another tree at any time. A key is a directory, hive
// first ("HKEY_LOCAL_MACHINE/SOFTWARE/Korvel/Zem Config/Config"); key names match
// case-insensitively (ASCII letters; the spelling on disk is the one of the first creator). A
// value is a regular file named after the value, also matched case-insensitively: its first
// line is the type (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY,
// REG_NONE), the rest its data as text: strings as UTF-8 (REG_MULTI_SZ one string per line),
// numbers in decimal (or 0x hex), binary in hex (white space ignored). One trailing newline
// and CR/LF line ends are tolerated, so files written by any editor or shell read as meant.
// Data the text form cannot hold exactly (a string without its terminating NUL, a DWORD of
// another size than 4, a string ending in CR, ...) is written as "<TYPE>:hex" followed by the
// raw bytes in hex; the library reads both forms.
//
// File names of values: the default (unnamed) value is "@". Other names are kept as they are,
// except that "%" becomes "%25", "\" becomes "%5C", a leading "." becomes "%2E" and a value
// literally named "@" is "%40"; so "lmmutex" is the file "lmmutex". Names beginning with "."
// are the library's temporary files and never values. A value name may hold any character
// but "/" and NUL. A key path may not begin with a separator nor hold a component "." or
// ".." or a NUL: such names give kInvalidParameter, never a path outside the root. A subkey
// and a value of one key cannot share a file name: creating the second gives kCantWrite.
//
// Writes are atomic (temporary file in the key's directory, rename; an overwritten value keeps
// its file mode), so an administrator may also set a value with two shell lines:
// clang-format off
//   mkdir -p "$KORVEL_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel/Zem Config/Config"
//   printf 'REG_SZ\nmymutex\n' > "$KORVEL_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel/Zem Config/Config/lmmutex"
// clang-format on
// (A reader may meet such a file half-written; a watcher wakes only once it is closed.)
//
// Views: the 32-bit view of HKEY_LOCAL_MACHINE\SOFTWARE is its subkey WOW6432Node, the 64-bit
// view the key itself. The components this layer serves were 32-bit programs, so the process's
// own view (View::Process) is the 32-bit view: every reader of the panel's key sees one set of
// values, whichever view it asks for by default.
//
// Results are Win32 codes (kSuccess, kFileNotFound for a missing key or value, kMoreData for a
// short buffer, kAccessDenied when the file system refuses, kInvalidData for a value file that
// does not parse, kUnsupportedType when a typed getter meets another type). Nothing here
// throws except on allocation failure. Thread safety: all functions may be called from any
// thread; a Key or a ChangeWatcher is used by one thread at a time.
#pragma once

#include "korvel/registry/registry_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace registry {

enum : long {
  kSuccess = 0,
  kFileNotFound = 2,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidData = 13,
  kDiskFull = 112,
  kInvalidParameter = 87,
  kMoreData = 234,
  kNoMoreItems = 259,
  kCantWrite = 1013,
  kRegistryIoFailed = 1016,
  kKeyDeleted = 1018,
  kUnsupportedType = 1630,
};

enum class Hive { LocalMachine, CurrentUser, Users, ClassesRoot, CurrentConfig };

// 0 = the process's own view, 1 = the 32-bit view, 2 or 3 = the 64-bit view (as callers pass it).
enum class View : int { Process = 0, Wow64_32 = 1, Wow64_64 = 2 };
REGISTRY_EXPORT View viewFromInt(int view);

enum ValueType : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

// The directory that holds the hives ($KORVEL_REGISTRY_ROOT or the default).
REGISTRY_EXPORT std::string rootDirectory();
// The directory of a key, as it is (or would be) on disk, with the view applied.
REGISTRY_EXPORT std::string keyDirectory(Hive hive, const std::string& path, View view);

// A raw value as the narrow Windows API hands it out: REG_SZ/REG_EXPAND_SZ are UTF-8 bytes with
// a terminating NUL; REG_MULTI_SZ each string with its NUL and a final NUL; REG_DWORD 4 and
// REG_QWORD 8 little-endian bytes; REG_BINARY the bytes.
struct RawValue {
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// An open key. Path separators are "\" or "/"; empty components inside a path are ignored.
// Operations on a Key that is not open give kInvalidHandle. A key opened at the root of
// HKEY_LOCAL_MACHINE keeps its view for the subkey paths opened from it, as on Windows.
class REGISTRY_EXPORT Key {
 public:
  Key();
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Opens an existing key; kFileNotFound when it does not exist.
  static long open(Hive hive, const std::string& path, View view, Key& out);
  // Opens the key, creating it and its parents when missing.
  static long create(Hive hive, const std::string& path, View view, Key& out);

  bool isOpen() const;
  void close();
  // Directory of the open key.
  const std::string& directory() const;

  long openSubkey(const std::string& path, Key& out) const;
  long createSubkey(const std::string& path, Key& out) const;
  // Deletes a subkey with everything under it.
  long deleteSubkey(const std::string& path) const;

  // Any type; "" names the default value.
  long queryValue(const std::string& name, RawValue& out) const;
  // The typed getters leave `out` untouched on failure (a caller may preset a default) and give
  // kUnsupportedType for a value of another type.
  // Strings (REG_SZ or REG_EXPAND_SZ, unexpanded) as UTF-8, up to the first NUL.
  long getString(const std::string& name, std::string& out) const;
  // The strings in stored order, ending at the first empty one.
  long getMultiString(const std::string& name, std::vector<std::string>& out) const;
  // REG_DWORD of 4 bytes; more data gives kMoreData, less kInvalidData.
  long getDword(const std::string& name, std::uint32_t& out) const;
  // REG_QWORD of 8 bytes; sizes as for getDword.
  long getQword(const std::string& name, std::uint64_t& out) const;
  // Windows-style fixed buffer: when `size` is too small, kMoreData with `size` set to what is
  // needed; a null buffer asks for the size.
  long queryValue(const std::string& name, std::uint32_t* type, void* buffer,
                  std::uint32_t* size) const;

  // Setters create or replace the value atomically; a value that exists under another case keeps
  // its spelling. A string type other than REG_SZ/REG_EXPAND_SZ gives kInvalidParameter.
  long setString(const std::string& name, const std::string& value,
                 std::uint32_t type = REG_SZ) const;
  long setMultiString(const std::string& name, const std::vector<std::string>& value) const;
  long setDword(const std::string& name, std::uint32_t value) const;
  long setQword(const std::string& name, std::uint64_t value) const;
  long setBinary(const std::string& name, const void* data, std::size_t size) const;
  long setValue(const std::string& name, const RawValue& value) const;
  long deleteValue(const std::string& name) const;

  // Enumeration in name order (case-insensitive); kNoMoreItems past the end.
  long enumSubkey(std::uint32_t index, std::string& name) const;
  long enumValue(std::uint32_t index, std::string& name) const;
  std::vector<std::string> subkeys() const;
  std::vector<std::string> valueNames() const;
  // The same names, or the code of a listing that failed (`names` then left untouched).
  long listValues(std::vector<std::string>& names) const;

 private:
  std::string dir_;
  // Opened at the root of HKEY_LOCAL_MACHINE in the 32-bit view: subkey paths are redirected.
  bool wow32Root_ = false;
};

// Watches a key (and optionally its whole subtree) for changes of values or subkeys: a value
// written (by the library or by any process closing the file after writing), renamed or
// deleted, a subkey created or deleted, the key itself deleted. The library's temporary files
// are not changes. Subkeys created after construction are watched too (subtree mode).
class REGISTRY_EXPORT ChangeWatcher {
 public:
  ChangeWatcher(const Key& key, bool subtree);
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // kSuccess when the watch is set up, else the Win32 code of the failure.
  long status() const;
  // Waits up to timeoutMs (-1: forever) for a change after construction or the previous wait.
  // Returns true on a change, false on time-out or when status() is not kSuccess.
  bool wait(int timeoutMs);
  // A descriptor that becomes readable on file-system activity under the key, for poll loops;
  // it may wake for activity that is no change (a temporary file): confirm with wait(0).
  // -1 when the watch could not be set up.
  int fd() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Convenience lookups by path (open, read, close), without raising; results as the Key getters.
REGISTRY_EXPORT long readString(Hive hive, const std::string& path, const std::string& name,
                                std::string& out, View view = View::Process);
REGISTRY_EXPORT long readDword(Hive hive, const std::string& path, const std::string& name,
                               std::uint32_t& out, View view = View::Process);
REGISTRY_EXPORT bool keyExists(Hive hive, const std::string& path, View view = View::Process);
REGISTRY_EXPORT bool valueExists(Hive hive, const std::string& path, const std::string& name,
                                 View view = View::Process);

// The panel's configuration key under HKEY_LOCAL_MACHINE.
inline constexpr const char* kPanelConfigKey = "SOFTWARE\\Korvel\\Zem Config\\Config";

}  // namespace registry
}  // namespace korvel
