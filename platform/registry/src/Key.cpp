/*
 * Represents an open key as the path of its directory, with subkeys as subdirectories and values
 * as files in it. Opening resolves a path once and stores the result; later operations look names
 * up again on disk, so a key can vanish while open. Typed getters all go through queryValue and
 * typed setters through setValue, which leave the file format to ValueFile. A flag on a 32-bit
 * view of the local machine root carries the WOW6432Node redirection over to subkey calls.
 */
#include "FileStore.h"
#include "ValueFile.h"
#include "korvel/registry/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvel {
namespace registry {
namespace {

// Shared by open and create; dir and wow32Root are meaningful only on success.
long openKey(Hive hive, const std::string& path, View view, bool create, std::string& dir,
             bool& wow32Root) {
  std::vector<std::string> parts;
  long rc = FileStore::splitKeyPath(path, parts);
  if (rc != kSuccess) return rc;
  // Has to run before the hive name is put in front, because it looks for SOFTWARE in the first
  // part.
  FileStore::applyView(hive, view, parts);
  // An empty path has no SOFTWARE part to redirect yet. The flag lets a later subkey call for
  // SOFTWARE\App reach SOFTWARE\WOW6432Node\App.
  wow32Root = parts.empty() && hive == Hive::LocalMachine && view != View::Wow64_64;
  parts.insert(parts.begin(), FileStore::hiveName(hive));
  rc = FileStore::resolve(rootDirectory(), parts, create, dir);
  if (rc != kSuccess) return rc;
  // A key the caller may not list is as unusable as on Windows, where the open is refused.
  if (::access(dir.c_str(), R_OK | X_OK) != 0) return FileStore::fromErrno(errno);
  return kSuccess;
}

}  // namespace

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

long Key::open(Hive hive, const std::string& path, View view, Key& out) {
  std::string dir;
  bool wow32Root = false;
  // out is closed before the attempt, so a failed open leaves it closed instead of on its former
  // key.
  out.close();
  const long rc = openKey(hive, path, view, false, dir, wow32Root);
  if (rc != kSuccess) return rc;
  out.dir_ = std::move(dir);
  out.wow32Root_ = wow32Root;
  return kSuccess;
}

long Key::create(Hive hive, const std::string& path, View view, Key& out) {
  std::string dir;
  bool wow32Root = false;
  out.close();
  const long rc = openKey(hive, path, view, true, dir, wow32Root);
  if (rc != kSuccess) return rc;
  out.dir_ = std::move(dir);
  out.wow32Root_ = wow32Root;
  return kSuccess;
}

// An empty path stands for a closed key; a successful open always stores at least the root plus
// the hive name.
bool Key::isOpen() const { return !dir_.empty(); }

void Key::close() {
  dir_.clear();
  wow32Root_ = false;
}

const std::string& Key::directory() const { return dir_; }

// An empty path opens the same key again. On failure out keeps its former key, unlike with open.
long Key::openSubkey(const std::string& path, Key& out) const {
  if (!isOpen()) return kInvalidHandle;
  std::vector<std::string> parts;
  long rc = FileStore::splitKeyPath(path, parts);
  if (rc != kSuccess) return rc;
  if (wow32Root_) FileStore::applyView(Hive::LocalMachine, View::Wow64_32, parts);
  std::string dir;
  rc = FileStore::resolve(dir_, parts, false, dir);
  // This also catches a vanished key on an empty path, since resolve returns its base unchecked in
  // that case.
  if (rc == kSuccess && ::access(dir.c_str(), R_OK | X_OK) != 0) rc = FileStore::fromErrno(errno);
  if (rc != kSuccess) return rc;
  // The result is built apart and moved in last, so out may be the very key this is called on.
  Key key;
  key.dir_ = std::move(dir);
  // The flag stays only while the key is still the root; below it the redirection has already been
  // applied.
  key.wow32Root_ = wow32Root_ && parts.empty();
  out = std::move(key);
  return kSuccess;
}

// Existing components are reused, so creating a key that is already there succeeds and opens it.
long Key::createSubkey(const std::string& path, Key& out) const {
  if (!isOpen()) return kInvalidHandle;
  std::vector<std::string> parts;
  long rc = FileStore::splitKeyPath(path, parts);
  if (rc != kSuccess) return rc;
  if (wow32Root_) FileStore::applyView(Hive::LocalMachine, View::Wow64_32, parts);
  struct stat st;
  // resolve creates its base when missing, so without this check a deleted key would silently come
  // back to life as a parent.
  if (::stat(dir_.c_str(), &st) != 0)
    return errno == ENOENT ? kKeyDeleted : FileStore::fromErrno(errno);
  std::string dir;
  rc = FileStore::resolve(dir_, parts, true, dir);
  if (rc != kSuccess) return rc;
  Key key;
  key.dir_ = std::move(dir);
  key.wow32Root_ = wow32Root_ && parts.empty();
  out = std::move(key);
  return kSuccess;
}

// Removes the subkey with everything below it.
long Key::deleteSubkey(const std::string& path) const {
  if (!isOpen()) return kInvalidHandle;
  std::vector<std::string> parts;
  long rc = FileStore::splitKeyPath(path, parts);
  if (rc != kSuccess) return rc;
  // Deleting the key itself through an empty path is not a subkey deletion.
  if (parts.empty()) return kInvalidParameter;
  // From a 32-bit root, the path SOFTWARE becomes SOFTWARE\WOW6432Node, so only the 32-bit branch
  // is deleted.
  if (wow32Root_) FileStore::applyView(Hive::LocalMachine, View::Wow64_32, parts);
  std::string dir;
  rc = FileStore::resolve(dir_, parts, false, dir);
  if (rc != kSuccess) return rc;
  // remove_all removes symbolic links themselves, never what they point to.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ec ? FileStore::fromErrno(ec.value()) : kSuccess;
}

// out is filled by ValueFile::read. A missing value and a missing key directory both give
// kFileNotFound.
long Key::queryValue(const std::string& name, RawValue& out) const {
  if (!isOpen()) return kInvalidHandle;
  std::string fileName;
  const long rc = FileStore::findEntry(dir_, name, FileStore::Kind::File, fileName);
  if (rc != kSuccess) return rc;
  return ValueFile::read(dir_ + "/" + fileName, out);
}

// The text ends at the first NUL or, if there is none, at the end of the data: the bytes a b 0 c
// give "ab". out is untouched on failure.
long Key::getString(const std::string& name, std::string& out) const {
  RawValue v;
  const long rc = queryValue(name, v);
  if (rc != kSuccess) return rc;
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return kUnsupportedType;
  std::size_t n = 0;
  while (n < v.data.size() && v.data[n] != 0) ++n;
  out.assign(v.data.begin(), v.data.begin() + static_cast<std::ptrdiff_t>(n));
  return kSuccess;
}

// Items end at a NUL and an empty item ends the list. The bytes a 0 b c 0 0 give "a" and "bc",
// then stop at the last NUL.
long Key::getMultiString(const std::string& name, std::vector<std::string>& out) const {
  RawValue v;
  const long rc = queryValue(name, v);
  if (rc != kSuccess) return rc;
  if (v.type != REG_MULTI_SZ) return kUnsupportedType;
  std::vector<std::string> list;
  std::size_t pos = 0;
  while (pos < v.data.size()) {
    std::size_t end = pos;
    while (end < v.data.size() && v.data[end] != 0) ++end;
    if (end == pos) break;
    list.emplace_back(v.data.begin() + static_cast<std::ptrdiff_t>(pos),
                      v.data.begin() + static_cast<std::ptrdiff_t>(end));
    // Steps over the NUL. After an unterminated last item this passes the end of the data, which
    // ends the loop.
    pos = end + 1;
  }
  out = std::move(list);
  return kSuccess;
}

namespace {

// The size must match exactly: too many bytes give kMoreData, too few kInvalidData. A mismatch is
// possible because the hex form of a value file accepts any byte count for any type.
long getNumber(const Key& key, const std::string& name, std::uint32_t type, std::size_t bytes,
               std::uint64_t& out) {
  RawValue v;
  const long rc = key.queryValue(name, v);
  if (rc != kSuccess) return rc;
  if (v.type != type) return kUnsupportedType;
  if (v.data.size() > bytes) return kMoreData;
  if (v.data.size() < bytes) return kInvalidData;
  std::uint64_t x = 0;
  // Lowest byte first, whatever the host's byte order: 10 27 00 00 gives 0x2710, or 10000.
  for (std::size_t i = 0; i < bytes; ++i) x |= static_cast<std::uint64_t>(v.data[i]) << (8 * i);
  out = x;
  return kSuccess;
}

// Inverse of the loop in getNumber: 258 in four bytes becomes 02 01 00 00.
std::vector<std::uint8_t> littleEndian(std::uint64_t v, int bytes) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

}  // namespace

long Key::getDword(const std::string& name, std::uint32_t& out) const {
  std::uint64_t v = 0;
  const long rc = getNumber(*this, name, REG_DWORD, 4, v);
  if (rc == kSuccess) out = static_cast<std::uint32_t>(v);
  return rc;
}

long Key::getQword(const std::string& name, std::uint64_t& out) const {
  return getNumber(*this, name, REG_QWORD, 8, out);
}

// Size negotiation as in the Win32 call: a null buffer with size asks for the length, and both
// null only test that the value can be read. For a 5-byte value and *size of 3, nothing is copied,
// *size becomes 5 and kMoreData is returned, with type already set.
long Key::queryValue(const std::string& name, std::uint32_t* type, void* buffer,
                     std::uint32_t* size) const {
  if (buffer && !size) return kInvalidParameter;
  RawValue v;
  const long rc = queryValue(name, v);
  if (rc != kSuccess) return rc;
  if (type) *type = v.type;
  if (!size) return kSuccess;
  const auto needed = static_cast<std::uint32_t>(v.data.size());
  if (buffer && *size < needed) {
    *size = needed;
    return kMoreData;
  }
  // Skipped for an empty value, whose data pointer may be null.
  if (buffer && needed) std::memcpy(buffer, v.data.data(), needed);
  *size = needed;
  return kSuccess;
}

// Stores the terminating NUL as part of the data. A NUL inside value is stored too, but getString
// stops at it.
long Key::setString(const std::string& name, const std::string& value, std::uint32_t type) const {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return kInvalidParameter;
  RawValue v;
  v.type = type;
  v.data.assign(value.begin(), value.end());
  v.data.push_back(0);
  return setValue(name, v);
}

// Each item gets a NUL and one more closes the list: "a", "bc" become a 0 b c 0 0, and an empty
// list becomes a single 0.
long Key::setMultiString(const std::string& name, const std::vector<std::string>& value) const {
  RawValue v;
  v.type = REG_MULTI_SZ;
  for (const std::string& s : value) {
    v.data.insert(v.data.end(), s.begin(), s.end());
    v.data.push_back(0);
  }
  v.data.push_back(0);
  return setValue(name, v);
}

long Key::setDword(const std::string& name, std::uint32_t value) const {
  return setValue(name, RawValue{REG_DWORD, littleEndian(value, 4)});
}

long Key::setQword(const std::string& name, std::uint64_t value) const {
  return setValue(name, RawValue{REG_QWORD, littleEndian(value, 8)});
}

long Key::setBinary(const std::string& name, const void* data, std::size_t size) const {
  // A null pointer is accepted only together with size zero, which stores an empty value.
  if (!data && size) return kInvalidParameter;
  RawValue v;
  v.type = REG_BINARY;
  if (size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    v.data.assign(p, p + size);
  }
  return setValue(name, v);
}

// The value is formatted before any lookup, so an unknown type is refused without touching the
// disk.
long Key::setValue(const std::string& name, const RawValue& value) const {
  if (!isOpen()) return kInvalidHandle;
  std::string text;
  long rc = ValueFile::format(value, text);
  if (rc != kSuccess) return rc;
  std::string fileName;
  // An existing value keeps its spelling: setting "PATH" where "Path" exists overwrites the file
  // for "Path".
  rc = FileStore::findEntry(dir_, name, FileStore::Kind::File, fileName);
  // A missing key directory also ends up here as not found; write then fails to make its temporary
  // file and reports kKeyDeleted.
  if (rc == kFileNotFound) rc = ValueFile::encodeName(name, fileName);
  if (rc != kSuccess) return rc == kFileNotFound ? kKeyDeleted : rc;
  return ValueFile::write(dir_, fileName, text);
}

long Key::deleteValue(const std::string& name) const {
  if (!isOpen()) return kInvalidHandle;
  std::string fileName;
  const long rc = FileStore::findEntry(dir_, name, FileStore::Kind::File, fileName);
  if (rc != kSuccess) return rc;
  return ::unlink((dir_ + "/" + fileName).c_str()) == 0 ? kSuccess : FileStore::fromErrno(errno);
}

// Each call lists and sorts the directory anew, so indices shift when subkeys come or go: after
// deleting index 0, the next subkey is at 0.
long Key::enumSubkey(std::uint32_t index, std::string& name) const {
  if (!isOpen()) return kInvalidHandle;
  std::vector<std::string> names;
  const long rc = FileStore::list(dir_, FileStore::Kind::Directory, names);
  if (rc != kSuccess) return rc;
  if (index >= names.size()) return kNoMoreItems;
  name = names[index];
  return kSuccess;
}

// Same scheme as enumSubkey. Names come back decoded, so the unnamed value appears as an empty
// string.
long Key::enumValue(std::uint32_t index, std::string& name) const {
  if (!isOpen()) return kInvalidHandle;
  std::vector<std::string> names;
  const long rc = FileStore::list(dir_, FileStore::Kind::File, names);
  if (rc != kSuccess) return rc;
  if (index >= names.size()) return kNoMoreItems;
  name = names[index];
  return kSuccess;
}

// A closed key or a failed listing gives an empty vector, indistinguishable from a key without
// subkeys.
std::vector<std::string> Key::subkeys() const {
  std::vector<std::string> names;
  if (isOpen()) FileStore::list(dir_, FileStore::Kind::Directory, names);
  return names;
}

std::vector<std::string> Key::valueNames() const {
  std::vector<std::string> names;
  if (isOpen()) FileStore::list(dir_, FileStore::Kind::File, names);
  return names;
}

// Like valueNames, but reports why a listing failed; names is then left as it was.
long Key::listValues(std::vector<std::string>& names) const {
  if (!isOpen()) return kInvalidHandle;
  return FileStore::list(dir_, FileStore::Kind::File, names);
}

}  // namespace registry
}  // namespace korvel
