/*
 * Turns inotify events on a key's directory into a blocking wait for changes. The constructor
 * opens the descriptor and adds the watches, leaving any failure in the status. wait then
 * alternates between draining queued events and polling until a relevant one arrives or time runs
 * out. In subtree mode draining also adds watches for new directories, using the map from watch
 * descriptor to path.
 */
#include "FileStore.h"
#include "ValueFile.h"
#include "korvel/registry/Registry.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace korvel {
namespace registry {
namespace {

// Files are reported when closed after writing or renamed into place, never when created, so a
// waiter does not wake to a half-written value.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

struct ChangeWatcher::Impl {
  int fd = -1;
  long status = kSuccess;
  bool subtree = false;
  std::unordered_map<int, std::string> dirs;

  // The kernel returns the same descriptor for a directory already watched, so watching it twice
  // only refreshes its path in the map.
  long watch(const std::string& dir) {
    const int wd = ::inotify_add_watch(fd, dir.c_str(), kMask);
    if (wd < 0) return FileStore::fromErrno(errno);
    dirs[wd] = dir;
    return kSuccess;
  }

  // Covers the directories below dir but not dir itself, which the caller watches first. Results
  // of single watches are dropped, so status reflects the top directory alone.
  void watchTree(const std::string& dir) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        dir, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec)) watch(it->path().string());
    }
  }

  // Reads what is queued; true when any of it is a change.
  bool drain() {
    bool changed = false;
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      // The descriptor is non-blocking: an empty queue fails with EAGAIN, which ends the loop.
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return changed;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buf + off);
        // Records vary in length: len counts the padded name that follows the header.
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        // relevant runs before the || so that its map updates happen for every event, even after a
        // change was found.
        changed = relevant(*e) || changed;
      }
    }
  }

  bool relevant(const struct inotify_event& e) {
    // The queue overflowed and events were lost, so a change has to be assumed.
    if (e.mask & IN_Q_OVERFLOW) return true;
    // The kernel has dropped this watch and may not be asked about it again; the removal itself
    // arrives as a separate event.
    if (e.mask & IN_IGNORED) {
      dirs.erase(e.wd);
      return false;
    }
    const std::string name = e.len ? std::string(e.name) : std::string();
    // ValueFile::write renames a temporary file into place. Its temporary name is ignored here,
    // and the move to the final name reports the change.
    if (name.compare(0, std::strlen(ValueFile::kTempPrefix), ValueFile::kTempPrefix) == 0) {
      return false;
    }
    const bool isDir = e.mask & IN_ISDIR;
    if ((e.mask & IN_CREATE) && !isDir) return false;
    // The watch comes before the walk: entries made earlier are found by the walk, later ones
    // raise events. The path is built first because watch may rehash the map.
    if (subtree && isDir && (e.mask & (IN_CREATE | IN_MOVED_TO))) {
      auto it = dirs.find(e.wd);
      if (it != dirs.end()) {
        const std::string dir = it->second + "/" + name;
        watch(dir);
        watchTree(dir);
      }
    }
    return true;
  }
};

ChangeWatcher::ChangeWatcher(const Key& key, bool subtree) : impl_(new Impl) {
  impl_->subtree = subtree;
  if (!key.isOpen()) {
    impl_->status = kInvalidHandle;
    return;
  }
  impl_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl_->fd < 0) {
    impl_->status = FileStore::fromErrno(errno);
    return;
  }
  impl_->status = impl_->watch(key.directory());
  if (impl_->status != kSuccess) {
    ::close(impl_->fd);
    impl_->fd = -1;
    return;
  }
  if (subtree) impl_->watchTree(key.directory());
}

ChangeWatcher::~ChangeWatcher() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

long ChangeWatcher::status() const { return impl_->status; }

// A negative timeout waits without limit, zero checks once, and a positive one is a total across
// irrelevant wakeups. False means either timeout or failure.
bool ChangeWatcher::wait(int timeoutMs) {
  if (impl_->fd < 0) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Queued activity first: it may hold a change made before this call.
    if (impl_->drain()) return true;
    int left = -1;
    if (timeoutMs >= 0) {
      // Rounding up keeps a remaining 0.4 ms from becoming a zero-length poll that returns too
      // early.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (ms <= 0 && timeoutMs > 0) return false;
      left = ms < 0 ? 0 : static_cast<int>(ms);
    }
    struct pollfd p = {impl_->fd, POLLIN, 0};
    const int n = ::poll(&p, 1, left);
    if (n < 0 && errno != EINTR) return false;
    if (n == 0) return false;
  }
}

int ChangeWatcher::fd() const { return impl_->fd; }

}  // namespace registry
}  // namespace korvel
