// Running the panel's utilities: quote_cmd_param, korvel_exec, korvel_exec_with_response,
// long_task_exec, korvel_long_task_exec and korvel_user_exec.
//
// No shell is ever involved: a command line becomes its argv by the library's command-line rule
// (the impersonation service does the same for the processes it starts). Output stays binary
// (a NUL byte does not cut it); input is written while the output is read, so a child that
// writes before it reads never blocks the call. Command lines reach logs and error texts only
// masked.
//
// What is started is the command line the permission check approved (approvedCommandLine):
// its program normalised, byte for byte the text that was judged. korvel_exec starts the
// utility itself when this process already runs as the account the service would use (root);
// the service starts it only where another account is needed.
#include "Handler.h"
#include "korvel_util/ExecPermission.h"
#include "winutil/CommandLine.h"
#include "winutil/ErrorCodes.h"
#include "winutil/Logging.h"
#include "winutil/PathPolicy.h"
#include "winutil/RunTime.h"
#include "winutil/SIDClient.h"
#include "winutil/Security.h"
#include "winutil/Text.h"
#include "winutil/VEnvironmentVariables.h"
#include "winutil/vexecutil.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

extern "C" {
#include <zend_exceptions.h>
}

using namespace korvel_util::php;
namespace rt = winutil::RunTime;

namespace {

constexpr std::uint32_t kTimeout = 1460;
constexpr std::uint32_t kCaptureLimit = 16777216;

// An owned descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

winutil::VEnvironmentVariables environmentMap(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  winutil::VEnvironmentVariables map;
  for (const auto& [name, value] : entries) map[name] = value;
  return map;
}

// The failure's texts with every occurrence of the command line masked.
template <class Body>
void maskingErrors(const std::string& line, const std::string& masked, Body&& body) {
  const auto mask = [&](std::string text) {
    if (line.empty() || line == masked) return text;
    for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos;) {
      text.replace(at, line.size(), masked);
      at += masked.size();
    }
    return text;
  };
  try {
    body();
  } catch (const winutil::vosexception& e) {
    if (line == masked) throw;
    throw winutil::vexception(mask(e.message()));
  } catch (const winutil::vexception& e) {
    if (line == masked) throw;
    throw winutil::vexception(mask(e.message()));
  } catch (const std::exception& e) {
    if (line == masked) throw;
    throw winutil::vexception(mask(e.what()));
  }
}

// Writes input to a child that may never read it: written while it reads, given up when it
// stops reading or ends (processFd readable). Closes fd.
void feedInput(int& fd, const std::string& input, int processFd) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < input.size()) {
    pollfd set[2] = {{fd, POLLOUT, 0}, {processFd, POLLIN, 0}};
    const int ready = ::poll(set, processFd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (processFd >= 0 && set[1].revents != 0)) break;
    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;  // the reader has gone: the rest is dropped
    }
  }
  closeFd(fd);
}

// A child that ended at once with 128 could not initialise.
void startupCheck(int processFd) {
  pollfd p{processFd, POLLIN, 0};
  if (::poll(&p, 1, 0) == 1 && rt::processExitCode(processFd, 0) == 128) {
    rt::throwException("Cannot start process - initialization failed.", 0);
  }
}

// Output and error together, input written meanwhile; raises code 1460 on the time-out.
void collect(rt::SIDClient& client, const std::string& input, std::int64_t timeout,
             const std::string& masked, const char* zifName, std::string& output,
             std::string& error) {
  const int in = client.stdinWriteEnd;
  client.stdinWriteEnd = -1;  // readPipesUntilEnd closes it
  const bool ended =
      rt::readPipesUntilEnd(output, error, client.stdoutReadEnd, client.stderrReadEnd, nullptr,
                            timeout, kCaptureLimit, nullptr, in, &input);
  if (!ended) {
    winutil::throwOSException("Unable to execute " + masked, kTimeout,
                              winutil::vexception::location("", zifName, __LINE__));
  }
}

