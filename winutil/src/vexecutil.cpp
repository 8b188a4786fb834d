/*
 * Starts a child process from a command line and collects what it writes. start() makes the pipes
 * asked for, keeps the parent's ends in members, maps the child's ends, files or /dev/null onto
 * descriptors 0 to 2 and spawns. readPipesUntilEnd then serves input and both outputs from one
 * poll loop, so that neither side waits on a full pipe, until the outputs end, time runs out, or a
 * stop or cancel arrives. The destructor closes the parent's ends and leaves a child that is still
 * running to a background wait.
 */
#include "winutil/vexecutil.h"

#include "Deadline.h"
#include "winutil/CommandLine.h"
#include "winutil/ErrorCodes.h"
#include "winutil/PathPolicy.h"
#include "winutil/RunTime.h"
#include "winutil/SIDClient.h"
#include "winutil/Text.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/vexception.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

namespace winutil {
namespace {

constexpr std::size_t kPiece = 1024;

// An owned descriptor of the start.
class Fd {
 public:
  Fd() = default;
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes the held descriptor before taking the new one; -1 stands for none. Copying is disabled
  // because two owners would close the same number twice.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The program file of argv[0]: as it is when it names a path, else the first executable file
// of that name in $PATH (no shell involved either way).
std::string programFile(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const std::string path = getEnvironmentVariable("PATH");
  std::size_t start = 0;
  // The bound includes path.size() so that an empty last element is still tried as the current
  // directory. "/bin:" gives "/bin" at start 0 and "." at start 5, then start 6 ends the loop.
  while (start <= path.size()) {
    const std::size_t colon = std::min(path.find(':', start), path.size());
    const std::string dir = colon > start ? path.substr(start, colon - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return name;
}

}  // namespace

namespace RunTime {

void createUniquePipePair(int& readEnd, int& writeEnd) {
  int fds[2];
  // Close-on-exec keeps the ends out of unrelated children. A write end inherited by one of them
  // would hold the pipe open, and the reader would not see its end.
  if (::pipe2(fds, O_CLOEXEC) != 0) throwException("Unable to create pipe", lastError());
  readEnd = fds[0];
  writeEnd = fds[1];
}

// Returns true only once both outputs have ended, and false on time-out or stop, with the text
// read so far kept. The output descriptors stay open for the caller to close, while inputFd is
// closed here.
bool readPipesUntilEnd(std::string& output, std::string& error, int outputFd, int errorFd,
                       VEvent* stopEvent, std::int64_t timeoutMs, std::size_t sizeLimit,
                       const std::function<void(const std::string&)>& progress, int inputFd,
                       const std::string* input) {
  output.clear();
  error.clear();
  // A stop signalled before this call is cleared; only one arriving during the read ends it.
  if (stopEvent != nullptr && stopEvent->reset() != 0) {
    throwException("Unable to reset event", lastError());
  }
  ThreadCancelation::CancelationPoint point(0);
  const detail::Deadline deadline(timeoutMs);
  int fds[2] = {outputFd, errorFd};
  std::string* texts[2] = {&output, &error};
  std::size_t written = 0;
  if (inputFd >= 0) {
    const int flags = ::fcntl(inputFd, F_GETFL);
    // A blocking write of a long input could hang while the child itself waits for its output to
    // be read.
    if (flags >= 0) ::fcntl(inputFd, F_SETFL, flags | O_NONBLOCK);
  }
  const auto closeInput = [&] {
    if (inputFd >= 0) ::close(inputFd);
    inputFd = -1;
  };
  // Closed on every way out, a raise included.
  struct InputCloser {
    const decltype(closeInput)& close;
    ~InputCloser() { close(); }
  } inputCloser{closeInput};
  // With nothing to send, the child gets end of input at once. Past this point an open inputFd
  // implies a non-empty input, which the write below relies on.
  if (inputFd >= 0 && (input == nullptr || input->empty())) closeInput();
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    if (fds[0] < 0 && fds[1] < 0) {
      closeInput();
      return true;
    }
    // Room for the most that can be watched: two outputs, the input, the stop event and the wake
    // descriptor. Absent ones take no slot, so each index is remembered, with -1 for none.
    pollfd set[5];
    nfds_t count = 0;
    int streamAt[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        streamAt[i] = static_cast<int>(count);
        set[count++] = pollfd{fds[i], POLLIN, 0};
      }
    }
    const int inputAt = inputFd >= 0 ? static_cast<int>(count) : -1;
    if (inputFd >= 0) set[count++] = pollfd{inputFd, POLLOUT, 0};
    const int stopAt = stopEvent != nullptr ? static_cast<int>(count) : -1;
    if (stopEvent != nullptr) set[count++] = pollfd{stopEvent->fd(), POLLIN, 0};
    const int wakeAt = point.wakeFd() >= 0 ? static_cast<int>(count) : -1;
    if (wakeAt >= 0) set[count++] = pollfd{point.wakeFd(), POLLIN, 0};
    // The time left is asked for again in each round, so retries after a signal do not start the
    // time-out over.
    const int ready = ::poll(set, count, deadline.leftMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      throwException("Unable to read pipe", lastError());
    }
    if (ready == 0) {
      closeInput();
      return false;
    }
    if (wakeAt >= 0 && (set[wakeAt].revents & POLLIN) != 0) {
      // Drained first, or the next poll would return at once for the same wake-up.
      std::uint64_t drained;
      while (::read(point.wakeFd(), &drained, sizeof drained) > 0) {
      }
      if (point.cancelRequested()) closeInput();
      point.check("readPipesUntilEnd");
    }
    if (stopAt >= 0 && (set[stopAt].revents & POLLIN) != 0) {
      closeInput();
      return false;
    }
    if (inputAt >= 0 && set[inputAt].revents != 0) {
      const ssize_t n = ::write(inputFd, input->data() + written, input->size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // All written, or the child no longer reads (EPIPE, POLLERR): its input ends here.
      if (written == input->size() || (n < 0 && errno != EAGAIN && errno != EINTR)) closeInput();
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up may come alone, and the read of 0
      // bytes is what marks the end.
      if (streamAt[i] < 0 || set[streamAt[i]].revents == 0) continue;
      const ssize_t n = ::read(fds[i], buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        throwException("Unable to read pipe", lastError());
      }
      if (n == 0) {
        fds[i] = -1;
        continue;
      }
      // Kept a piece at a time while the two texts hold fewer bytes than the limit.
      bool grew = false;
      for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += kPiece) {
        // The limit is shared by both texts and tested before each piece, so it can be passed by
        // up to 1023 bytes: with a limit of 1500, a read of 4096 keeps 2048. Further data is still
        // read and dropped, so the child does not block on a full pipe.
        if (output.size() + error.size() >= sizeLimit) break;
        texts[i]->append(buffer.data() + at, std::min(kPiece, static_cast<std::size_t>(n) - at));
        grew = true;
      }
      // The callback gets the whole text of that stream so far, not just the new part.
      if (grew && progress) progress(*texts[i]);
    }
  }
}

}  // namespace RunTime

vexecutil::~vexecutil() {
  for (int fd : {stdinWriter, stdoutReader, stderrReader}) {
    if (fd >= 0) ::close(fd);
  }
  if (process.valid() && process.running()) {
    // Reaped once it ends: the wait belongs to this one child only.
    std::thread([child = std::move(process)]() mutable {
      // An exception leaving the thread function would terminate the whole process.
      try {
        child.wait();
      } catch (...) {
      }
    }).detach();
  }
}

std::string vexecutil::commandLine() const {
  // With no program set, the arguments must themselves begin with the program's name.
  return program.empty() ? arguments : "\"" + program + "\" " + arguments;
}

void vexecutil::start() {
  const auto where = WINUTIL_LOCATION("", "vexecutil::start");
  const std::string line = commandLine();

  // The child's ends close when start() returns or raises. If the parent kept a write end, its
  // reads would never meet the end of the output.
  Fd childIn;
  Fd childOut;
  Fd childErr;
  int r = -1;
  int w = -1;
  if (stdoutPipe) {
    RunTime::createUniquePipePair(r, w);
    // Stored in the member at once, so the destructor closes it if a later step raises.
    stdoutReader = r;
    childOut.reset(w);
  }
  if (stdinPipe) {
    RunTime::createUniquePipePair(r, w);
    stdinWriter = w;
    childIn.reset(r);
  }
  if (stderrPipe) {
    RunTime::createUniquePipePair(r, w);
    stderrReader = r;
    childErr.reset(w);
  }
  // stderrToStdout does not count here: set alone, it leaves all three streams on /dev/null.
  const bool redirected = stdoutPipe || stdinPipe || stderrPipe || !stdinFile.empty() ||
                          !stdoutFile.empty() || useStdHandles;

  korvel::process::SpawnOptions options;
  // Declared outside the block below because their descriptors must stay open until the spawn.
  RunTime::FileHandle inFile;
  RunTime::FileHandle outFile;
  Fd devNull;
  if (redirected) {
    // Streams without a pipe or file of their own stay those of this process. Where both are set,
    // the pipe wins over the file.
    int in = 0;
    int out = 1;
    int err = 2;
    if (stdinPipe) {
      in = childIn.get();
    } else if (!stdinFile.empty()) {
      inFile.openForRead(stdinFile);
      in = inFile.get();
    }
    if (stdoutPipe) {
      out = childOut.get();
    } else if (!stdoutFile.empty()) {
      outFile.createForWrite(stdoutFile);
      out = outFile.get();
    }
    if (stderrPipe) {
      err = childErr.get();
    } else if (stderrToStdout) {
      // Must follow the choice of out, whose final value it copies.
      err = out;
    }
    options.descriptors = {{0, in}, {1, out}, {2, err}};
  } else {
    devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.get() < 0) throwLastError("CreateProcess '" + line + "'", where);
    options.descriptors = {{0, devNull.get()}, {1, devNull.get()}, {2, devNull.get()}};
  }

