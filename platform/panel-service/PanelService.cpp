// korvel_panel_service: a stand-in for the panel's management service.
//
// Serves the service pipe (an AF_UNIX SOCK_SEQPACKET socket) with the settings, passwords, AES
// keys, protected data and components of a small configuration file, keeps what the set and
// generate commands send (in memory), and answers in the pipe's framing: the 4-byte answer
// length as one message, then the payload as one message, or, past 64 KiB, as consecutive
// messages of at most 64 KiB (a socket refuses a message larger than its send buffer); a
// request's payload is read the same way, joined until its announced length. Its encoder is
// its own, written from the protocol, so that a byte-level mistake in the system's client does
// not hide in both ends.
//
// Clients are served independently: no client's half-sent frame or unread answers hold up
// another. A frame whose length has arrived must be complete within --frame-timeout; while a
// client leaves more than 1 MiB of answers unread its further requests wait in its socket, and
// a client that takes nothing for 30 seconds is dropped.
//
// Passwords and keys are served only to root, to the service's own account and to members of
// the configured group: the socket is mode 0660 with that group (0600 without one), and every
// connection's peer (SO_PEERCRED, with SO_PEERGROUPS for its supplementary groups) is checked
// before a byte is read; a refused peer is reported on stderr ("refused connection from uid
// U pid P") and in the record.
//
//   korvel_panel_service --config FILE (--pipe NAME | --socket PATH) [switches]
//   korvel_panel_service --help | --version
//
// NAME is a socket in $KORVEL_PIPE_DIR (default /run/korvel). Configuration lines ('#' starts a
// comment; values run to the end of the line):
//   setting NAME=VALUE     password NAME=VALUE     aeskey NAME=HEX32     data NAME=HEX
//   component NAME:KIND=VALUE     veid N     virtualization N     isve 0|1     group NAME
// The switches, for use and for tests, are the table kOptions (near main), which --help prints.
// Prints "ready <socket path>" on standard output once it listens. SIGTERM/SIGINT stop it; the
// socket is removed on the way out.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

struct Options {
  std::string config;
  std::string socketPath;
  std::string record;
  bool errorAll = false;
  std::string errorText;
  bool refuseStores = false;
  long blockSize = -1;
  int charSize = 2;
  bool oneMessage = false;
  long closeAfter = 0;
  long delayMs = 0;
  std::string user;
  bool exitOnEof = false;
  std::string group;
  long frameTimeoutMs = 10000;
  bool fixedAnswer = false;
  std::vector<std::uint8_t> answer;
};

struct Store {
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> passwords;
  std::map<std::string, Bytes> aesKeys;
  std::map<std::string, Bytes> data;
  std::map<std::string, std::string> components;  // "name:kind"
  std::int32_t veId = 0;
  std::int32_t virtualization = 0;
  bool isVe = false;
  std::string group;
};

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "korvel_panel_service: %s\n", text.c_str());
  std::exit(2);
}

bool parseHex(const std::string& text, Bytes& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

void loadConfig(const std::string& path, Store& store) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const std::size_t eq = rest.find('=');
    const std::string name = rest.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : rest.substr(eq + 1);
    Bytes bytes;
    if (kind == "setting" && eq != std::string::npos) {
      store.settings[name] = value;
    } else if (kind == "password" && eq != std::string::npos) {
      store.passwords[name] = value;
    } else if (kind == "aeskey" && parseHex(value, bytes)) {
      store.aesKeys[name] = bytes;
    } else if (kind == "data" && parseHex(value, bytes)) {
      store.data[name] = bytes;
    } else if (kind == "component" && eq != std::string::npos) {
      store.components[name] = value;
    } else if (kind == "veid") {
      store.veId = static_cast<std::int32_t>(std::strtol(rest.c_str(), nullptr, 10));
    } else if (kind == "virtualization") {
      store.virtualization = static_cast<std::int32_t>(std::strtol(rest.c_str(), nullptr, 10));
    } else if (kind == "isve") {
      store.isVe = rest == "1";
    } else if (kind == "group" && !rest.empty()) {
      store.group = rest;
    } else {
      die(path + ":" + std::to_string(number) + ": cannot read this line");
    }
  }
}