// Runs the command line through the service as `sid` (as a customer account: the service's
// user flag) with new pipes; the call's result gets its output, error and exit code.
void runThroughService(CallResult& r, const winutil::VSID& sid, bool customer,
                       const std::string& line, const zend_string* input, const zend_string* cwd,
                       const std::vector<std::pair<std::string, std::string>>& entries,
                       zend_long timeout, const char* zifName) {
  const std::string masked = winutil::maskCommandLinePasswords(line);
  maskingErrors(line, masked, [&] {
    const std::string directory =
        cwd != nullptr && ZSTR_LEN(cwd) > 0 ? bytesOf(cwd) : rt::currentDirectory();
    rt::SIDClient client;
    winutil::logMessage(winutil::LogLevel::Info, "Execute %s", masked.c_str());
    // The administrator's runs also take the service's fourth option; a customer's do not.
    const Fd process(client.execute(sid, false, std::string(), line, directory,
                                    environmentMap(entries).toBlock(), false, customer, false, true,
                                    !customer));
    std::string error;
    collect(client, input != nullptr ? bytesOf(input) : std::string(), timeout, masked, zifName,
            r.text, error);
    r.texts = {{"stderr", error}};
    r.numbers = {{"exitCode", rt::processExitCode(process.get(), timeout)}};
  });
}

// Makes a by-reference argument an empty array; false when the engine refused (a typed
// reference raised).
bool resetToArray(zval* ref) {
  if (ref == nullptr) return true;
  ZEND_TRY_ASSIGN_REF_ARR(ref, zend_new_array(0));
  return EG(exception) == nullptr;
}

void returnRunResult(zval* returnValue) {
  CallResult& r = callResult();
  array_init_size(returnValue, 3);
  add_assoc_stringl(returnValue, "stdout", r.text.data(), r.text.size());
  const std::string& err = r.texts.empty() ? std::string() : r.texts[0].second;
  add_assoc_stringl(returnValue, "stderr", err.data(), err.size());
  add_assoc_long(returnValue, "exitCode", r.numbers.empty() ? 0 : r.numbers[0].second);
  std::string().swap(r.text);
  r.texts.clear();
}

}  // namespace

