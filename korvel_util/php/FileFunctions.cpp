// File contents and paths: korvel_file_get_contents, korvel_file_put_contents, korvel_filesize,
// korvel_fopen, korvel_internal_file_exists, relative_path and
// korvel_get_applicationhost_config_size.
//
// No PHP code runs while the thread acts as another account: files are opened under the
// impersonation inside the guarded body, and the engine (memory, streams, warnings, user
// error handlers) is called only once the thread is itself again.
#include "Handler.h"
#include "korvel_util/FileOps.h"
#include "winutil/ErrorCodes.h"
#include "winutil/FileUtils.h"
#include "winutil/PathPolicy.h"
#include "winutil/RunTime.h"
#include "winutil/SIDClient.h"
#include "winutil/VFile.h"
#include "winutil/VFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

extern "C" {
#include <ext/standard/file.h>
#include <main/php_globals.h>
#include <main/php_streams.h>
#include <zend_exceptions.h>
}

using namespace korvel_util::php;
namespace rt = winutil::RunTime;

namespace {

// A descriptor the handler reads after the impersonation ended; one left behind by an engine
// bail-out is closed by the next call.
int& pendingFd() {
  static int fd = -1;
  return fd;
}

void closePending() {
  if (pendingFd() >= 0) ::close(pendingFd());
  pendingFd() = -1;
}

void returnSize(zval* returnValue) {
  CallResult& r = callResult();
  const auto size = static_cast<std::uint64_t>(r.numbers[0].second);
  std::string digits;
  if (korvel_util::sizeFitsInteger(size, digits)) {
    ZVAL_LONG(returnValue, static_cast<zend_long>(size));
  } else {
    ZVAL_STRINGL(returnValue, digits.data(), digits.size());
  }
}

// The administrator's or an account's identity for the opening of a stream, held across the
// guarded body and ended once the stream layer has returned.
std::optional<rt::AdminImpersonation>& heldAdmin() {
  static std::optional<rt::AdminImpersonation> held;
  return held;
}

void endImpersonation() noexcept {
  heldAdmin().reset();
  rt::revertToSelf();
}

}  // namespace

namespace {

// Whether `bytes` more fit under the memory limit (always without one).
bool memoryLimitLeaves(std::size_t bytes) {
  const zend_long limit = PG(memory_limit);
  if (limit <= 0) return true;
  const std::size_t used = zend_memory_usage(false);
  return used < static_cast<std::size_t>(limit) && bytes <= static_cast<std::size_t>(limit) - used;
}

// Small files are read whole into this buffer within the call that opens them.
constexpr std::size_t kSmallFile = 64 * 1024;

char* smallBuffer() {
  static char* buffer = new char[kSmallFile];  // never freed: a call may come at exit
  return buffer;
}

// Reads from the pending descriptor into [at, at + room) until the end of the file (which
// closes it) or until the room is full. The count read.
std::size_t readPending(char* at, std::size_t room, const std::string& path) {
  std::size_t done = 0;
  while (done < room) {
    const ssize_t n = ::read(pendingFd(), at + done, room - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      closePending();
      break;
    } else if (errno != EINTR) {
      winutil::throwLastError("ReadFile '" + path + "'", WINUTIL_LOCATION("", "VFile::read"));
    }
  }
  return done;
}

// What a file that is not read is, for the warning that says so; null for a directory, whose
// read fails as such (the failure is only logged, as for any other).
const char* refusedKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

}  // namespace