// --- the service's own encoding ---------------------------------------------------------------

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) {
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

void putString(Bytes& out, const std::string& text, int charSize) {
  if (charSize == 2) {
    // Written straight into place (a UTF-8 text never has more UTF-16 units than bytes), the
    // ASCII part four bytes at a time; the rest through UTF-16. The length is set at the end.
    const std::size_t head = out.size();
    put32(out, 0);
    out.push_back(2);
    const std::size_t at = out.size();
    out.resize(at + text.size() * 2);
    std::uint8_t* w = out.data() + at;
    std::size_t ascii = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#ifdef __SSE2__
    // Sixteen bytes at a time: none with the high bit, each widened with a zero byte.
    for (; ascii + 16 <= text.size(); ascii += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + ascii));
      if (_mm_movemask_epi8(a) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(a, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16),
                       _mm_unpackhi_epi8(a, _mm_setzero_si128()));
      w += 32;
    }
#endif
    for (; ascii + 4 <= text.size(); ascii += 4) {
      std::uint32_t four;
      std::memcpy(&four, text.data() + ascii, sizeof four);
      if ((four & 0x80808080u) != 0) break;
      // Each byte widened to a little-endian unit.
      const std::uint64_t x = four;
      const std::uint64_t units =
          (x & 0xFF) | (x & 0xFF00) << 8 | (x & 0xFF0000) << 16 | (x & 0xFF000000) << 24;
      std::memcpy(w, &units, sizeof units);
      w += sizeof units;
    }
#endif
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
      *w++ = static_cast<std::uint8_t>(text[ascii++]);
      *w++ = 0;
    }
    if (ascii < text.size()) {
      for (const char16_t u : utf8ToUtf16(text.substr(ascii))) {
        *w++ = static_cast<std::uint8_t>(u);
        *w++ = static_cast<std::uint8_t>(u >> 8);
      }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    const auto length = static_cast<std::uint32_t>(out.size() - at + 1);
    for (int i = 0; i < 4; ++i) out[head + i] = static_cast<std::uint8_t>(length >> (8 * i));
  } else {
    put32(out, static_cast<std::uint32_t>(text.size() + 1));
    out.push_back(static_cast<std::uint8_t>(charSize));
    out.insert(out.end(), text.begin(), text.end());
  }
}

void putBlock(Bytes& out, const Bytes& bytes) {
  put32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void putError(Bytes& out, const std::string& text) {
  put32(out, 0xFFFFFFFFu);
  putString(out, text, 2);
}

// A request's blocks, read front to back; a malformed one sets `bad`.
struct Request {
  const Bytes& p;
  std::size_t at = 0;
  bool bad = false;

  std::int64_t length() {
    if (p.size() - at < 4) {
      bad = true;
      return -1;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[at + i]) << (8 * i);
    at += 4;
    return static_cast<std::int32_t>(v);
  }
  Bytes block() {
    const std::int64_t n = length();
    if (bad || n < 0 || static_cast<std::uint64_t>(n) > p.size() - at) {
      bad = true;
      return {};
    }
    Bytes b(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + n));
    at += static_cast<std::size_t>(n);
    return b;
  }
  std::string string() {
    const Bytes b = block();
    if (bad || b.empty() || b[0] != 2) {
      bad = true;
      return {};
    }
    std::u16string units;
    for (std::size_t i = 1; i + 1 < b.size(); i += 2) {
      units += static_cast<char16_t>(b[i] | b[i + 1] << 8);
    }
    return utf16ToUtf8(units);
  }
};

// The wire bytes of a command identifier, from its text: the first three groups are reversed.
Bytes guid(const char* text) {
  std::string digits;
  for (const char* c = text; *c; ++c) {
    if (*c != '{' && *c != '}' && *c != '-') digits += *c;
  }
  Bytes b;
  if (!parseHex(digits, b) || b.size() != 16) die(std::string("bad identifier ") + text);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[5]);
  std::swap(b[6], b[7]);
  return b;
}

