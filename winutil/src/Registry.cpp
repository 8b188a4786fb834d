/*
 * Reads, writes and watches registry keys on top of the korvel::registry store. A lookup by path
 * opens the key for that one call, unless readPanelKeyOnce has switched on a process-wide cache
 * that answers for kConfigKey; a `values` object opens its key once for many queries. The lookups
 * return a code for a value that cannot be read and throw for one of the wrong type, while getstr
 * and getMulti throw for both. notifyChange waits in the calling thread or leaves the watch to a
 * thread that the key owns.
 */
#include "winutil/Registry.h"

#include "winutil/ErrorCodes.h"
#include "winutil/SyncObjects.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace winutil {
namespace registry {
namespace {

namespace kr = korvel::registry;

// Malformed data is thrown, not returned, so a caller that treats a non-zero code as "not set"
// does not take a damaged value for a missing one.
[[noreturn]] void invalid(const char* what, const std::string& name) {
  throw vexception(std::string("RegQueryValueEx invalid ") + what + " of '" + name + "'",
                   WINUTIL_LOCATION("", "registry::lookup"));
}

// A DWORD from what a query found (its code and the raw value).
long dwordOf(long rc, const kr::RawValue& raw, const std::string& shownName, std::uint32_t* value) {
  if (rc != kr::kSuccess) return rc;
  // A REG_DWORD of more than four bytes is reported by code, as data too large for the caller's
  // four bytes; a shorter one throws below.
  if (raw.type == REG_DWORD && raw.data.size() > 4) return win32::ERROR_MORE_DATA;
  if (raw.type != REG_DWORD) invalid("type", shownName);
  // The size has to be settled before the bytes are indexed. They are read lowest first: 01 02 00
  // 00 gives 0x0201, which is 513.
  if (raw.data.size() != 4) invalid("size", shownName);
  *value = static_cast<std::uint32_t>(raw.data[0]) | static_cast<std::uint32_t>(raw.data[1]) << 8 |
           static_cast<std::uint32_t>(raw.data[2]) << 16 |
           static_cast<std::uint32_t>(raw.data[3]) << 24;
  return kr::kSuccess;
}

// A string from what a query found.
long stringOf(long rc, const kr::RawValue& raw, const std::string& shownName, std::string& value) {
  if (rc != kr::kSuccess) return rc;
  if (raw.type != REG_SZ && raw.type != REG_EXPAND_SZ) invalid("type", shownName);
  std::string text(raw.data.begin(), raw.data.end());
  // The text ends at the first NUL, so the bytes of "a", NUL, "b" give "a". Data without a NUL is
  // taken whole.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  value = raw.type == REG_EXPAND_SZ ? VFileName::expandEnvironmentStrings(text) : text;
  return kr::kSuccess;
}

// Names compare as the registry compares them: ASCII letters without regard to case.
bool sameNameNoCase(const std::string& a, const std::string& b) {
  // Bytes outside A to Z must match exactly, so "Path" equals "PATH" but accented letters in
  // different case do not match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

long readDword(const kr::Key& k, const std::string& valueName, const std::string& shownName,
               std::uint32_t* value) {
  kr::RawValue raw;
  const long rc = k.queryValue(valueName, raw);
  return dwordOf(rc, raw, shownName, value);
}

long readString(const kr::Key& k, const std::string& valueName, const std::string& shownName,
                std::string& value) {
  kr::RawValue raw;
  const long rc = k.queryValue(valueName, raw);
  return stringOf(rc, raw, shownName, value);
}

// Whether some value file could have the name (the store's naming: no "/" nor NUL, at most 255
// bytes once "%", a backslash and a leading "." are escaped). The store refuses any other name
// without looking, with its own code.
bool possibleValueName(const std::string& name) {
  // Counts the escaped length, three bytes for an escaped character: ".a%" counts 3 + 1 + 3 = 7. A
  // name of 85 "%" signs just fits with 255, and 86 do not. The empty name passes.
  std::size_t length = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '/' || c == '\0') return false;
    length += c == '%' || c == '\\' || (c == '.' && i == 0) ? 3 : 1;
  }
  return length <= 255;
}

// The panel's key as the process read it once (readPanelKeyOnce): the code of its opening, the
// names of its values and every value asked for, by the name it was asked for (two spellings of
// one name may find different files made by hand, as the lookups by path do).
class PanelKeyOnce {
 public:
  static PanelKeyOnce& instance() {
    // Never destroyed: a static object's destructor may still look a setting up at exit.
    static PanelKeyOnce* const once = new PanelKeyOnce;
    return *once;
  }

