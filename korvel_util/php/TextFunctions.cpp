// korvel_ansi_from_utf8, korvel_utf8_from_ansi, idn_toascii, idn_toutf8 and
// korvel_log_internal. The ANSI code page is UTF-8 here: the conversions replace malformed
// sequences and keep everything else, NUL bytes included.
#include "Handler.h"
#include "korvel_util/Idn.h"
#include "winutil/Logging.h"
#include "winutil/Text.h"

using namespace korvel_util::php;

ZEND_FUNCTION(korvel_ansi_from_utf8) {
  zend_string* text;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(text)
  ZEND_PARSE_PARAMETERS_END();
  if (ZSTR_LEN(text) == 0) RETURN_EMPTY_STRING();
  if (!guarded("zif_korvel_ansi_from_utf8", __LINE__, [&](CallResult& r) {
        r.text = winutil::cstr(winutil::wstr(bytesOf(text), winutil::CP_UTF8), winutil::CP_ACP);
      })) {
    throwFailure("Unable to convert to ANSI: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

ZEND_FUNCTION(korvel_utf8_from_ansi) {
  zend_string* text;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(text)
  ZEND_PARSE_PARAMETERS_END();
  if (ZSTR_LEN(text) == 0) RETURN_EMPTY_STRING();
  if (!guarded("zif_korvel_utf8_from_ansi", __LINE__, [&](CallResult& r) {
        r.text = winutil::cstr(winutil::wstr(bytesOf(text), winutil::CP_ACP), winutil::CP_UTF8);
      })) {
    throwFailure("Unable to convert to UTF-8: %s");
    RETURN_THROWS();
  }
  returnText(return_value);
}

namespace {

// A conversion failure is logged with its plain text, then warned about; the result is false.
void idnFailed(zval* returnValue, const char* format) {
  CallResult& r = callResult();
  winutil::logMessage(winutil::LogLevel::Warning, format,
                      r.outOfMemory ? "Out of memory" : r.error.c_str());
  warnFailure(format);
  ZVAL_FALSE(returnValue);
}

}  // namespace

ZEND_FUNCTION(idn_toascii) {
  zend_string* domain;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(domain)
  ZEND_PARSE_PARAMETERS_END();
  if (!guarded("zif_idn_toascii", __LINE__,
               [&](CallResult& r) { r.text = korvel_util::idnToAscii(bytesOf(domain), false); })) {
    idnFailed(return_value, "Unable to convert to ascii: %s");
    return;
  }
  returnText(return_value);
}

ZEND_FUNCTION(idn_toutf8) {
  zend_string* domain;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(domain)
  ZEND_PARSE_PARAMETERS_END();
  if (!guarded("zif_idn_toutf8", __LINE__, [&](CallResult& r) {
        r.text = korvel_util::idnToUnicode(bytesOf(domain), false);
      })) {
    idnFailed(return_value, "Unable to convert to utf8: %s");
    return;
  }
  returnText(return_value);
}

ZEND_FUNCTION(korvel_log_internal) {
  zend_string* component;
  zend_string* message;
  ZEND_PARSE_PARAMETERS_START(2, 2)
  Z_PARAM_STR(component)
  Z_PARAM_STR(message)
  ZEND_PARSE_PARAMETERS_END();
  if (ZSTR_LEN(component) == 0) {
    throwBadArguments("korvel_log_internal");
    RETURN_THROWS();
  }
  // The component names a file: LogFile refuses a name with NUL or a path separator.
  if (!guarded("zif_korvel_log_internal", __LINE__, [&](CallResult&) {
        winutil::LogFile(bytesOf(component), false).write(bytesOf(message));
      })) {
    warnFailure("Unable to write log file: %s");
    RETURN_FALSE;
  }
  RETURN_TRUE;
}