Bytes randomBytes(std::size_t n) {
  Bytes b(n);
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, b.data(), n) != static_cast<ssize_t>(n)) die("no random bytes");
  ::close(fd);
  return b;
}

class Service {
 public:
  Service(const Options& options, Store& store) : o_(options), s_(store) {
    if (!o_.record.empty()) {
      record_ = std::fopen(o_.record.c_str(), "a");
      if (record_ == nullptr) die("cannot write " + o_.record);
    }
  }

  // "connect <pid> <uid>" of the process at the other end.
  void noteConnection(int fd) {
    if (record_ == nullptr) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
    std::fprintf(record_, "connect %d %u\n", static_cast<int>(cred.pid),
                 static_cast<unsigned>(cred.uid));
    std::fflush(record_);
  }

  void note(const char* direction, const std::uint8_t* p, std::size_t n) {
    if (record_ == nullptr) return;
    std::fprintf(record_, "%s %s\n", direction, hex(p, n).c_str());
    std::fflush(record_);
  }

  // The answer payload for one request.
  Bytes answer(const Bytes& payload) {
    if (o_.fixedAnswer) return o_.answer;
    Request r{payload};
    const Bytes id = r.block();
    Bytes out;
    if (r.bad || id.size() != 16) {
      putError(out, "Malformed request");
      return out;
    }
    if (o_.errorAll) {
      putError(out, o_.errorText);
      return out;
    }
    const auto& commands = byIdentifier();
    const auto command = commands.find(id);
    if (command == commands.end()) {
      putError(out, "Unknown command " + hex(id.data(), id.size()));
    } else {
      (this->*command->second)(r, out);
    }
    return out;
  }