ZEND_FUNCTION(quote_cmd_param) {
  zend_string* argument;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(argument)
  ZEND_PARSE_PARAMETERS_END();
  if (!guarded("zif_quote_cmd_param", __LINE__, [&](CallResult& r) {
        r.text = winutil::quoteCommandLineArgument(bytesOf(argument));
      })) {
    throwFailure("Unable to quote cmd param: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

namespace {

// korvel_exec's child, read by the handler once the thread is itself again; what an engine
// bail-out (the memory limit) leaves behind is closed by the next call.
struct PendingRun {
  int output = -1;
  int process = -1;
};

PendingRun& pendingRun() {
  static PendingRun run;
  return run;
}

// korvel_exec's child when this process started it itself.
std::optional<winutil::vexecutil>& directRun() {
  static std::optional<winutil::vexecutil> run;
  return run;
}

void closePendingRun() {
  closeFd(pendingRun().output);
  closeFd(pendingRun().process);
  // A child still running is reaped once it ends (vexecutil).
  directRun().reset();
}

// Reads korvel_exec's pending output into [at, at + room) until the room is full or the output
// ends (which closes it); past the room, with room 0, reads and drops up to one block. The count
// kept.
std::size_t readPendingOutput(char* at, std::size_t room) {
  int& fd = pendingRun().output;
  char scratch[65536];
  const bool dropping = room == 0;
  std::size_t done = 0;
  while (fd >= 0 && (dropping || done < room)) {
    const ssize_t n =
        dropping ? ::read(fd, scratch, sizeof scratch) : ::read(fd, at + done, room - done);
    if (n > 0) {
      if (dropping) return 0;
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno == EPIPE) {
      closeFd(fd);
    } else if (errno != EINTR) {
      winutil::throwLastError("Unable to read from pipe", WINUTIL_LOCATION("", "readFromPipe"));
    }
  }
  return done;
}

// Appends the lines of text (split at CR and LF, empty pieces left out) to a PHP array.
void appendLines(zval* lines, const char* text, std::size_t size) {
  const char* end = text + size;
  while (text < end) {
    const char* stop = text;
    while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
    if (stop > text) add_next_index_stringl(lines, text, static_cast<std::size_t>(stop - text));
    if (memoryLimitReached()) return;
    text = stop + 1;
  }
}

}  // namespace

// The output is read straight into the PHP string that is returned (the engine's memory, so
// the memory limit applies), up to the same bound as korvel_exec_with_response's; the rest is
// read and dropped, so that the child never blocks on a full pipe.
ZEND_FUNCTION(korvel_exec) {
  zend_string* command;
  zval* output = nullptr;
  zval* exitCode = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 3)
  Z_PARAM_STR(command)
  Z_PARAM_OPTIONAL
  Z_PARAM_ZVAL(output)
  Z_PARAM_ZVAL(exitCode)
  ZEND_PARSE_PARAMETERS_END();
  if (!resetToArray(output)) RETURN_THROWS();
  closePendingRun();
  const bool wantExit = exitCode != nullptr;
  constexpr const char* kZif = "zif_korvel_exec";
  std::string masked;
  std::string line;
  bool ok = guarded(kZif, __LINE__, [&](CallResult&) {
    rt::AdminImpersonation admin;
    line = korvel_util::approvedCommandLine(bytesOf(command));
    masked = winutil::maskCommandLinePasswords(line);
    maskingErrors(line, masked, [&] {
      winutil::logMessage(winutil::LogLevel::Info, "Execute %s", masked.c_str());
      if (::geteuid() == 0) {
        // The account the service would start it as is this process's own: started here, with
        // the same streams (input at its end, error output going nowhere) and folder.
        winutil::vexecutil& run = directRun().emplace();
        run.arguments = line;
        run.stdinPipe = run.stdoutPipe = run.stderrPipe = true;
        run.workingDirectory = rt::currentDirectory();
        run.start();
        closeFd(run.stdinWriter);
        closeFd(run.stderrReader);
        std::swap(pendingRun().output, run.stdoutReader);
        return;
      }
      rt::SIDClient client;
      pendingRun().process = client.executeSimple(winutil::VSID::system(), line, false, false);
      closeFd(client.stdinWriteEnd);
      closeFd(client.stderrReadEnd);
      std::swap(pendingRun().output, client.stdoutReadEnd);
    });
  });
  zend_string* out = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
  if (ok) {
    while (ok && pendingRun().output >= 0) {
      if (length == capacity && capacity < kCaptureLimit) {
        capacity = std::min<std::size_t>(std::max<std::size_t>(2 * capacity, 65536), kCaptureLimit);
        out =
            out == nullptr ? zend_string_alloc(capacity, 0) : zend_string_extend(out, capacity, 0);
        if (memoryLimitReached()) break;
      }
      ok = guarded(kZif, __LINE__, [&](CallResult&) {
        maskingErrors(line, masked, [&] {
          length += readPendingOutput(out != nullptr ? ZSTR_VAL(out) + length : nullptr,
                                      capacity - length);
        });
      });
    }
  }
  if (ok && wantExit && !memoryLimitReached()) {
    ok = guarded(kZif, __LINE__, [&](CallResult& r) {
      r.numbers = {{"exitcode", directRun() ? directRun()->process.wait().shellCode()
                                            : rt::processExitCode(pendingRun().process, -1)}};
    });
  }
  closePendingRun();
  if (memoryLimitReached()) {
    // The engine ends the script with its own error at its next safe point.
    if (out != nullptr) zend_string_efree(out);
    RETURN_NULL();
  }
  const std::int64_t code = ok && wantExit ? callResult().numbers[0].second : 0;
  // The lines read before a failure stay in the array.
  if (output != nullptr && out != nullptr) {
    zval* lines = output;
    ZVAL_DEREF(lines);
    if (Z_TYPE_P(lines) == IS_ARRAY) {
      SEPARATE_ARRAY(lines);
      appendLines(lines, ZSTR_VAL(out), length);
    }
  }
  if (!ok) {
    if (out != nullptr) zend_string_efree(out);
    throwFailure("Unable to execute application: %s");
    RETURN_THROWS();
  }
  if (wantExit) {
    ZEND_TRY_ASSIGN_REF_LONG(exitCode, code);
    if (EG(exception) != nullptr) {
      if (out != nullptr) zend_string_efree(out);
      RETURN_THROWS();
    }
  }
  if (out == nullptr || length == 0) {
    if (out != nullptr) zend_string_efree(out);
    RETURN_EMPTY_STRING();
  }
  if (capacity - length > 65536) out = zend_string_truncate(out, length, 0);
  ZSTR_LEN(out) = length;
  ZSTR_VAL(out)[length] = '\0';
  RETURN_NEW_STR(out);
}

ZEND_FUNCTION(korvel_exec_with_response) {
  zend_string* command;
  zend_string* input = nullptr;
  zend_string* cwd = nullptr;
  zval* env = nullptr;
  zend_long timeout = -1;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S|SS!zl", &command,
                               &input, &cwd, &env, &timeout) == FAILURE ||
      (cwd != nullptr && holdsNul(cwd))) {
    throwBadArgument();
    RETURN_THROWS();
  }
  const auto entries = environmentEntries(env);
  if (!guarded("zif_korvel_exec_with_response", __LINE__, [&](CallResult& r) {
        rt::AdminImpersonation admin;
        const std::string line = korvel_util::approvedCommandLine(bytesOf(command));
        runThroughService(r, winutil::VSID::system(), false, line, input, cwd, entries, timeout,
                          "zif_korvel_exec_with_response");
      })) {
    throwFailure("Unable to execute korvel_exec_with_response: %s");
    RETURN_THROWS();
  }
  returnRunResult(return_value);
}