  // Switching either way forgets all that was read, so the next query opens the key again.
  void turn(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    on_.store(on);
    read_ = false;
    key_.close();
    names_.clear();
    values_.clear();
  }

  // Called without the lock, which is why `on_` is atomic. The subkey must match kConfigKey
  // exactly, letter case included. The cached key is opened in the 32-bit view, so lookups in the
  // 64-bit view have to go by path.
  bool applies(Hive root, const std::string& subKey, int view) const {
    return on_.load() && root == HKEY_LOCAL_MACHINE && subKey == kConfigKey &&
           kr::viewFromInt(view) != kr::View::Wow64_64;
  }

  // The value as the lookup by path finds it at its first asking (`together`: as `values`
  // does, where a name that no value can have is not found either).
  long query(const std::string& valueName, kr::RawValue& out, bool together) {
    std::lock_guard<std::mutex> guard(lock_);
    // The root directory is asked for on each query, so what was read under one root is not served
    // after the root changes.
    const std::string root = kr::rootDirectory();
    if (!read_ || root != root_) readKey(root);
    if (openCode_ != kr::kSuccess) return openCode_;
    // A name missing from the listing is answered without going to the store. A single lookup of
    // an impossible name still goes on to queryValue, so that the caller gets the store's own
    // code.
    if (listed_ && (together || possibleValueName(valueName)) && !listedName(valueName))
      return kr::kFileNotFound;
    for (const Read& value : values_) {
      if (value.name == valueName) {
        out = value.raw;
        return value.code;
      }
    }
    // Failures are kept as well: a value that could not be read gives the same code until the
    // cache is reset.
    Read value{valueName, 0, {}};
    value.code = key_.queryValue(valueName, value.raw);
    values_.push_back(value);
    // values_ holds its own copy by now, so the local one can be moved out.
    out = std::move(value.raw);
    return value.code;
  }

 private:
  struct Read {
    std::string name;
    long code;
    kr::RawValue raw;
  };

  // The caller holds lock_. `read_` is set before the outcome is known, so a failed opening is
  // remembered too and not tried again on each query.
  void readKey(const std::string& root) {
    values_.clear();
    names_.clear();
    root_ = root;
    read_ = true;
    openCode_ = kr::Key::open(HKEY_LOCAL_MACHINE, kConfigKey, kr::View::Wow64_32, key_);
    // Without a listing, each value is looked for (once) on its own.
    listed_ = openCode_ == kr::kSuccess && key_.listValues(names_) == kr::kSuccess;
  }

  bool listedName(const std::string& valueName) const {
    for (const std::string& name : names_) {
      if (sameNameNoCase(name, valueName)) return true;
    }
    return false;
  }

