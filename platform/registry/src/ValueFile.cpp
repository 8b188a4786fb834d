/*
 * Stores one registry value per text file: a type name on the first line, optionally followed by
 * :hex, then the data. Parsing and formatting mirror each other, and formatting parses its own
 * text to decide whether the readable form is exact or hex is needed. Value names are escaped into
 * file names and back by a separate pair of functions. Reads are bounded in size, and writes go to
 * a temporary file that is renamed over the target, so a reader sees the old or the new content as
 * a whole.
 */
#include "ValueFile.h"

#include "FileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvel {
namespace registry {
namespace {

struct TypeName {
  std::uint32_t type;
  const char* name;
};
// Serves both directions: format writes these names and parse matches them regardless of case. A
// type not listed here cannot be stored.
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

const char* typeName(std::uint32_t type) {
  for (const auto& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  return nullptr;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whitespace and commas are skipped anywhere, even inside a pair. high holds the first digit of a
// pair and is -1 between pairs, so "01,ff" gives two bytes, "01,f" fails, and empty text gives no
// bytes.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    if (isSpace(c) || c == ',') continue;
    const int d = hexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return high < 0;
}

std::string toHex(const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2 + 1);
  for (std::uint8_t b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  out += '\n';
  return out;
}

// Accepts unsigned decimal or 0x hex that fits in the given bytes, and writes out only on success.
bool parseNumber(const std::string& text, int bytes, std::vector<std::uint8_t>& out) {
  const std::string t = trim(text);
  if (t.empty() || t[0] == '-' || t[0] == '+') return false;
  // A bare "0x" is too short to count as hex and then fails as decimal at the x.
  const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  std::uint64_t v = 0;
  const std::uint64_t limit = bytes == 4 ? 0xFFFFFFFFull : ~0ull;
  for (std::size_t i = hex ? 2 : 0; i < t.size(); ++i) {
    const int d = hex ? hexDigit(t[i]) : (t[i] >= '0' && t[i] <= '9' ? t[i] - '0' : -1);
    const unsigned base = hex ? 16 : 10;
    // Tests for overflow before multiplying. For four bytes and v = 429496729, a next digit 5
    // passes, giving 4294967295, while 6 lowers the bound to 429496728 and is refused.
    if (d < 0 || v > (limit - static_cast<unsigned>(d)) / base) return false;
    v = v * base + static_cast<unsigned>(d);
  }
  out.clear();
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return true;
}

// The data after the type line, less the one line end that ends the file.
std::string body(const std::string& text, std::size_t start) {
  std::string b = text.substr(start);
  if (!b.empty() && b.back() == '\n') {
    // Just one line end is removed, so a string that itself ends in a line feed keeps it.
    b.pop_back();
    if (!b.empty() && b.back() == '\r') b.pop_back();
  }
  return b;
}

// Turns file text into the bytes the registry type holds, adding the NULs that the text form
// leaves out.
bool parseText(std::uint32_t type, const std::string& data, std::vector<std::uint8_t>& out) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      out.assign(data.begin(), data.end());
      out.push_back(0);
      return true;
    case REG_MULTI_SZ: {
      out.clear();
      std::size_t pos = 0;
      // pos may equal the size, so a trailing line feed still yields a last empty item. Empty data
      // skips the loop and leaves only the closing NUL, an empty list.
      while (!data.empty() && pos <= data.size()) {
        std::size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        std::size_t lineEnd = end;
        // Files edited with CR LF line ends give the same items as those with LF.
        if (lineEnd > pos && data[lineEnd - 1] == '\r') --lineEnd;
        out.insert(out.end(), data.begin() + pos, data.begin() + lineEnd);
        out.push_back(0);
        pos = end + 1;
      }
      out.push_back(0);
      return true;
    }
    case REG_DWORD:
      return parseNumber(data, 4, out);
    case REG_QWORD:
      return parseNumber(data, 8, out);
    default:
      return parseHex(data, out);
  }
}

// The text form of the data, or false when the type has none for these bytes.
bool toText(const RawValue& v, std::string& text) {
  const auto& d = v.data;
  switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // The first NUL must also be the last byte. Data without a terminator or with a NUL inside
      // has no text form.
      if (d.empty() || std::find(d.begin(), d.end(), 0) != d.end() - 1) return false;
      text.assign(d.begin(), d.end() - 1);
      text += '\n';
      return true;
    case REG_MULTI_SZ:
      if (d.empty() || d.back() != 0) return false;
      text.clear();
      // A single NUL is the empty list, written as no lines at all.
      if (d.size() == 1) return true;
      // Both the last item and the list need their own NUL.
      if (d[d.size() - 2] != 0) return false;
      // Each item's NUL becomes a line feed and the closing NUL is dropped: a 0 b c 0 0 gives the
      // lines a and bc.
      for (std::size_t i = 0; i + 1 < d.size(); ++i)
        text += d[i] == 0 ? '\n' : static_cast<char>(d[i]);
      return true;
    case REG_DWORD:
    case REG_QWORD: {
      const std::size_t n = v.type == REG_DWORD ? 4 : 8;
      // A number of the wrong width would change its length when read back, so it is left to the
      // hex form.
      if (d.size() != n) return false;
      std::uint64_t x = 0;
      for (std::size_t i = 0; i < n; ++i) x |= static_cast<std::uint64_t>(d[i]) << (8 * i);
      text = std::to_string(x) + "\n";
      return true;
    }
    default:
      text = toHex(d);
      return true;
  }
}

}  // namespace