ZEND_FUNCTION(korvel_file_get_contents) {
  zend_string* path;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S", &path) == FAILURE ||
      ZSTR_LEN(path) == 0 || holdsNul(path)) {
    throwBadArguments("korvel_file_get_contents");
    RETURN_THROWS();
  }
  closePending();
  constexpr const char* kZif = "zif_korvel_file_get_contents";
  constexpr const char* kDetail = "Unable to get contents of file";
  std::size_t length = 0;
  std::size_t sizeHint = 0;
  const char* refused = nullptr;
  if (!guarded(kZif, __LINE__, kDetail, [&](CallResult&) {
        const std::string name(ZSTR_VAL(path), ZSTR_LEN(path));
        {
          rt::AdminImpersonation admin;
          // Opened without waiting (a FIFO's open would wait for a writer); only a regular
          // file is read: a FIFO or a device could block or never end.
          pendingFd() = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        }
        if (pendingFd() < 0) {
          winutil::throwLastError("Open file '" + name + "'", WINUTIL_LOCATION("", "VFile::open"));
        }
        struct stat st;
        if (::fstat(pendingFd(), &st) != 0) {
          winutil::throwLastError("Open file '" + name + "'", WINUTIL_LOCATION("", "VFile::open"));
        }
        if (!S_ISREG(st.st_mode)) {
          refused = refusedKind(st.st_mode);
          winutil::throwOSException(
              "Open file '" + name +
                  "': " + (refused ? std::string("it is ") + refused + ", " : std::string()) +
                  "not a regular file; only a regular file is read",
              winutil::win32::ERROR_ACCESS_DENIED, WINUTIL_LOCATION("", "VFile::open"));
        }
        // O_NONBLOCK stays: it does not change how a regular file reads.
        sizeHint = static_cast<std::size_t>(st.st_size);
        length = readPending(smallBuffer(), kSmallFile, name);
      })) {
    closePending();
    logFailure();
    // Refused on purpose (it could block or never end), not failed: the caller is told why.
    if (refused != nullptr) warnFailure("Unable to get contents of file: %s");
    RETURN_FALSE;
  }
  if (pendingFd() < 0) RETURN_STRINGL(smallBuffer(), length);
  // A larger file: read on into the PHP string itself. The size the file claims is only a hint
  // (a growing file says otherwise), so the string is made that size at once only while the
  // memory limit has room for it, and is grown as the data arrives past it; a file too large
  // for the limit meets it with PHP's own error.
  const auto grown = [&](std::size_t current) {
    std::size_t next = 2 * current;
    if (sizeHint > length && sizeHint < next) next = sizeHint + 1;
    return next;
  };
  std::size_t capacity =
      sizeHint > length && memoryLimitLeaves(sizeHint + 1) ? sizeHint + 1 : grown(length);
  zend_string* out = zend_string_alloc(capacity, 0);
  std::memcpy(ZSTR_VAL(out), smallBuffer(), length);
  bool failed = false;
  while (!failed && pendingFd() >= 0) {
    if (length == capacity) {
      capacity = grown(capacity);
      out = zend_string_extend(out, capacity, 0);
      if (memoryLimitReached()) break;
    }
    failed = !guarded(kZif, __LINE__, kDetail, [&](CallResult&) {
      length += readPending(ZSTR_VAL(out) + length, capacity - length, bytesOf(path));
    });
  }
  closePending();
  if (memoryLimitReached()) {
    zend_string_efree(out);
    RETURN_FALSE;
  }
  if (failed) {
    zend_string_efree(out);
    logFailure();
    RETURN_FALSE;
  }
  ZSTR_LEN(out) = length;
  ZSTR_VAL(out)[length] = '\0';
  RETURN_NEW_STR(out);
}

ZEND_FUNCTION(korvel_file_put_contents) {
  zend_string* path;
  zend_string* data;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "SS", &path, &data) ==
          FAILURE ||
      ZSTR_LEN(path) == 0 || holdsNul(path)) {
    throwBadArguments("korvel_file_put_contents");
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_file_put_contents", __LINE__, [&](CallResult&) {
        winutil::VFile file;
        {
          rt::AdminImpersonation admin;
          file.open(bytesOf(path), winutil::GENERIC_WRITE, winutil::FILE_SHARE_READ,
                    winutil::CREATE_ALWAYS, 0);
        }
        const char* at = ZSTR_VAL(data);
        std::size_t left = ZSTR_LEN(data);
        do {
          const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(left, 1u << 30));
          file.write(at, count, true);
          at += count;
          left -= count;
        } while (left > 0);
      })) {
    warnFailure("Unable to put file: %s");
    RETURN_FALSE;
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(korvel_filesize) {
  zend_string* path;
  bool impersonate;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "Sb", &path,
                               &impersonate) == FAILURE ||
      ZSTR_LEN(path) == 0 || holdsNul(path)) {
    throwBadArguments("korvel_filesize");
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_filesize", __LINE__, "Unable to get size of file", [&](CallResult& r) {
        std::uint64_t size;
        if (impersonate) {
          rt::AdminImpersonation admin;
          size = winutil::fileSize(bytesOf(path));
        } else {
          size = winutil::fileSize(bytesOf(path));
        }
        r.numbers = {{"size", static_cast<std::int64_t>(size)}};
      })) {
    logFailure();
    RETURN_FALSE;
  }
  returnSize(return_value);
}