  std::atomic<bool> on_{false};
  std::mutex lock_;
  bool read_ = false;
  std::string root_;
  kr::Key key_;
  long openCode_ = kr::kSuccess;
  bool listed_ = false;
  std::vector<std::string> names_;
  std::vector<Read> values_;
};

// The panel's key read once, when that applies to the lookup: true with `rc` and `raw` set.
bool queryOnce(Hive root, const std::string& subKey, int view, const std::string& valueName,
               long& rc, kr::RawValue& raw) {
  // False means the lookup does not concern the cache and the caller must open the key itself.
  // True does not mean the value was found; that is in `rc`.
  PanelKeyOnce& once = PanelKeyOnce::instance();
  if (!once.applies(root, subKey, view)) return false;
  rc = once.query(valueName, raw, false);
  return true;
}

std::string pathName(const std::string& subKey, const std::string& valueName) {
  return subKey + "\\" + valueName;
}

[[noreturn]] void notifyFailed(std::uint32_t code) {
  throwOSException("RegNotifyChangeKeyValue", code, WINUTIL_LOCATION("", "registry::notifyChange"));
}

// Only a missing path counts as a deleted key. Another stat failure, such as a denied permission,
// does not.
bool keyGone(const kr::Key& k) {
  struct stat st {};
  return ::stat(k.directory().c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Reads until nothing is left. The descriptor has to be non-blocking, or the last read would wait.
void drainEventFd(int fd) {
  std::uint64_t value;
  while (::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
  }
}

}  // namespace

// An asynchronous notification: a thread that waits on the watch (made before notifyChange
// returned, so no change is missed) and sets the event once.
struct key::Notification {
  // The thread is started last because run() uses the watcher and `stop` at once. If the eventfd
  // cannot be made, the constructor throws before there is a thread to join.
  Notification(std::unique_ptr<kr::ChangeWatcher> w, VEvent* e)
      : watcher(std::move(w)), event(e), owner(::getpid()) {
    stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) notifyFailed(lastError());
    thread = std::thread([this] { run(); });
  }
  ~Notification() {
    // Destroying a joinable std::thread calls std::terminate, so in the child the handle is moved
    // into a heap object that is never deleted.
    if (::getpid() != owner) {
      // A forked child has no such thread: its handle is left alone, never joined.
      static_cast<void>(new std::thread(std::move(thread)));
      return;
    }
    const std::uint64_t one = 1;
    if (::write(stop, &one, sizeof one) < 0) {
      // The thread still ends: the descriptor is closed after the join at the latest.
    }
    // The join comes before the close, because the thread polls `stop` until it ends. After the
    // join it can no longer touch the event.
    thread.join();
    ::close(stop);
  }
  void run() {
    for (;;) {
      struct pollfd fds[2] = {{watcher->fd(), POLLIN, 0}, {stop, POLLIN, 0}};
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno != EINTR) return;
      // `stop` is looked at before the watch, so a change that arrives together with the stop
      // request no longer sets the event.
      if (fds[1].revents & POLLIN) return;
      // Readiness alone is not enough: the event is set only when wait(0) confirms a change,
      // otherwise the loop polls again.
      if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && watcher->wait(0)) {
        event->set();
        return;
      }
    }
  }

  std::unique_ptr<kr::ChangeWatcher> watcher;
  // Not owned: it must stay alive until the thread has set it or has been joined.
  VEvent* event;
  // The process that started the thread; the destructor compares it with its own to notice a fork.
  pid_t owner;
  int stop = -1;
  std::thread thread;
};

key::key() = default;

// The special members are defaulted here, below the definition of Notification, because destroying
// or replacing notification_ needs the complete type.
key::~key() = default;

key::key(key&& other) noexcept = default;

key& key::operator=(key&& other) noexcept = default;

// The notification goes first, so its thread has ended before the handle is closed.
void key::close() {
  notification_.reset();
  handle_.close();
}

// Waits for one change of the key. Asynchronously it returns at once and `event` is set later;
// otherwise it blocks until a change, a cancelation or an error, and leaves `event` alone.
void notifyChange(key& k, VEvent* event, std::uint32_t filter, bool asynchronous) {
  constexpr std::uint32_t kAll = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                                 REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
  // A new request replaces a pending one, as a second registration on a handle would.
  k.notification_.reset();
  if (!k.isOpen()) notifyFailed(win32::ERROR_INVALID_HANDLE);
  // The filter needs at least one known flag and no unknown one. A pending notification is already
  // gone by now, even if the new request is rejected here.
  if ((filter & kAll) == 0 || (filter & ~kAll) != 0 || (asynchronous && event == nullptr))
    notifyFailed(win32::ERROR_INVALID_PARAMETER);
  auto watcher = std::make_unique<kr::ChangeWatcher>(k.handle(), true);
  if (watcher->status() != kr::kSuccess)
    notifyFailed(keyGone(k.handle()) ? static_cast<std::uint32_t>(win32::ERROR_KEY_DELETED)
                                     : static_cast<std::uint32_t>(watcher->status()));
  // Checked after the watch is made, so that a key deleted just before is reported now instead of
  // being waited on.
  if (keyGone(k.handle())) notifyFailed(win32::ERROR_KEY_DELETED);
  if (asynchronous) {
    k.notification_ = std::make_unique<key::Notification>(std::move(watcher), event);
    return;
  }
  ThreadCancelation::CancelationPoint point(0);
  for (;;) {
    struct pollfd fds[2] = {{watcher->fd(), POLLIN, 0}, {point.wakeFd(), POLLIN, 0}};
    const int n = ::poll(fds, point.wakeFd() >= 0 ? 2 : 1, -1);
    if (n < 0 && errno != EINTR) notifyFailed(lastError());
    // The wake-up is drained before check(), so that a wait that goes on does not spin on an old
    // signal. check() itself runs on every pass, also after an interrupted poll.
    if (point.wakeFd() >= 0 && (fds[1].revents & POLLIN)) drainEventFd(point.wakeFd());
    point.check("registry::notifyChange");
    if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && watcher->wait(0)) {
      // Deleting the key can end the wait as well, and is reported as an error, not as an ordinary
      // change.
      if (keyGone(k.handle())) notifyFailed(win32::ERROR_KEY_DELETED);
      return;
    }
  }
}

