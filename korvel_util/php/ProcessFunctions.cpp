// korvel_proc_open, korvel_popen, korvel_proc_close, korvel_is_process_valid and the "process"
// resource: a utility started by the impersonation service as LocalSystem, talked to through
// PHP streams over the pipe ends.
//
// Each stream is opened in the direction the script uses it (the child's input "wb", its output
// and error "rb"). The resource holds the process's pidfd; destroying it waits for the process
// and keeps its exit code where the engine's own pclose/proc_close keep theirs.
#include "Handler.h"
#include "korvel_util/ExecPermission.h"
#include "winutil/CommandLine.h"
#include "winutil/Logging.h"
#include "winutil/PathPolicy.h"
#include "winutil/SIDClient.h"
#include "winutil/Security.h"
#include "winutil/VEnvironmentVariables.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
#include <ext/standard/file.h>
#include <main/php_streams.h>
#include <zend_exceptions.h>
}

using namespace korvel_util::php;
namespace rt = winutil::RunTime;

namespace {

int processResourceType = -1;

struct ProcessHandle {
  int pidfd;
  pid_t opener;  // the process that started it; a forked child holds only a copy
};

void processDestructor(zend_resource* resource) {
  auto* handle = static_cast<ProcessHandle*>(resource->ptr);
  if (handle == nullptr) return;
  int code = -1;
  // Only the process that started it waits for it: a forked child that inherited the resource
  // ends (or closes it) at once, with -1 like the engine's own functions in a child.
  if (handle->opener == ::getpid()) {
    try {
      code = static_cast<int>(rt::processExitCode(handle->pidfd, -1));
    } catch (...) {
      // The status cannot be told: -1, as the engine's own functions give then.
    }
  }
  FG(pclose_ret) = code;
  ::close(handle->pidfd);
  efree(handle);
  resource->ptr = nullptr;
}

void takeFd(int& from, std::int64_t& to) {
  to = from;
  from = -1;
}

winutil::VEnvironmentVariables environmentFrom(zval* env) {
  winutil::VEnvironmentVariables map;
  for (const auto& [name, value] : environmentEntries(env)) map[name] = value;
  return map;
}

// A stream over fd, or null after a warning (fd closed).
php_stream* streamOver(int fd, const char* mode, const std::string& command) {
  php_stream* stream = php_stream_fopen_from_fd(fd, mode, nullptr);
  if (stream == nullptr) {
    ::close(fd);
    php_error_docref(nullptr, E_WARNING, "Unable to open a stream for '%s' (%s)", command.c_str(),
                     mode);
  }
  return stream;
}

}  // namespace

void korvel_util::php::registerProcessResource(int moduleNumber) {
  processResourceType =
      zend_register_list_destructors_ex(processDestructor, nullptr, "process", moduleNumber);
}

ZEND_FUNCTION(korvel_proc_open) {
  zend_string* command;
  zval* pipes;
  zend_string* cwd = nullptr;
  zval* env = nullptr;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "Sz|S!z", &command, &pipes,
                               &cwd, &env) == FAILURE) {
    RETURN_FALSE;
  }
  if (cwd != nullptr && holdsNul(cwd)) {
    throwBadArgument();
    RETURN_THROWS();
  }
  ZEND_TRY_ASSIGN_REF_ARR(pipes, zend_new_array(3));
  if (EG(exception) != nullptr) RETURN_THROWS();
  const std::string block = environmentFrom(env).toBlock();
  const std::string given = bytesOf(command);
  std::string line;
  if (!guarded("zif_korvel_proc_open", __LINE__, [&](CallResult& r) {
        rt::AdminImpersonation admin;
        line = korvel_util::approvedCommandLine(given);
        const std::string masked = winutil::maskCommandLinePasswords(line);
        const std::string directory =
            cwd != nullptr && ZSTR_LEN(cwd) > 0 ? bytesOf(cwd) : rt::currentDirectory();
        winutil::logMessage(winutil::LogLevel::Info, "Execute %s", masked.c_str());
        rt::SIDClient client;
        try {
          const int pidfd = client.execute(winutil::VSID::system(), false, std::string(), line,
                                           directory, block, false, false, false, false, false);
          r.numbers = {{"process", pidfd}, {"in", -1}, {"out", -1}, {"err", -1}};
          takeFd(client.stdinWriteEnd, r.numbers[1].second);
          takeFd(client.stdoutReadEnd, r.numbers[2].second);
          takeFd(client.stderrReadEnd, r.numbers[3].second);
        } catch (winutil::vexception& e) {
          e.addLocation(
              winutil::vexception::location("Execute " + masked, "zif_korvel_proc_open", __LINE__));
          throw;
        }
      })) {
    throwFailure("Unable to execute proc_open: %s");
    RETURN_THROWS();
  }
  const auto numbers = callResult().numbers;
  zval* list = pipes;
  ZVAL_DEREF(list);
  const char* modes[3] = {"wb", "rb", "rb"};
  for (int i = 0; i < 3; ++i) {
    const int fd = static_cast<int>(numbers[static_cast<std::size_t>(i + 1)].second);
    php_stream* stream = streamOver(fd, modes[i], line);
    if (stream == nullptr) continue;
    zval value;
    php_stream_to_zval(stream, &value);
    if (Z_TYPE_P(list) == IS_ARRAY) {
      add_index_zval(list, i, &value);
    } else {
      zval_ptr_dtor(&value);
    }
  }
  auto* handle = static_cast<ProcessHandle*>(emalloc(sizeof(ProcessHandle)));
  handle->pidfd = static_cast<int>(numbers[0].second);
  handle->opener = ::getpid();
  RETURN_RES(zend_register_resource(handle, processResourceType));
}

