// The panel's configuration values and the small questions about the host that the management
// service answers: get_config_int, get_config_string, get_real_admin_name, get_root_name,
// get_virtualization, get_hollovar_vps_id, is_hollovar, is_need_restart_drweb and
// korvel_get_autoinstaller_homedir.
#include "Handler.h"
// PHP's compatibility header renames lookup(); the registry's own is meant here.
#undef lookup
#include "winutil/FileUtils.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/Registry.h"
#include "winutil/SIDClient.h"
#include "winutil/Security.h"
#include "winutil/Services.h"

using namespace korvel_util::php;
namespace reg = winutil::registry;

namespace {

// Asked of the service once per process; a failed question is asked again next time.
struct ServiceCache {
  // The flag is kept apart from the value, so an id of 0 can be cached too and isn't mistaken for
  // a question not yet asked.
  bool veIdKnown = false;
  std::int32_t veId = 0;
  bool isVeKnown = false;
  bool isVe = false;
};

// The static lives as long as the process, so an answer once stored serves later requests as well
// and is not refreshed.
ServiceCache& serviceCache() {
  static ServiceCache cache;
  return cache;
}

// The service's number is used as an index: 3 gives "hyperv", while 7 or more lies past the table
// and gives "". The order of the names therefore matters, and a new one belongs at the end.
const char* virtualizationName(std::uint32_t kind) {
  static const char* const kNames[] = {"none", "holv", "vmware",        "hyperv",
                                       "xen",  "kvm",  "velmora-server"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "";
}

}  // namespace

// An empty name is refused like a wrong argument list, but a value that can't be looked up gives
// false, not an exception.
ZEND_FUNCTION(get_config_int) {
  zend_string* name;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S", &name) == FAILURE ||
      ZSTR_LEN(name) == 0) {
    throwBadArgument();
    RETURN_THROWS();
  }
  // The body leaves its result in the call result, which the code after the guard reads back
  // through callResult().
  if (!guarded("zif_get_config_int", __LINE__, [&](CallResult& r) {
        std::uint32_t value = 0;
        r.flag =
            reg::lookup(reg::HKEY_LOCAL_MACHINE, reg::kConfigKey, bytesOf(name), &value, 0) == 0;
        // The DWORD's bits as a signed number.
        if (r.flag) r.numbers = {{"value", static_cast<std::int32_t>(value)}};
      })) {
    throwFailure("Unable to get config int: %s");
    RETURN_THROWS();
  }
  // A stored 0 is returned as the integer 0, so a script needs a strict comparison to tell it from
  // this false.
  if (!callResult().flag) RETURN_FALSE;
  // A stored 0xFFFFFFFF arrives here as -1, not 4294967295. The numbers entry exists only when the
  // flag is set, so the test above must come first.
  RETURN_LONG(static_cast<zend_long>(callResult().numbers[0].second));
}