  options.argv = parseCommandLine(line);
  if (options.argv.empty()) {
    throwOSException("CreateProcess '" + line + "'", win32::ERROR_FILE_NOT_FOUND, where);
  }
  // Only the file to run is looked up; argv[0] reaches the child as written.
  options.program = programFile(options.argv[0]);
  options.environment =
      environment != nullptr ? *environment : korvel::process::currentEnvironment();
  options.workingDirectory = workingDirectory;
  options.suspended = suspended;
  // A thread acting as an account whose standing (administrator or not) differs from the
  // process's starts the child as that account; otherwise the child is the process's own.
  const char* call = "CreateProcess '";
  uid_t uid = 0;
  gid_t gid = 0;
  // A thread acting as uid 1000 in a root process switches the account; one acting as 1000 in a
  // process of uid 1001 does not, as neither is root.
  if (RunTime::threadAccount(uid, gid) && (uid == 0) != (::geteuid() == 0)) {
    call = "CreateProcessAsUser '";
    try {
      options.account = korvel::process::accountOf(uid);
    } catch (const korvel::process::SpawnError&) {
      // Without account details the child gets the bare ids, with gid as its only group.
      options.account = korvel::process::SpawnOptions::Account{uid, gid, {gid}};
    }
  }
  try {
    process = korvel::process::Process::spawn(options);
  } catch (const korvel::process::SpawnError& e) {
    // The spawn's errno becomes a Win32 code, so callers can catch the class for, say, a missing
    // file.
    throwOSException(call + line + "'", win32FromErrno(e.systemError()), where);
  }
}

}  // namespace winutil
