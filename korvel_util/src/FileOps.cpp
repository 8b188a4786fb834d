/*
 * Implements the file-side helpers: deleting an entry within the path policy, recognising ELF
 * programs, building relative paths and answering existence checks. An existence check runs
 * through the policy layer, turns a failure into a small code, and the code becomes an XML reply
 * whose attribute values are escaped on the way out. Deletion works from the parent descriptor
 * given by the policy check, with one retry after the mode is changed. The functions keep no state
 * between calls.
 */
#include "korvel_util/FileOps.h"

#include "winutil/Logging.h"
#include "winutil/PathPolicy.h"
#include "winutil/RunTime.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel_util {

namespace rt = winutil::RunTime;

namespace {

// Gives the owner write access back to the regular file `name` in `dir`, never through a link.
void giveOwnerWriteAccess(int dir, const char* name) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO without a writer from
  // hanging it. A failed open is ignored, since the caller's second unlink reports the outcome.
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat st;
  // Type check and mode change go through the same descriptor, so both concern one file even if
  // the name is replaced in between. Mode 0444 becomes 0644.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    (void)::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  }
  ::close(fd);
}

// Judges by content alone, following links. A file under four bytes gives a short read and so
// counts as no image.
bool isElfImage(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  char magic[4] = {};
  // The signature is two literals because 'E' is a hex digit and would otherwise be taken into the
  // \x7f escape.
  const bool elf = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                   ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                   std::memcmp(magic,
                               "\x7f"
                               "ELF",
                               4) == 0;
  ::close(fd);
  return elf;
}

void appendEscaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Line breaks and tabs go out as character references because an XML parser turns literal
      // ones in an attribute value into spaces.
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        out += "&#9;";
        break;
      // The unsigned cast keeps UTF-8 bytes from 0x80 up out of the control range where char is
      // signed; they are copied unchanged.
      default:
        // Other control characters cannot stand in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
}

void attribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendEscaped(out, value);
  out += '"';
}

}  // namespace

void removePanelPath(const std::string& path) {
  const rt::PolicyPath checked = rt::openPanelPathAllowed(path);
  const int dir = checked.parentFd();
  if (dir < 0) return;  // the parent is missing, so is the path
  const char* name = checked.name().c_str();
  struct stat st;
  // A link is judged by what it leads to, as a path is; only the entry itself is ever removed.
  if (::fstatat(dir, name, &st, 0) != 0) {
    // A dangling link gives ENOENT and a link loop ELOOP, so both are left in place and count as
    // nothing to remove.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return;
    winutil::throwLastError("retrieves attributes for file or directory " + path,
                            WINUTIL_LOCATION("", "removePanelPath"));
  }
  // Directories, and links leading to one, are left alone without an error.
  if (S_ISDIR(st.st_mode)) return;
  // ENOENT here means the entry vanished after the check, which is the wanted result.
  if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT) return;
  giveOwnerWriteAccess(dir, name);
  if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT) return;
  winutil::throwLastError("DeleteFile '" + path + "'", WINUTIL_LOCATION("", "removeFile"));
}

// Accepts a plain or a fully quoted name. An empty name or an unpaired leading quote throws, while
// a pair of quotes with nothing between them returns false.
bool isExecutableFile(const std::string& name) {
  std::string file = name;
  if (file.empty()) rt::throwException("Wrong file name", 0);
  if (file[0] == '"') {
    if (file.size() < 2 || file.back() != '"') rt::throwException("Wrong file name", 0);
    file = file.substr(1, file.size() - 2);
  }
  if (file.empty()) return false;
  // The bare name comes first, so "tool" is tried as tool, tool.exe and then tool.com.
  for (const char* suffix : {"", ".exe", ".com"}) {
    if (isElfImage(file + suffix)) return true;
  }
  return false;
}

