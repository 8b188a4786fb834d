/*
 * Translates between errno values and Win32 error codes and finds a message for a code. One table
 * drives both directions, and an errno without a row travels inside a tagged code, so that it can
 * be recovered later. Message lookup tries the fixed texts first, then turns the code back into an
 * errno and asks the C library. The tables are constant, so the functions share no mutable state
 * apart from the calling thread's errno.
 */
#include "winutil/ErrorCodes.h"

#include <cerrno>
#include <cstring>

namespace winutil {
namespace {

using namespace win32;

// Both directions scan these rows from the top and stop at the first match, so row order matters
// when several errnos share a code. EPERM becomes ERROR_ACCESS_DENIED, which comes back as EACCES
// because that row stands first.
struct ErrnoRow {
  int error;
  std::uint32_t code;
};

// errno -> Win32. The first row of a code is the errno that code maps back to.
const ErrnoRow kErrnoRows[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},       {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},  {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},        {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},        {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_OUTOFMEMORY},          {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},         {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},   {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},           {ENOSPC, ERROR_DISK_FULL},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},     {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EFBIG, ERROR_FILE_TOO_LARGE},        {EIO, ERROR_IO_DEVICE},
    {EDEADLK, ERROR_POSSIBLE_DEADLOCK},   {EMLINK, ERROR_TOO_MANY_LINKS},
    {ECANCELED, ERROR_CANCELLED},         {ECONNREFUSED, ERROR_CONNECTION_REFUSED},
    {EDQUOT, ERROR_DISK_QUOTA_EXCEEDED},  {ETIMEDOUT, ERROR_TIMEOUT},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
};

// Texts of codes that no errno describes well; these win over strerror.
struct TextRow {
  std::uint32_t code;
  const char* text;
};
// ERROR_SUCCESS needs its row here: errnoFromWin32 gives 0 for it, which systemErrorText takes as
// having no message.
const TextRow kTextRows[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_LOCK_VIOLATION, "The file region is locked by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The file name, directory name, or volume label syntax is incorrect."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_PIPE_BUSY, "All pipe instances are busy."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_KEY_DELETED,
     "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {RPC_S_UUID_LOCAL_ONLY, "A UUID that is valid only on this computer has been allocated."},
    {NERR_PasswordTooShort, "The password does not meet the password policy requirements."},
};

// The result is copied into a string because the text may lie in the local buffer, which ends with
// this call.
std::string errnoText(int error) {
  char buffer[256];
  // GNU strerror_r: thread-safe, returns a static text or fills the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

}  // namespace

std::uint32_t win32FromErrno(int error) {
  if (error == 0) return ERROR_SUCCESS;
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.error == error) return row.code;
  }
  // No row matched: the errno is kept in the low bits under the tag, where errnoFromWin32 finds it
  // again.
  return kErrnoCodeBit | static_cast<std::uint32_t>(error);
}

// Returns 0 both for success and for a code with no errno counterpart, so callers can't tell the
// two apart.
int errnoFromWin32(std::uint32_t code) {
  // A tagged code is unpacked only if its top four bits equal the tag and the rest is below 4096;
  // others go on to the table.
  if ((code & 0xF0000000u) == kErrnoCodeBit && (code & 0x0FFFFFFFu) < 4096u) {
    return static_cast<int>(code & 0x0FFFFFFFu);
  }
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.code == code) return row.error;
  }
  return 0;
}

// On false, text is left as it was.
bool systemErrorText(std::uint32_t code, std::string& text) {
  for (const TextRow& row : kTextRows) {
    if (row.code == code) {
      text = row.text;
      return true;
    }
  }
  const int error = errnoFromWin32(code);
  if (error == 0) return false;
  // The wording follows the errno mapped back to, so a code made from EPERM gets the text of
  // EACCES.
  std::string t = errnoText(error);
  // glibc answers "Unknown error N" for numbers it does not know: that is no message.
  if (t.empty() || t.compare(0, 14, "Unknown error ") == 0) return false;
  text = std::move(t);
  return true;
}

// Call it right after the failing call, since later library calls may overwrite errno.
std::uint32_t lastError() { return win32FromErrno(errno); }

}  // namespace winutil