  // The answer's messages: the length alone, then the payload in pieces (or, with
  // --one-message, both in one).
  std::vector<Bytes> frame(const Bytes& out) const {
    std::vector<Bytes> messages;
    Bytes prefix;
    put32(prefix, static_cast<std::uint32_t>(out.size()));
    if (o_.oneMessage) {
      prefix.insert(prefix.end(), out.begin(), out.end());
      messages.push_back(std::move(prefix));
      return messages;
    }
    messages.push_back(std::move(prefix));
    for (std::size_t at = 0; at < out.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, out.size() - at);
      messages.emplace_back(out.begin() + static_cast<long>(at),
                            out.begin() + static_cast<long>(at + n));
    }
    return messages;
  }

  static constexpr std::size_t kPiece = 64 * 1024;

  FILE* record() const { return record_; }

 private:
  // Serves one command: reads the rest of the request from `r`, writes the answer to `out`.
  using Handler = void (Service::*)(Request& r, Bytes& out);

  struct Command {
    const char* id;  // as the protocol writes it
    Handler serve;
  };

  // Every command served, by the wire bytes of its identifier (made once).
  static const std::map<Bytes, Handler>& byIdentifier() {
    static const Command kCommands[] = {
        {"{AD3EBC3C-E6B9-4FCF-ABB9-ED1B3D524F22}", &Service::getString},
        {"{50A1A607-50B9-4DB3-92EC-B940EB87F8FF}", &Service::getPassword},
        {"{34D9F754-8BE8-46FE-9CF2-3AFDBE4E8DD8}", &Service::setPassword},
        {"{AFD8CF07-4E37-4326-8360-6260D41D90AB}", &Service::getAesKey},
        {"{1B886149-DD58-4278-8EF0-CCCFFDF5BA51}", &Service::generateAesKey},
        {"{5E62A1CD-24CD-4C49-BF7B-A9AB81343658}", &Service::getProtectedData},
        {"{792B7DC0-B4B7-456B-92D7-C27ECC1BEAE5}", &Service::setProtectedData},
        {"{8D8F8E26-032E-414A-8E10-02A4547778DB}", &Service::getVEId},
        {"{6FA39C12-43BC-63D3-5468-E35D239A0E83}", &Service::getVirtualization},
        {"{0D95E85D-00AD-46AA-ABAF-F03D10A2427E}", &Service::isVE},
        {"{943B58AA-49DE-47A5-AA59-0E010A48C341}", &Service::componentInfo},
    };
    static const std::map<Bytes, Handler> table = [] {
      std::map<Bytes, Handler> t;
      for (const Command& c : kCommands) t.emplace(guid(c.id), c.serve);
      return t;
    }();
    return table;
  }

  // A fixed-size answer: the value, or a block of --block-size bytes when that is given.
  void putFixed(Bytes& out, const Bytes& value) const {
    Bytes v = value;
    if (o_.blockSize >= 0) v.resize(static_cast<std::size_t>(o_.blockSize), 0x5A);
    putBlock(out, v);
  }

  static Bytes int32(std::int32_t value) {
    Bytes v;
    put32(v, static_cast<std::uint32_t>(value));
    return v;
  }

  void getString(Request& r, Bytes& out) {
    const std::string name = r.string();
    const auto it = s_.settings.find(name);
    if (r.bad) {
      putError(out, "Malformed request");
    } else if (it == s_.settings.end()) {
      putError(out, "Setting '" + name + "' is not defined");
    } else {
      putString(out, it->second, o_.charSize);
    }
  }

  void getPassword(Request& r, Bytes& out) {
    const std::string name = r.string();
    const auto it = s_.passwords.find(name);
    if (r.bad || it == s_.passwords.end()) {
      putError(out, "Password '" + name + "' is not stored");
    } else {
      putString(out, it->second, o_.charSize);
    }
  }

  void setPassword(Request& r, Bytes& out) {
    const std::string name = r.string();
    const std::string value = r.string();
    if (r.bad) {
      putError(out, "Malformed request");
    } else if (o_.refuseStores) {
      putError(out, "Storing is refused");
    } else {
      s_.passwords[name] = value;
    }
  }

  void getAesKey(Request& r, Bytes& out) {
    const std::string name = r.string();
    const auto it = s_.aesKeys.find(name);
    if (r.bad || it == s_.aesKeys.end()) {
      putError(out, "Key '" + name + "' is not stored");
    } else {
      putFixed(out, it->second);
    }
  }

  void generateAesKey(Request& r, Bytes& out) {
    const std::string name = r.string();
    if (r.bad) {
      putError(out, "Malformed request");
    } else {
      s_.aesKeys[name] = randomBytes(16);
    }
  }

  void getProtectedData(Request& r, Bytes& out) {
    const std::string name = r.string();
    const auto it = s_.data.find(name);
    if (r.bad || it == s_.data.end()) {
      putError(out, "Protected data '" + name + "' is not stored");
    } else {
      putBlock(out, it->second);
    }
  }

  void setProtectedData(Request& r, Bytes& out) {
    const std::string name = r.string();
    const Bytes value = r.block();
    if (r.bad) {
      putError(out, "Malformed request");
    } else if (o_.refuseStores) {
      putError(out, "Storing is refused");
    } else {
      s_.data[name] = value;
    }
  }

  void getVEId(Request&, Bytes& out) { putFixed(out, int32(s_.veId)); }

  void getVirtualization(Request&, Bytes& out) { putFixed(out, int32(s_.virtualization)); }

  void isVE(Request&, Bytes& out) {
    putFixed(out, Bytes{static_cast<std::uint8_t>(s_.isVe ? 1 : 0)});
  }

  void componentInfo(Request& r, Bytes& out) {
    const std::string name = r.string();
    const Bytes kind = r.block();
    if (r.bad || kind.size() != 4) {
      putError(out, "Malformed request");
    } else {
      const std::int32_t k = static_cast<std::int32_t>(kind[0] | kind[1] << 8 | kind[2] << 16 |
                                                       static_cast<std::uint32_t>(kind[3]) << 24);
      const auto it = s_.components.find(name + ":" + std::to_string(k));
      putString(out, it == s_.components.end() ? std::string() : it->second, o_.charSize);
    }
  }

  const Options& o_;
  Store& s_;
  std::FILE* record_ = nullptr;
};