namespace {

// long_task_exec and korvel_long_task_exec: parse, run, report by warning and false.
template <class Body>
void longTask(INTERNAL_FUNCTION_PARAMETERS, const char* zifName, const char* format, Body body) {
  zend_string* command;
  zval* pid = nullptr;
  zval* env = nullptr;
  zend_string* input = nullptr;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S|zzS", &command, &pid,
                               &env, &input) == FAILURE) {
    RETURN_FALSE;
  }
  const auto entries = environmentEntries(env);
  const std::string stdinText = input != nullptr ? bytesOf(input) : std::string();
  if (!guarded(zifName, __LINE__, [&](CallResult& r) {
        r.numbers = {{"pid", body(bytesOf(command), entries, stdinText)}};
      })) {
    warnFailure(format);
    RETURN_FALSE;
  }
  if (pid != nullptr && Z_ISREF_P(pid)) {
    ZEND_TRY_ASSIGN_REF_LONG(pid, callResult().numbers[0].second);
    if (EG(exception) != nullptr) RETURN_THROWS();
  }
  RETURN_NULL();
}

}  // namespace

ZEND_FUNCTION(long_task_exec) {
  longTask(
      INTERNAL_FUNCTION_PARAM_PASSTHRU, "zif_long_task_exec", "Unable to execute long task: %s",
      [](const std::string& line, const auto& entries, const std::string& input) {
        const std::string masked = winutil::maskCommandLinePasswords(line);
        std::int64_t pid = 0;
        maskingErrors(line, masked, [&] {
          std::vector<std::string> environment;
          if (!entries.empty()) {
            winutil::VEnvironmentVariables merged;
            merged.load();
            for (const auto& [name, value] : entries) merged[name] = value;
            environment = merged.toEnvp();
          }
          winutil::vexecutil exec;
          exec.arguments = line;
          exec.environment = entries.empty() ? nullptr : &environment;
          exec.noWindow = true;
          exec.inheritDesktop = true;
          exec.overlappedPipes = false;
          exec.stdinPipe = !input.empty();
          winutil::logMessage(winutil::LogLevel::Info, "Execute %s", masked.c_str());
          exec.start();
          feedInput(exec.stdinWriter, input, exec.process.pidfd());
          try {
            if (auto status = exec.process.tryWait()) {
              if (!status->signaled && status->code == 128) {
                rt::throwException("Cannot start process - initialization failed.", 0);
              }
            }
          } catch (const winutil::vexception&) {
            throw;
          } catch (const std::exception& e) {
            throw winutil::vexception(
                e.what(),
                winutil::vexception::location("Execute " + masked, "zif_long_task_exec", __LINE__));
          }
          pid = exec.process.pid();
        });
        return pid;
      });
}