std::string relativePathText(const std::string& from, const std::string& to,
                             bool /*fromIsDirectory*/, bool toIsDirectory) {
  // With its trailing separator the start is a folder whatever its flag says.
  const std::string start = winutil::VFileName::addBackslash(winutil::VFileName::normalize(from));
  std::string out = winutil::VFileName::relativePath(start, winutil::VFileName::normalize(to), true,
                                                     toIsDirectory);
  // Must run before the "./" test below, so that a result starting with ".\" is caught as well.
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // Only the dot is dropped: "./a/b" becomes "/a/b", while "../a" stays as it is.
  if (out.compare(0, 2, "./") == 0) out.erase(0, 1);
  return out;
}

std::string xmlErrorReply(int code, const std::string& message) {
  // Row order is the code numbering, row 0 being code 1; internalFileExists picks its codes by it,
  // so a row inserted in the middle would shift their meaning.
  static const char* const kErrors[][2] = {{"Path is invalid.", "path_is_invalid"},
                                           {"Path is not allowed.", "path_is_not_allowed"},
                                           {"Access is denied.", "access_is_denied"},
                                           {"Path not found.", "path_not_found"},
                                           {"Path already exists.", "path_already_exists"},
                                           {"Sharing violation.", "sharing_violation"},
                                           {"Not same device.", "not_same_device"},
                                           {"Directory not empty.", "directory_not_empty"}};
  std::string out = "<XmlError";
  // Code 0 yields a bare element and logs nothing. Code 4 selects row 3, "Path not found.", and a
  // code beyond the table, such as 9, shows the message itself with "unknown".
  if (code != 0) {
    if (code >= 1 && code <= 8) {
      attribute(out, "Error", kErrors[code - 1][0]);
      attribute(out, "ErrorCode", kErrors[code - 1][1]);
    } else {
      attribute(out, "Error", message);
      attribute(out, "ErrorCode", "unknown");
    }
    winutil::logMessage(winutil::LogLevel::Error, "%s", message.c_str());
    attribute(out, "ErrorDetails", message);
  }
  out += "/>";
  return out;
}

// Returns 1 or 0 for the answer and -1 for a failure; reply is written only in the last case.
int internalFileExists(const std::string& path, std::string& reply) {
  // Thrown outside the try block, so this reaches the caller as an exception instead of becoming a
  // reply.
  if (winutil::isDebugEnabled() && (path == "/" || path == "\\")) {
    throw winutil::vexception("Unable to check existance of path '/'",
                              WINUTIL_LOCATION("", "zif_korvel_internal_file_exists"));
  }
  int code = 0;
  std::string message;
  // Handlers are tried from top to bottom, so the two general ones have to stay last or they could
  // swallow the specific codes.
  try {
    return rt::pathExists(path) ? 1 : 0;
  } catch (const rt::InvalidPathException& e) {
    code = 1, message = e.what();
  } catch (const rt::PathNotAllowedException& e) {
    code = 2, message = e.what();
  } catch (const winutil::VAccessDeniedException& e) {
    code = 3, message = e.message();
  } catch (const rt::AccessDeniedException& e) {
    code = 3, message = e.what();
  } catch (const winutil::VFileNotFoundException& e) {
    code = 4, message = e.message();
  } catch (const winutil::VPathNotFoundException& e) {
    code = 4, message = e.message();
  } catch (const rt::PathNotFoundException& e) {
    code = 4, message = e.what();
  } catch (const winutil::VSharingViolationException& e) {
    code = 6, message = e.message();
  } catch (const rt::SharingViolationException& e) {
    code = 6, message = e.what();
  } catch (const rt::AlreadyExistsException& e) {
    code = 5, message = e.what();
  } catch (const rt::DirectoryNotEmptyException& e) {
    code = 8, message = e.what();
  } catch (const winutil::vexception& e) {
    code = 9, message = e.message();
  } catch (const std::exception& e) {
    code = 9, message = e.what();
  }
  reply = xmlErrorReply(code, message);
  return -1;
}

// The limit is the largest signed 32-bit value. 2147483647 passes and leaves text untouched;
// 2147483648 returns false with its decimal digits in text.
bool sizeFitsInteger(std::uint64_t size, std::string& text) {
  if (size <= 2147483647u) return true;
  text = std::to_string(size);
  return false;
}

}  // namespace korvel_util