// out is replaced only when the whole text is valid.
long ValueFile::parse(const std::string& text, RawValue& out) {
  std::size_t start = 0;
  // Skips a UTF-8 byte order mark, which would otherwise become part of the type name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  std::size_t eol = text.find('\n', start);
  std::string line =
      trim(text.substr(start, eol == std::string::npos ? std::string::npos : eol - start));
  // Without a line feed the whole text is the type line and the data is empty.
  const std::size_t dataStart = eol == std::string::npos ? text.size() : eol + 1;
  bool hex = false;
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    // hex is the only accepted suffix; case and surrounding spaces do not matter, so "REG_DWORD :
    // HEX" is valid.
    if (!FileStore::equalsNoCase(trim(line.substr(colon + 1)), "hex")) return kInvalidData;
    hex = true;
    line = trim(line.substr(0, colon));
  }
  for (const auto& t : kTypeNames) {
    if (!FileStore::equalsNoCase(line, t.name)) continue;
    RawValue v;
    v.type = t.type;
    // The hex form needs no line end removed, since parseHex skips whitespace. It does not check
    // the length against the type; getNumber does that on reading.
    const bool ok = hex ? parseHex(text.substr(dataStart), v.data)
                        : parseText(t.type, body(text, dataStart), v.data);
    if (!ok) return kInvalidData;
    out = std::move(v);
    return kSuccess;
  }
  return kInvalidData;
}

// A DWORD of 5 becomes REG_DWORD and 5 on two lines. A REG_DWORD holding just the bytes 01 02
// becomes REG_DWORD:hex and 0102.
long ValueFile::format(const RawValue& value, std::string& text) {
  const char* name = typeName(value.type);
  if (!name) return kInvalidParameter;
  std::string data;
  if (toText(value, data)) {
    // Only what reads back to the same bytes may take the text form (a string ending in CR, a
    // list item holding a line feed or an empty list item would not).
    RawValue back;
    if (parse(std::string(name) + "\n" + data, back) == kSuccess && back.data == value.data) {
      text = std::string(name) + "\n" + data;
      return kSuccess;
    }
  }
  text = std::string(name) + ":hex\n" + toHex(value.data);
  return kSuccess;
}