ZEND_FUNCTION(korvel_popen) {
  zend_string* command;
  zend_string* mode;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "SS", &command, &mode) ==
      FAILURE) {
    throwBadArguments("korvel_popen");
    RETURN_THROWS();
  }
  const std::string given = bytesOf(command);
  std::string line;
  const std::string modeText = bytesOf(mode);
  // Read unless the mode starts with another letter; binary only as exactly "rb" or "wb".
  const bool reading = modeText.empty() || modeText[0] == 'r';
  const bool binary = modeText.size() == 2 && modeText[1] == 'b';
  if (!guarded("zif_korvel_popen", __LINE__, [&](CallResult& r) {
        rt::AdminImpersonation admin;
        line = korvel_util::approvedCommandLine(given);
        const std::string masked = winutil::maskCommandLinePasswords(line);
        winutil::logMessage(winutil::LogLevel::Info, "Execute %s", masked.c_str());
        rt::SIDClient client;
        try {
          const int pidfd = client.executeSimple(winutil::VSID::system(), line, false, false);
          ::close(pidfd);
          r.numbers = {{"fd", -1}};
          takeFd(reading ? client.stdoutReadEnd : client.stdinWriteEnd, r.numbers[0].second);
        } catch (winutil::vexception& e) {
          e.addLocation(
              winutil::vexception::location("Execute " + masked, "zif_korvel_popen", __LINE__));
          throw;
        }
      })) {
    throwFailure("Unable to open application: %s");
    RETURN_THROWS();
  }
  const char* streamMode = reading ? (binary ? "rb" : "r") : (binary ? "wb" : "w");
  php_stream* stream =
      streamOver(static_cast<int>(callResult().numbers[0].second), streamMode, line);
  if (stream == nullptr) RETURN_FALSE;
  php_stream_to_zval(stream, return_value);
}

ZEND_FUNCTION(korvel_proc_close) {
  zval* process;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "r", &process) ==
      FAILURE) {
    RETURN_FALSE;
  }
  // Another kind of resource, or one already closed: false, no error.
  if (Z_RES_P(process)->type != processResourceType || Z_RES_P(process)->ptr == nullptr) {
    RETURN_FALSE;
  }
  // Closed now whatever other references hold it: the answer is this process's own code.
  FG(pclose_ret) = -1;
  zend_list_close(Z_RES_P(process));
  RETURN_LONG(FG(pclose_ret));
}

ZEND_FUNCTION(korvel_is_process_valid) {
  zend_long pid;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "l", &pid) == FAILURE) {
    throwBadArguments("korvel_is_process_valid");
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_is_process_valid", __LINE__, [&](CallResult& r) {
        rt::AdminImpersonation admin;
        r.flag = false;
        if (pid <= 0 || pid > INT32_MAX) return;
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd < 0) return;
        pollfd p{fd, POLLIN, 0};
        r.flag = ::poll(&p, 1, 0) == 0;
        ::close(fd);
      })) {
    warnFailure("Unable to check if process is valid: %s");
    RETURN_FALSE;
  }
  RETURN_BOOL(callResult().flag);
}