// Both ways throw on failure, so a constructed key is an open one.
key::key(Hive root, const std::string& subKey, std::uint32_t access, bool openOnly) {
  if (openOnly) {
    open(root, subKey, *this, access);
  } else {
    create(root, subKey, *this, access);
  }
}

// Returns the store's code; `value` is written only on success.
long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::uint32_t* value, int view) {
  long once = 0;
  kr::RawValue raw;
  if (queryOnce(root, subKey, view, valueName, once, raw))
    return dwordOf(once, raw, pathName(subKey, valueName), value);
  kr::Key k;
  const long rc = kr::Key::open(root, subKey, kr::viewFromInt(view), k);
  if (rc != kr::kSuccess) return rc;
  return readDword(k, valueName, pathName(subKey, valueName), value);
}

// The expected type is not looked at: REG_SZ and REG_EXPAND_SZ are both accepted, the latter with
// its variables expanded.
long lookup(Hive root, const std::string& subKey, const std::string& valueName, std::string& value,
            std::uint32_t /*expectedType*/, int view) {
  long once = 0;
  kr::RawValue raw;
  if (queryOnce(root, subKey, view, valueName, once, raw))
    return stringOf(once, raw, pathName(subKey, valueName), value);
  kr::Key k;
  const long rc = kr::Key::open(root, subKey, kr::viewFromInt(view), k);
  if (rc != kr::kSuccess) return rc;
  return readString(k, valueName, pathName(subKey, valueName), value);
}

long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::vector<std::string>& values, int view) {
  kr::RawValue raw;
  long rc = 0;
  if (!queryOnce(root, subKey, view, valueName, rc, raw)) {
    kr::Key k;
    rc = kr::Key::open(root, subKey, kr::viewFromInt(view), k);
    if (rc != kr::kSuccess) return rc;
    rc = k.queryValue(valueName, raw);
  }
  if (rc != kr::kSuccess) return rc;
  if (raw.type != REG_MULTI_SZ) invalid("type", pathName(subKey, valueName));
  std::vector<std::string> list;
  std::string current;
  // Splits at the NUL bytes: "a", NUL, "bc", NUL, NUL gives two strings, "a" and "bc".
  for (const std::uint8_t byte : raw.data) {
    if (byte != 0) {
      current += static_cast<char>(byte);
      continue;
    }
    // An empty string ends the list, so whatever follows it is dropped.
    if (current.empty()) break;
    list.push_back(std::move(current));
    // A moved-from string has unspecified contents, so it is cleared before it is filled again.
    current.clear();
  }
  // A last string without its NUL is still kept.
  if (!current.empty()) list.push_back(std::move(current));
  values = std::move(list);
  return kr::kSuccess;
}

// Whether the cache is used is decided here for the life of the object, even if readPanelKeyOnce
// is switched later. A failed opening does not throw; each query returns its code.
values::values(Hive root, const std::string& subKey, int view)
    : once_(PanelKeyOnce::instance().applies(root, subKey, view)), subKey_(subKey) {
  if (once_) return;
  openCode_ = kr::Key::open(root, subKey, kr::viewFromInt(view), key_);
  // Without a listing, each value is looked for on its own.
  if (openCode_ == kr::kSuccess) listed_ = key_.listValues(names_) == kr::kSuccess;
}

// True only when a listing exists and lacks the name. Without a listing nothing can be ruled out.
bool values::unlisted(const std::string& valueName) const {
  if (!listed_) return false;
  for (const std::string& name : names_) {
    if (sameNameNoCase(name, valueName)) return false;
  }
  return true;
}