std::int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The largest request payload: 16 MiB of data with the blocks around it.
constexpr std::uint32_t kMaxRequest = 16u * 1024 * 1024 + 64 * 1024;
// Unread answers past which a client's further requests stay in its socket.
constexpr std::size_t kMaxUnsent = 1024 * 1024;
// A client that takes none of its answers for this long is dropped.
constexpr std::int64_t kSendStallMs = 30000;

// One client: the frame being read, the answer messages not yet sent.
struct Connection {
  int fd = -1;
  bool readingPayload = false;
  std::uint32_t length = 0;
  Bytes payload;
  std::size_t got = 0;
  std::int64_t frameDeadline = 0;  // while a frame is under way
  std::deque<Bytes> out;
  std::size_t unsent = 0;
  std::int64_t lastProgress = 0;  // the last time the client took a message
  Bytes delayed;                  // an answer held back by --delay
  bool hasDelayed = false;
  std::int64_t delayedUntil = 0;
  long exchanges = 0;
  bool closeWhenSent = false;
};

class Server {
 public:
  Server(const Options& o, Service& service) : o_(o), service_(service) {}

  void accept(int listener, gid_t group, bool hasGroup) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    if (!known || !allowed(fd, cred, group, hasGroup)) {
      std::fprintf(stderr, "korvel_panel_service: refused connection from uid %u pid %d\n",
                   known ? static_cast<unsigned>(cred.uid) : ~0u,
                   known ? static_cast<int>(cred.pid) : -1);
      if (FILE* r = service_.record()) {
        std::fprintf(r, "refused %d %u\n", static_cast<int>(cred.pid),
                     static_cast<unsigned>(cred.uid));
        std::fflush(r);
      }
      ::close(fd);
      return;
    }
    service_.noteConnection(fd);
    Connection c;
    c.fd = fd;
    c.lastProgress = nowMs();
    connections_[fd] = std::move(c);
  }

  // One round of the loop: poll every client, serve what is ready, drop what must go.
  void pollOnce(int listener, gid_t group, bool hasGroup) {
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    fds.push_back({o_.exitOnEof ? 0 : -1, POLLIN, 0});
    std::int64_t wait = 200;
    const std::int64_t now = nowMs();
    for (auto& entry : connections_) {
      Connection& c = entry.second;
      short events = 0;
      if (!c.out.empty()) events |= POLLOUT;
      if (!c.hasDelayed && !c.closeWhenSent && c.unsent <= kMaxUnsent) events |= POLLIN;
      fds.push_back({c.fd, events, 0});
      if (c.hasDelayed) wait = std::min(wait, std::max<std::int64_t>(0, c.delayedUntil - now));
      if (c.readingPayload) {
        wait = std::min(wait, std::max<std::int64_t>(0, c.frameDeadline - now));
      }
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) die(std::string("poll: ") + std::strerror(errno));
    if (o_.exitOnEof && ready > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      char c;
      if (::read(0, &c, 1) <= 0) gStop = 1;
    }
    std::vector<int> gone;
    for (std::size_t i = 2; i < fds.size(); ++i) {
      Connection& c = connections_[fds[i].fd];
      if (!serve(c, ready > 0 ? fds[i].revents : 0)) gone.push_back(c.fd);
    }
    for (const int fd : gone) {
      ::close(fd);
      connections_.erase(fd);
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) accept(listener, group, hasGroup);
  }

  ~Server() {
    for (const auto& c : connections_) ::close(c.first);
  }

 private:
  // Root, the service's own account, and the configured group (primary or supplementary).
  static bool allowed(int fd, const ucred& cred, gid_t group, bool hasGroup) {
    if (cred.uid == 0 || cred.uid == ::geteuid()) return true;
    if (!hasGroup) return false;
    if (cred.gid == group) return true;
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      socklen_t len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
        groups.resize(len / sizeof(gid_t));
        for (const gid_t g : groups) {
          if (g == group) return true;
        }
        return false;
      }
      if (errno != ERANGE) return false;
      groups.resize(len / sizeof(gid_t) + 1);
    }
    return false;
  }

  // Serves one client for the events it has; false when it is to be closed.
  bool serve(Connection& c, short revents) {
    const std::int64_t now = nowMs();
    if (revents & POLLOUT) {
      if (!flush(c)) return false;
    }
    if (c.closeWhenSent && c.out.empty()) return false;
    if (!c.out.empty() && now - c.lastProgress > kSendStallMs) return false;
    if (c.hasDelayed && now >= c.delayedUntil) {
      c.hasDelayed = false;
      queue(c, c.delayed);
      c.delayed.clear();
      if (!flush(c)) return false;
    }
    if (revents & POLLIN) {
      if (!receive(c)) return false;
    } else if (revents & (POLLHUP | POLLERR)) {
      // Nothing to read and no way to write: gone, unless answers still leave.
      if (c.out.empty() && !c.hasDelayed) return false;
    }
    if (c.readingPayload && now > c.frameDeadline) return false;  // a stalled half frame
    return true;
  }

  // One message from the client; the frame's answer once the frame is whole.
  bool receive(Connection& c) {
    std::uint8_t head[8];
    std::uint8_t* into = head;
    std::size_t room = sizeof head;
    if (c.readingPayload) {
      into = c.payload.data() + c.got;
      room = c.length - c.got + 1;  // one more: a message longer than the rest shows
    }
    const ssize_t got = ::recv(c.fd, into, room, MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0) return false;
    service_.note("in", into, static_cast<std::size_t>(got));
    if (!c.readingPayload) {
      if (got != 4) return false;  // the length travels alone
      const std::uint32_t length =
          head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
      if (length > kMaxRequest) return false;
      c.length = length;
      c.got = 0;
      c.payload.assign(length + 1, 0);
      c.readingPayload = length > 0;
      c.frameDeadline = nowMs() + o_.frameTimeoutMs;
    } else {
      if (static_cast<std::size_t>(got) > c.length - c.got) return false;
      c.got += static_cast<std::size_t>(got);
      if (c.got < c.length) return true;
      c.readingPayload = false;
    }
    if (c.readingPayload) return true;
    c.payload.resize(c.length);
    Bytes out = service_.answer(c.payload);
    c.payload.clear();
    c.payload.shrink_to_fit();
    ++c.exchanges;
    if (o_.closeAfter > 0 && c.exchanges >= o_.closeAfter) c.closeWhenSent = true;
    if (o_.delayMs > 0) {
      c.delayed = std::move(out);
      c.hasDelayed = true;
      c.delayedUntil = nowMs() + o_.delayMs;
      return true;
    }
    queue(c, out);
    return flush(c);
  }

  void queue(Connection& c, const Bytes& out) {
    if (c.out.empty()) c.lastProgress = nowMs();
    for (Bytes& m : service_.frame(out)) {
      c.unsent += m.size();
      c.out.push_back(std::move(m));
    }
  }

  // Sends what the socket takes now; false when the client is gone.
  bool flush(Connection& c) {
    while (!c.out.empty()) {
      const Bytes& m = c.out.front();
      const ssize_t sent = ::send(c.fd, m.data(), m.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      service_.note("out", m.data(), m.size());
      c.unsent -= m.size();
      c.out.pop_front();
      c.lastProgress = nowMs();
    }
    return true;
  }

  const Options& o_;
  Service& service_;
  std::map<int, Connection> connections_;
};