ZEND_FUNCTION(get_config_string) {
  zend_string* name;
  zend_string* defaultValue = nullptr;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S|S", &name,
                               &defaultValue) == FAILURE ||
      ZSTR_LEN(name) == 0) {
    throwBadArgument();
    RETURN_THROWS();
  }
  if (!guarded("zif_get_config_string", __LINE__, [&](CallResult& r) {
        const std::string key = bytesOf(name);
        // On success the value is written straight into the call result's text, and the default is
        // not looked at.
        if (reg::lookup(reg::HKEY_LOCAL_MACHINE, reg::kConfigKey, key, r.text, reg::REG_SZ, 0) ==
            0) {
          return;
        }
        // Only an omitted default raises the error; an empty string passed as the default is
        // returned as it is.
        if (defaultValue == nullptr) {
          throw winutil::vexception("Config variable '" + key + "' does not exist",
                                    WINUTIL_LOCATION("", "zif_get_config_string"));
        }
        r.text = bytesOf(defaultValue);
      })) {
    throwFailure("Unable to get config string: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

ZEND_FUNCTION(get_real_admin_name) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_get_real_admin_name", __LINE__, [](CallResult& r) {
        // The name is taken from the administrator's SID at each call, whereas get_root_name
        // returns a fixed text.
        winutil::VSID administrator = winutil::VSID::administrator();
        r.text = administrator.accountName();
      })) {
    throwFailure("Unable to get real administrator name: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

ZEND_FUNCTION(get_root_name) {
  ZEND_PARSE_PARAMETERS_NONE();
  RETURN_STRING("Korvel Administrator");
}

ZEND_FUNCTION(get_virtualization) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_get_virtualization", __LINE__, [](CallResult& r) {
        // A kind without a name reaches the script as an empty string, with no error raised.
        r.text = virtualizationName(winutil::KorvelSrvClient::getInstance()->getVirtualization());
      })) {
    throwFailure("Unable to get virtualization type: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

ZEND_FUNCTION(get_hollovar_vps_id) {
  ZEND_PARSE_PARAMETERS_NONE();
  ServiceCache& cache = serviceCache();
  if (!cache.veIdKnown) {
    if (!guarded("zif_get_hollovar_vps_id", __LINE__, [&](CallResult&) {
          cache.veId = winutil::KorvelSrvClient::getInstance()->getVEId();
          // Set only after the service has answered: if getVEId throws, the flag stays false and
          // the next call asks again.
          cache.veIdKnown = true;
        })) {
      throwFailure("Unable to determine virtual environment context id: %s");
      RETURN_THROWS();
    }
  }
  // Read from the cache, not from the call result, because a cached answer skips the guarded body
  // altogether.
  RETURN_LONG(cache.veId);
}

ZEND_FUNCTION(is_hollovar) {
  ZEND_PARSE_PARAMETERS_NONE();
  ServiceCache& cache = serviceCache();
  // Tests whether an answer is held, not what it was, so a cached "no" also saves the call to the
  // service.
  if (!cache.isVeKnown) {
    if (!guarded("zif_is_hollovar", __LINE__, [&](CallResult&) {
          cache.isVe = winutil::KorvelSrvClient::getInstance()->isVE();
          cache.isVeKnown = true;
        })) {
      throwFailure("Unable to determine virtual environment context: %s");
      RETURN_THROWS();
    }
  }
  RETURN_BOOL(cache.isVe);
}

ZEND_FUNCTION(is_need_restart_drweb) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_is_need_restart_drweb", __LINE__, [](CallResult& r) {
        // Held to the end of the body, so the service test, the registry read and the file test
        // all run under it.
        winutil::RunTime::AdminImpersonation admin;
        // Without the service the answer is false, and the key file is not examined.
        if (!winutil::service::exist("DrWebCom")) {
          r.flag = false;
          return;
        }
        // Starts empty because the lookup's result is ignored; the test below relies on the text
        // staying empty when nothing was read.
        std::string keyFile;
        // A key or value that cannot be read counts as no key file.
        reg::lookup(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\DrWebCom\\Config", "KeyFile", keyFile,
                    reg::REG_SZ, 1);
        // True when no key file is named or the named one does not exist; a key file that is
        // present gives false.
        r.flag = keyFile.empty() || !winutil::fileExist(keyFile);
      })) {
    throwFailure("Unable to know if DrWeb restart is needed: %s");
    RETURN_THROWS();
  }
  RETURN_BOOL(callResult().flag);
}

// Arguments are ignored.
ZEND_FUNCTION(korvel_get_autoinstaller_homedir) {
  if (!guarded("zif_korvel_get_autoinstaller_homedir", __LINE__,
               "Unable to find Velmora Installer home directory", [](CallResult& r) {
                 r.text = reg::getstr(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmora\\Installer",
                                      "HOMEDIR", 0);
               })) {
    // Unlike the other functions here, a failure is logged and returned as false, so the script
    // sees no exception and must test the result.
    logFailure();
    RETURN_FALSE;
  }
  returnText(return_value);
}