ZEND_FUNCTION(korvel_long_task_exec) {
  longTask(INTERNAL_FUNCTION_PARAM_PASSTHRU, "zif_korvel_long_task_exec",
           "Unable to execute Korvel long task: %s",
           [](const std::string& given, const auto& entries, const std::string& input) {
             rt::AdminImpersonation admin;
             const std::string line = korvel_util::approvedCommandLine(given);
             const std::string masked = winutil::maskCommandLinePasswords(line);
             std::int64_t pid = 0;
             maskingErrors(line, masked, [&] {
               rt::SIDClient client;
               winutil::logMessage(winutil::LogLevel::Info, "Execute %s", masked.c_str());
               const Fd process(client.execute(winutil::VSID::system(), false, std::string(), line,
                                               std::string(), environmentMap(entries).toBlock(),
                                               false, false, false, false, false));
               feedInput(client.stdinWriteEnd, input, process.get());
               closeFd(client.stderrReadEnd);
               closeFd(client.stdoutReadEnd);
               try {
                 startupCheck(process.get());
               } catch (const std::exception& e) {
                 throw winutil::vexception(
                     e.what(), winutil::vexception::location(
                                   "Execute " + masked, "zif_korvel_long_task_exec", __LINE__));
               }
               pid = rt::pidOfPidfd(process.get());
             });
             return pid;
           });
}

ZEND_FUNCTION(korvel_user_exec) {
  zend_string* account;
  zend_string* command;
  zend_string* input = nullptr;
  zend_string* cwd = nullptr;
  zval* env = nullptr;
  zend_long timeout = -1;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "SS|SS!zl", &account,
                               &command, &input, &cwd, &env, &timeout) == FAILURE ||
      (cwd != nullptr && holdsNul(cwd))) {
    throwBadArgument();
    RETURN_THROWS();
  }
  const auto entries = environmentEntries(env);
  if (!guarded("zif_korvel_user_exec", __LINE__, [&](CallResult& r) {
        rt::AdminImpersonation admin;
        const std::string name = bytesOf(account);
        // Customer accounts only; the superuser never, whatever its groups.
        const bool customer =
            name.find('\0') == std::string::npos && winutil::VSID::isGroupMember("zemcln", name);
        uid_t uid = 0;
        const winutil::VSID sid = customer ? winutil::VSID(nullptr, name) : winutil::VSID();
        if (!customer || !sid.toUid(uid) || uid == 0) {
          // A NUL of the name is shown, not left to end the text.
          std::string shown = name;
          for (std::size_t at = 0; (at = shown.find('\0', at)) != std::string::npos; at += 2) {
            shown.replace(at, 1, "\\0");
          }
          winutil::throwOSException(
              "Access denied: user " + shown + " is not a member of zemcln group",
              winutil::win32::ERROR_ACCESS_DENIED,
              winutil::vexception::location("", "zif_korvel_user_exec", __LINE__));
        }
        const std::string line = bytesOf(command);
        runThroughService(r, sid, true, line, input, cwd, entries, timeout, "zif_korvel_user_exec");
      })) {
    throwFailure("Unable to execute korvel_user_exec: %s");
    RETURN_THROWS();
  }
  returnRunResult(return_value);
}
