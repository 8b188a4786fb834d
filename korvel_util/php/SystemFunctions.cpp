// The system information functions and set_environment_variable.
#include "Handler.h"
#include "korvel_util/SystemInfo.h"
#include "posix_uname_arginfo.h"
#include "winutil/IPAddress.h"
#include "winutil/Logging.h"
#include "winutil/OsVersion.h"
#include "winutil/VDateTime.h"

using namespace korvel_util::php;

namespace {

// Turns the numbers left in the shared call result into a PHP array with the names as keys, in the
// same order. Call it only after a guarded call has filled them and before another one replaces
// them.
void returnNumbers(zval* returnValue) {
  CallResult& r = callResult();
  // The size is only a starting capacity: korvel_get_os_version adds a ninth entry to its eight
  // afterwards.
  array_init_size(returnValue, static_cast<uint32_t>(r.numbers.size()));
  for (const auto& entry : r.numbers) {
    add_assoc_long(returnValue, entry.first, static_cast<zend_long>(entry.second));
  }
}

}  // namespace

// Generated arginfo headers define ext_functions as a static table, visible only to the source
// that includes them. This accessor hands its address to code elsewhere, and the table lives as
// long as the module is loaded.
const zend_function_entry* korvel_util::php::posixUnameFunctions() { return ext_functions; }

ZEND_FUNCTION(korvel_get_os_version) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_korvel_get_os_version", __LINE__, [](CallResult& r) {
        const winutil::OsVersion& v = winutil::OsVersion::instance();
        // The lambda only gathers plain values. The PHP array is built after guarded has returned,
        // since an engine bailout inside the lambda would jump past the destructors of C++
        // objects.
        r.numbers = {{"majorVersion", v.majorVersion},
                     {"minorVersion", v.minorVersion},
                     {"buildNumber", v.buildNumber},
                     {"platformId", v.platformId},
                     {"servicePackMajor", v.servicePackMajor},
                     {"servicePackMinor", v.servicePackMinor},
                     {"suiteMask", v.suiteMask},
                     {"productType", v.productType}};
      })) {
    throwFailure("Unable to obtain system version: %s");
    RETURN_THROWS();
  }
  returnNumbers(return_value);
  // Added separately because the numbers hold integers and this entry is a PHP bool. It is a
  // constant, not something read from OsVersion, and must follow returnNumbers, which creates the
  // array.
  add_assoc_bool(return_value, "64Bit", 1);
}

ZEND_FUNCTION(korvel_get_host_os) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_korvel_get_host_os", __LINE__,
               [](CallResult& r) { r.text = korvel_util::hostOsName(); })) {
    throwFailure("Unable to get OS distribution name: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

ZEND_FUNCTION(korvel_get_hardware_info) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_korvel_get_hardware_info", __LINE__, [](CallResult& r) {
        // Taken once as a snapshot, so all the entries come from the same hardwareInfo call. The
        // memory figures are cast to signed 64-bit because PHP integers are signed: 17179869184
        // passes unchanged, while a value above 9223372036854775807 would come out negative.
        const korvel_util::HardwareInfo h = korvel_util::hardwareInfo();
        r.numbers = {{"processorArchitecture", h.processorArchitecture},
                     {"activeProcessors", h.activeProcessors},
                     {"numberOfProcessors", h.numberOfProcessors},
                     {"processorLevel", h.processorLevel},
                     {"processorRevision", h.processorRevision},
                     {"totalPhys", static_cast<std::int64_t>(h.totalPhys)},
                     {"availPhys", static_cast<std::int64_t>(h.availPhys)},
                     {"totalPageFile", static_cast<std::int64_t>(h.totalPageFile)},
                     {"availPageFile", static_cast<std::int64_t>(h.availPageFile)},
                     {"totalVirtual", static_cast<std::int64_t>(h.totalVirtual)},
                     {"availVirtual", static_cast<std::int64_t>(h.availVirtual)},
                     {"availExtendedVirtual", static_cast<std::int64_t>(h.availExtendedVirtual)}};
      })) {
    throwFailure("Unable to obtain Hardware information: %s");
    RETURN_THROWS();
  }
  returnNumbers(return_value);
}

ZEND_FUNCTION(korvel_get_ips) {
  ZEND_PARSE_PARAMETERS_NONE();
  // The lambda stores the addresses in the shared list, and returnList makes the PHP array from it
  // once guarded has succeeded. On failure no array is built.
  if (!guarded("zif_korvel_get_ips", __LINE__,
               [](CallResult& r) { r.list = winutil::IPAddress::getAdapterAddresses(true); })) {
    throwFailure("Unable to get ip addresses: %s");
    RETURN_THROWS();
  }
  returnList(return_value);
}

ZEND_FUNCTION(korvel_get_macs) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_korvel_get_macs", __LINE__,
               [](CallResult& r) { r.list = korvel_util::macAddresses(); })) {
    throwFailure("Unable to get mac addresses: %s");
    RETURN_THROWS();
  }
  returnList(return_value);
}

ZEND_FUNCTION(posix_uname) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_posix_uname", __LINE__, [](CallResult& r) {
        // Not const, so that the strings can be moved out below; m must not be read after that.
        korvel_util::MachineInformation m = korvel_util::machineInformation();
        r.texts = {{"sysname", std::move(m.sysname)},
                   {"nodename", std::move(m.nodename)},
                   {"release", std::move(m.release)},
                   {"version", std::move(m.version)},
                   {"machine", std::move(m.machine)}};
      })) {
    throwFailure("Unable to get machine information: %s");
    RETURN_THROWS();
  }
  CallResult& r = callResult();
  // Five matches the entries filled in above; adding a field there calls for a new capacity here,
  // though a smaller one would still work. The strings are added with their lengths and copied, so
  // the array does not depend on the call result afterwards.
  array_init_size(return_value, 5);
  for (const auto& entry : r.texts) {
    add_assoc_stringl(return_value, entry.first, entry.second.data(), entry.second.size());
  }
}

// Asks the system nothing, and looks at no argument.
ZEND_FUNCTION(korvel_is_64bit_platform) { RETURN_TRUE; }

ZEND_FUNCTION(korvel_get_system_date_time) {
  ZEND_PARSE_PARAMETERS_NONE();
  // Reading the clock and formatting the text both happen inside guarded, so a failure in either
  // gives the same exception.
  if (!guarded("zif_korvel_get_system_date_time", __LINE__,
               [](CallResult& r) { r.text = winutil::VDateTime::now().toShortString("-"); })) {
    throwFailure("Unable to get system time: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

// A refused name or value is logged, never reported to PHP.
ZEND_FUNCTION(set_environment_variable) {
  zend_string* name;
  zend_string* value;
  // A wrong number or type of arguments still throws here, as this macro reports to PHP itself;
  // only failures of the call below are kept to the log.
  ZEND_PARSE_PARAMETERS_START(2, 2)
  Z_PARAM_STR(name)
  Z_PARAM_STR(value)
  ZEND_PARSE_PARAMETERS_END();
  // The function returns null whether or not the variable was set, so a script cannot tell the two
  // apart from the result.
  if (!guarded("zif_set_environment_variable", __LINE__, [&](CallResult&) {
        korvel_util::setEnvironmentVariable(bytesOf(name), bytesOf(value));
      })) {
    // Running out of memory is marked by a flag of its own, tested first; the error text is used
    // only when that flag is not set.
    CallResult& r = callResult();
    winutil::logMessage(winutil::LogLevel::Error, "Unable to set environment variable: %s",
                        r.outOfMemory ? "Out of memory" : r.error.c_str());
  }
}