long values::query(const std::string& valueName, kr::RawValue& raw) const {
  if (once_) return PanelKeyOnce::instance().query(valueName, raw, true);
  if (openCode_ != kr::kSuccess) return openCode_;
  // The listing dates from construction, so a value added afterwards under a new name is reported
  // as not found. The data of listed values is read at each query.
  if (unlisted(valueName)) return kr::kFileNotFound;
  return key_.queryValue(valueName, raw);
}

long values::lookup(const std::string& valueName, std::uint32_t* value) const {
  kr::RawValue raw;
  const long rc = query(valueName, raw);
  return dwordOf(rc, raw, pathName(subKey_, valueName), value);
}

long values::lookup(const std::string& valueName, std::string& value) const {
  kr::RawValue raw;
  const long rc = query(valueName, raw);
  return stringOf(rc, raw, pathName(subKey_, valueName), value);
}

// The path of an open key is not at hand here, so an error names only the value.
long lookup(const key& k, const std::string& valueName, std::string& value) {
  if (!k.isOpen()) return kr::kInvalidHandle;
  return readString(k.handle(), valueName, valueName, value);
}

long lookup(const key& k, const std::string& valueName, std::uint32_t* value) {
  if (!k.isOpen()) return kr::kInvalidHandle;
  return readDword(k.handle(), valueName, valueName, value);
}

// Every failure throws, a missing value included; where a missing value is normal, lookup with its
// return code fits better.
std::string getstr(Hive root, const std::string& subKey, const std::string& valueName, int view) {
  std::string value;
  const long rc = lookup(root, subKey, valueName, value, REG_SZ, view);
  if (rc != 0) {
    throwOSException("lookup subKey=" + subKey + " value=" + valueName,
                     static_cast<std::uint32_t>(rc), WINUTIL_LOCATION("", "registry::getstr"));
  }
  return value;
}

std::vector<std::string> getMulti(Hive root, const std::string& subKey,
                                  const std::string& valueName, int view) {
  std::vector<std::string> values;
  const long rc = lookup(root, subKey, valueName, values, view);
  if (rc != 0) {
    throwOSException("lookup subKey=" + subKey + " value=" + valueName,
                     static_cast<std::uint32_t>(rc), WINUTIL_LOCATION("", "registry::getMulti"));
  }
  return values;
}

void create(Hive root, const std::string& subKey, key& out, std::uint32_t /*access*/) {
  const long rc = kr::Key::create(root, subKey, kr::View::Process, out.handle());
  if (rc != kr::kSuccess) {
    throwOSException("RegCreateKeyEx subKey=" + subKey, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::create"));
  }
}

void open(Hive root, const std::string& subKey, key& out, std::uint32_t /*access*/) {
  const long rc = kr::Key::open(root, subKey, kr::View::Process, out.handle());
  if (rc != kr::kSuccess) {
    throwOSException("RegOpenKeyEx subKey=" + subKey, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::open"));
  }
}

void set(const key& k, const std::string& valueName, const std::string& value) {
  // A key that is not open takes the same error path as a failed write, with the invalid handle
  // code.
  const long rc = k.isOpen() ? k.handle().setString(valueName, value) : kr::kInvalidHandle;
  if (rc != kr::kSuccess) {
    throwOSException("RegSetValueEx valueName=" + valueName, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::set"));
  }
}

void set(const key& k, const std::string& valueName, std::uint32_t value) {
  const long rc = k.isOpen() ? k.handle().setDword(valueName, value) : kr::kInvalidHandle;
  if (rc != kr::kSuccess) {
    throwOSException("RegSetValueEx valueName=" + valueName, static_cast<std::uint32_t>(rc),
                     WINUTIL_LOCATION("", "registry::set"));
  }
}

// Calling it with true again makes the next lookup read the key afresh.
void readPanelKeyOnce(bool on) { PanelKeyOnce::instance().turn(on); }

bool keyExists(Hive root, const std::string& subKey, int view) {
  return kr::keyExists(root, subKey, kr::viewFromInt(view));
}

bool valueExists(Hive root, const std::string& subKey, const std::string& valueName, int view) {
  return kr::valueExists(root, subKey, valueName, kr::viewFromInt(view));
}

}  // namespace registry
}  // namespace winutil