long number(const char* text, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') die(std::string("bad number for ") + what);
  return v;
}

// What the command line asks for.
struct CommandLine {
  Options o;
  std::string pipe;
  std::string group;
  bool help = false;
  bool version = false;
};

// One option: its name, the name of its value (none for a switch), what it sets, and its text
// in --help (lines after the first are indented under it).
struct Option {
  const char* name;
  const char* value;
  void (*set)(CommandLine& line, const char* value);
  const char* help;
  bool forTests;
};

const Option kOptions[] = {
    {"--config", "FILE", [](CommandLine& l, const char* v) { l.o.config = v; },
     "the configuration file (its lines: see the man page)", false},
    {"--pipe", "NAME", [](CommandLine& l, const char* v) { l.pipe = v; },
     "serve the socket NAME in $KORVEL_PIPE_DIR\n(default /run/korvel)", false},
    {"--socket", "PATH", [](CommandLine& l, const char* v) { l.o.socketPath = v; },
     "serve the socket PATH", false},
    {"--group", "NAME", [](CommandLine& l, const char* v) { l.group = v; },
     "the group whose members may connect (replaces the file's\n\"group\")", false},
    {"--frame-timeout", "MS",
     [](CommandLine& l, const char* v) { l.o.frameTimeoutMs = number(v, "--frame-timeout"); },
     "the time a started frame may take to arrive whole\n(default 10000)", false},
    {"--help", nullptr, [](CommandLine& l, const char*) { l.help = true; },
     "print this text and exit", false},
    {"--version", nullptr, [](CommandLine& l, const char*) { l.version = true; },
     "print the program's version and exit", false},
    {"--record", "FILE", [](CommandLine& l, const char* v) { l.o.record = v; },
     "append every message: \"in <hex>\" or \"out <hex>\", one per\nline, \"connect <pid> "
     "<uid>\" for every client and\n\"refused <pid> <uid>\" for every refused one",
     true},
    {"--error", "TEXT",
     [](CommandLine& l, const char* v) {
       l.o.errorAll = true;
       l.o.errorText = v;
     },
     "answer every command with an error block holding TEXT", true},
    {"--refuse-stores", nullptr, [](CommandLine& l, const char*) { l.o.refuseStores = true; },
     "answer setPassword and setProtectedData with an error block\n(the stored values stay as "
     "they were); every other command\nis served",
     true},
    {"--block-size", "N",
     [](CommandLine& l, const char* v) { l.o.blockSize = number(v, "--block-size"); },
     "answer the fixed-size commands (getAesKey, getVEId,\ngetVirtualization, isVE) with a "
     "block of N bytes",
     true},
    {"--char-size", "N",
     [](CommandLine& l, const char* v) {
       l.o.charSize = static_cast<int>(number(v, "--char-size"));
     },
     "write answer strings with character size N (1: UTF-8 bytes)", true},
    {"--one-message", nullptr, [](CommandLine& l, const char*) { l.o.oneMessage = true; },
     "send the answer length and the payload in one message", true},
    {"--close-after", "N",
     [](CommandLine& l, const char* v) { l.o.closeAfter = number(v, "--close-after"); },
     "end each connection after N exchanges", true},
    {"--delay", "MS", [](CommandLine& l, const char* v) { l.o.delayMs = number(v, "--delay"); },
     "hold each answer back this long (that client only)", true},
    {"--answer-hex", "HEX",
     [](CommandLine& l, const char* v) {
       l.o.fixedAnswer = true;
       if (!parseHex(v, l.o.answer)) die("bad hex after --answer-hex");
     },
     "answer every command with these bytes as the payload", true},
    {"--answer-ff", "N",
     [](CommandLine& l, const char* v) {
       l.o.fixedAnswer = true;
       l.o.answer.assign(static_cast<std::size_t>(number(v, "--answer-ff")), 0xFF);
     },
     "answer every command with N bytes FF as the payload", true},
    {"--user", "NAME", [](CommandLine& l, const char* v) { l.o.user = v; },
     "serve as that account, with its groups (the socket is made\nafter the switch)", true},
    {"--exit-on-eof", nullptr, [](CommandLine& l, const char*) { l.o.exitOnEof = true; },
     "stop when standard input ends (a test's handle on the\nprocess)", true},
};

