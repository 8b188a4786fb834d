// Path tests, links and removal: korvel_is_dir, korvel_is_executable, korvel_symlink and
// korvel_unlink.
#include "Handler.h"
#include "korvel_util/FileOps.h"
#include "winutil/PathPolicy.h"
#include "winutil/SIDClient.h"
#include "winutil/Security.h"
#include "winutil/VFile.h"

using namespace korvel_util::php;
namespace rt = winutil::RunTime;

ZEND_FUNCTION(korvel_is_dir) {
  zend_string* path;
  if (!oneString(execute_data, path, true, nullptr, true)) RETURN_THROWS();
  if (!guarded("zif_korvel_is_dir", __LINE__, [&](CallResult& r) {
        // Lives until the lambda ends, so it covers the whole directory test and is gone before an
        // exception is raised for PHP or the answer is returned.
        rt::AdminImpersonation admin;
        r.flag = rt::isDirectory(bytesOf(path));
      })) {
    throwFailure("Unable to check directory existence: %s");
    RETURN_THROWS();
  }
  RETURN_BOOL(callResult().flag);
}

// Unlike the other functions here, this one sets up no AdminImpersonation of its own before
// calling isExecutableFile.
ZEND_FUNCTION(korvel_is_executable) {
  zend_string* name;
  if (!oneString(execute_data, name, true, nullptr, true)) RETURN_THROWS();
  if (!guarded("zif_korvel_is_executable", __LINE__,
               [&](CallResult& r) { r.flag = korvel_util::isExecutableFile(bytesOf(name)); })) {
    throwFailure("Unable to check is file executable: %s");
    RETURN_THROWS();
  }
  RETURN_BOOL(callResult().flag);
}

ZEND_FUNCTION(korvel_symlink) {
  zend_string* target;
  zend_string* link;
  // The lengths and bytes are looked at only after parsing has set both strings. A NUL is refused
  // because C path calls stop at it: "a\0b" would be taken as "a".
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "SS", &target, &link) ==
          FAILURE ||
      ZSTR_LEN(target) == 0 || ZSTR_LEN(link) == 0 || holdsNul(target) || holdsNul(link)) {
    throwBadArgument();
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_symlink", __LINE__, [&](CallResult&) {
        // The system account makes links as the administrator; anyone else as itself.
        if (winutil::VSID::currentUser() == winutil::VSID::system()) {
          // Scoped to this branch, so it ends right after the link is made. Note the swapped
          // order: korvel_symlink("/a", "/b") calls createSymLink("/b", "/a"), link first.
          rt::AdminImpersonation admin;
          winutil::VFile::createSymLink(bytesOf(link), bytesOf(target));
        } else {
          winutil::VFile::createSymLink(bytesOf(link), bytesOf(target));
        }
      })) {
    throwFailure("Unable to create symbolic link: %s");
    RETURN_THROWS();
  }
  RETURN_TRUE;
}

// Success gives null, not true, so a script must not test the return value; failure arrives as an
// exception.
ZEND_FUNCTION(korvel_unlink) {
  zend_string* path;
  if (!oneString(execute_data, path, false, "korvel_unlink", true)) RETURN_THROWS();
  if (!guarded("zif_korvel_unlink", __LINE__, [&](CallResult&) {
        rt::AdminImpersonation admin;
        korvel_util::removePanelPath(bytesOf(path));
      })) {
    throwFailure("Unable to remove path: %s");
    RETURN_THROWS();
  }
  RETURN_NULL();
}