// "@" is the file of the unnamed value, so a value really called "@" is stored as "%40". Otherwise
// only percent signs, backslashes and a leading dot are escaped: ".a%b" becomes "%2Ea%25b".
long ValueFile::encodeName(const std::string& name, std::string& fileName) {
  if (name.empty()) {
    fileName = "@";
    return kSuccess;
  }
  if (name == "@") {
    fileName = "%40";
    return kSuccess;
  }
  std::string f;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Neither character can occur in a file name, and a slash would point into another directory.
    if (c == '/' || c == '\0') return kInvalidParameter;
    if (c == '%') {
      f += "%25";
    } else if (c == '\\') {
      f += "%5C";
    } else if (c == '.' && i == 0) {
      f += "%2E";
    } else {
      f += c;
    }
  }
  // The limit applies after escaping: a name of 100 percent signs grows to 300 bytes and is
  // refused.
  if (f.size() > 255) return kInvalidParameter;
  fileName = std::move(f);
  return kSuccess;
}

// Decodes any percent sign followed by two hex digits, not just the escapes encodeName makes.
// Other percent signs stay, so a handmade file "50%" reads as "50%".
std::string ValueFile::decodeName(const std::string& fileName) {
  if (fileName == "@") return std::string();
  std::string name;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    if (fileName[i] == '%' && i + 2 < fileName.size() && hexDigit(fileName[i + 1]) >= 0 &&
        hexDigit(fileName[i + 2]) >= 0) {
      name += static_cast<char>(hexDigit(fileName[i + 1]) << 4 | hexDigit(fileName[i + 2]));
      i += 2;
    } else {
      name += fileName[i];
    }
  }
  return name;
}

bool ValueFile::isValueFileName(const std::string& fileName) {
  return !fileName.empty() && fileName[0] != '.';
}

// Opens first and checks the descriptor afterwards, so the file checked is the one read. out is
// filled only when reading and parsing both succeed.
long ValueFile::read(const std::string& path, RawValue& out) {
  // Non-blocking, so a FIFO put where a value belongs cannot hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileStore::fromErrno(errno);
  struct stat st;
  long rc = kSuccess;
  std::string text;
  if (::fstat(fd, &st) != 0) {
    rc = FileStore::fromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    rc = kFileNotFound;
  } else if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileSize) {
    rc = kInvalidData;
  } else {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
        // The file may grow after fstat, so the limit is checked again while reading.
        if (text.size() > kMaxFileSize) {
          rc = kInvalidData;
          break;
        }
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        rc = FileStore::fromErrno(errno);
        break;
      }
    }
  }
  ::close(fd);
  return rc == kSuccess ? parse(text, out) : rc;
}

long ValueFile::write(const std::string& dir, const std::string& fileName,
                      const std::string& text) {
  // The temporary file sits in the key's own directory because rename cannot cross file systems.
  // mkostemp replaces the Xs in place, hence the writable string.
  std::string tmp = dir + "/" + kTempPrefix + "XXXXXX";
  const int fd = ::mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kKeyDeleted : FileStore::fromErrno(errno, kCantWrite);
  const std::string target = dir + "/" + fileName;
  // An overwritten value keeps the mode an administrator gave it.
  struct stat st;
  const mode_t mode =
      ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
  // mkostemp creates the file for its owner alone, so the mode has to be set before the rename
  // makes it visible as the value.
  long rc = ::fchmod(fd, mode) == 0 ? kSuccess : FileStore::fromErrno(errno, kCantWrite);
  // write may take only part of the data, so the loop continues from what is done and retries
  // after a signal.
  for (std::size_t done = 0; rc == kSuccess && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      rc = FileStore::fromErrno(errno, kCantWrite);
    }
  }
  // close can report a delayed write error, which must stop the rename. An earlier error keeps
  // precedence.
  if (::close(fd) != 0 && rc == kSuccess) rc = FileStore::fromErrno(errno, kCantWrite);
  if (rc == kSuccess && ::rename(tmp.c_str(), target.c_str()) != 0) {
    // The directory can vanish between making the temporary file and renaming it.
    rc = errno == ENOENT ? kKeyDeleted : FileStore::fromErrno(errno, kCantWrite);
  }
  // Every failure after creation passes here, so no temporary file is left beside the values and
  // the old value stays in place.
  if (rc != kSuccess) ::unlink(tmp.c_str());
  return rc;
}

}  // namespace registry
}  // namespace korvel