const char kUsage[] =
    "usage: " KORVEL_PROGRAM_NAME " --config FILE (--pipe NAME | --socket PATH) [switches]";

void printHelp() {
  std::printf(
      "%s\nA stand-in for the panel's management service: serves the service pipe "
      "from a small configuration file.\n",
      kUsage);
  for (const bool forTests : {false, true}) {
    std::printf("%s\n", forTests ? "Switches for tests:" : "Options:");
    for (const Option& option : kOptions) {
      if (option.forTests != forTests) continue;
      std::string left = option.name;
      if (option.value != nullptr) left += std::string(" ") + option.value;
      const char* text = option.help;
      std::printf("  %-19s ", left.c_str());
      for (const char* newline; (newline = std::strchr(text, '\n')) != nullptr;
           text = newline + 1) {
        std::printf("%.*s\n%22s", static_cast<int>(newline - text), text, "");
      }
      std::printf("%s\n", text);
    }
  }
}

// The command line read front to back; --help and --version answer where they stand.
CommandLine parse(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const Option& o) { return a == o.name; });
    if (option == std::end(kOptions)) die("unknown argument " + a);
    const char* value = nullptr;
    if (option->value != nullptr) {
      if (i + 1 >= argc) die("missing value after " + a);
      value = argv[++i];
    }
    option->set(line, value);
    if (line.help || line.version) break;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line = parse(argc, argv);
  if (line.help) {
    printHelp();
    return 0;
  }
  if (line.version) {
    std::printf("%s %s\n", KORVEL_PROGRAM_NAME, KORVEL_VERSION);
    return 0;
  }
  Options& o = line.o;
  const std::string& pipe = line.pipe;
  std::string& group = line.group;
  if (o.config.empty() || (pipe.empty() && o.socketPath.empty())) {
    die(kUsage);
  }
  if (!pipe.empty()) {
    if (pipe.find('/') != std::string::npos || pipe == "." || pipe == "..") die("bad pipe name");
    const char* dir = std::getenv("KORVEL_PIPE_DIR");
    o.socketPath = std::string(dir != nullptr && *dir ? dir : "/run/korvel") + "/" + pipe;
  }
  Store store;
  loadConfig(o.config, store);
  if (group.empty()) group = store.group;
  gid_t groupId = 0;
  const bool hasGroup = !group.empty();
  if (hasGroup) {
    const struct group* g = ::getgrnam(group.c_str());
    if (g == nullptr) die("no group " + group);
    groupId = g->gr_gid;
  }

  if (!o.user.empty()) {
    const passwd* pw = ::getpwnam(o.user.c_str());
    if (pw == nullptr) die("no account " + o.user);
    // The account's own groups, not the starter's: the peer checks and every file the service
    // opens then see the account as it is.
    if (::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 ||
        ::setuid(pw->pw_uid) != 0) {
      die("cannot switch to " + o.user);
    }
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener < 0 || o.socketPath.size() >= sizeof address.sun_path) die("cannot make the socket");
  std::memcpy(address.sun_path, o.socketPath.data(), o.socketPath.size());
  ::unlink(o.socketPath.c_str());
  // Made owner-only; opened to the group once the group is set.
  const mode_t oldMask = ::umask(0177);
  const int bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(oldMask);
  if (bound != 0 || ::listen(listener, 64) != 0) {
    die("cannot listen on " + o.socketPath + ": " + std::strerror(errno));
  }
  if (hasGroup && (::chown(o.socketPath.c_str(), static_cast<uid_t>(-1), groupId) != 0 ||
                   ::chmod(o.socketPath.c_str(), 0660) != 0)) {
    die("cannot give the socket to group " + group + ": " + std::strerror(errno));
  }
  std::printf("ready %s\n", o.socketPath.c_str());
  std::fflush(stdout);

  Service service(o, store);
  {
    Server server(o, service);
    while (!gStop) server.pollOnce(listener, groupId, hasGroup);
  }
  ::unlink(o.socketPath.c_str());
  ::close(listener);
  return 0;
}