ZEND_FUNCTION(korvel_fopen) {
  zend_string* account;
  zend_string* path;
  zend_string* mode;
  zval* zcontext = nullptr;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "SSS|z", &account, &path,
                               &mode, &zcontext) == FAILURE ||
      ZSTR_LEN(account) == 0 || ZSTR_LEN(path) == 0 || ZSTR_LEN(mode) == 0 || holdsNul(account) ||
      holdsNul(path) || holdsNul(mode)) {
    throwBadArguments("korvel_fopen");
    RETURN_THROWS();
  }
  php_stream_context* context = nullptr;
  if (zcontext != nullptr && Z_TYPE_P(zcontext) != IS_NULL) {
    if (Z_TYPE_P(zcontext) != IS_RESOURCE) {
      zend_throw_exception(zend_ce_exception, "Type of 'context' parameter is incorrect", 0);
      RETURN_THROWS();
    }
    if (Z_RES_P(zcontext)->type == php_le_stream_context()) {
      context = static_cast<php_stream_context*>(Z_RES_P(zcontext)->ptr);
    } else {
      php_error_docref(nullptr, E_WARNING,
                       "supplied resource is not a valid Stream-Context resource");
      // An error handler that threw ends the call here: nothing is opened (a "w" would have
      // emptied the file) behind the exception.
      if (EG(exception) != nullptr) RETURN_THROWS();
    }
  }
  // A wrapper written in PHP would run PHP code as the account: only the engine's own.
  const char* pathText = ZSTR_VAL(path);
  php_stream_wrapper* wrapper = php_stream_locate_url_wrapper(pathText, nullptr, 0);
  if (wrapper == nullptr ||
      (wrapper->wops->label != nullptr && std::strcmp(wrapper->wops->label, "user-space") == 0)) {
    php_error_docref2(nullptr, pathText, "rb", E_WARNING, "%s",
                      wrapper == nullptr
                          ? "No stream wrapper for the path"
                          : "Streams of PHP wrappers cannot be opened as an account");
    RETURN_FALSE;
  }
  if (!guarded("zif_korvel_fopen", __LINE__, "Unable to open file", [&](CallResult&) {
        const std::string name = bytesOf(account);
        if (rt::equalsNoCase(name, "root")) {
          heldAdmin().emplace();
        } else {
          rt::impersonateUser(name);
        }
      })) {
    endImpersonation();
    logFailure();
    RETURN_FALSE;
  }
  // Errors are reported once the thread is itself again, so that no error handler runs as the
  // account.
  php_stream* stream = nullptr;
  int openErrno = 0;
  zend_try {
    errno = 0;
    stream = php_stream_open_wrapper_ex(pathText, ZSTR_VAL(mode), 0, nullptr, context);
    openErrno = errno;
  }
  zend_catch {
    endImpersonation();
    zend_bailout();
  }
  zend_end_try();
  endImpersonation();
  if (stream == nullptr) {
    const char* text = std::strerror(openErrno != 0 ? openErrno : ENOENT);
    php_error_docref1(nullptr, pathText, E_WARNING, "Failed to open stream: %s", text);
    if (EG(exception) == nullptr) php_error_docref2(nullptr, pathText, "rb", E_WARNING, "%s", text);
    RETURN_FALSE;
  }
  php_stream_to_zval(stream, return_value);
}

ZEND_FUNCTION(korvel_internal_file_exists) {
  zend_string* path;
  if (!oneString(execute_data, path, true, nullptr, true)) RETURN_THROWS();
  if (!guarded("zif_korvel_internal_file_exists", __LINE__, [&](CallResult& r) {
        rt::AdminImpersonation admin;
        const int answer = korvel_util::internalFileExists(bytesOf(path), r.text);
        r.flag = answer == 1;
        r.numbers = {{"answer", answer}};
      })) {
    throwFailure("Unable check file existence: %s");
    RETURN_THROWS();
  }
  if (callResult().numbers[0].second >= 0) RETURN_BOOL(callResult().flag);
  returnText(return_value);
}

ZEND_FUNCTION(relative_path) {
  zend_string* from;
  zend_string* to;
  zend_long fromIsDirectory = 1;
  zend_long toIsDirectory = 1;
  const uint32_t count = ZEND_NUM_ARGS();
  if (count != 2 && count != 4) {
    zend_argument_count_error("relative_path() expects 2 or 4 arguments, %u given", count);
    RETURN_THROWS();
  }
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, count, count == 2 ? "SS" : "SSll", &from,
                               &to, &fromIsDirectory, &toIsDirectory) == FAILURE) {
    throwBadArguments("relative_path");
    RETURN_THROWS();
  }
  if (!guarded("zif_relative_path", __LINE__, [&](CallResult& r) {
        r.text = korvel_util::relativePathText(bytesOf(from), bytesOf(to), fromIsDirectory != 0,
                                               toIsDirectory != 0);
      })) {
    throwFailure("Unable to get relative path: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

// Arguments are not examined.
ZEND_FUNCTION(korvel_get_applicationhost_config_size) {
  if (!guarded("zif_korvel_get_applicationhost_config_size", __LINE__,
               "Unable to get applicationHost.config size", [](CallResult& r) {
                 // The system folder is seen as it is: there is no redirection to switch off.
                 const std::string file = winutil::VFileName::combine(
                     winutil::getWellKnownPath(winutil::CSIDL_SYSTEM, false),
                     "inetsrv/config/applicationHost.config");
                 rt::AdminImpersonation admin;
                 r.numbers = {{"size", static_cast<std::int64_t>(winutil::fileSize(file))}};
               })) {
    logFailure();
    RETURN_FALSE;
  }
  returnSize(return_value);
}
