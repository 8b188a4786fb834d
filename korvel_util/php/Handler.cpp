#include "Handler.h"

#include "winutil/Logging.h"

#include <cstring>

extern "C" {
#include <zend_exceptions.h>
#include <zend_smart_str.h>
}

namespace korvel_util {
namespace php {

void CallResult::reset() {
  error.clear();
  outOfMemory = false;
  flag = false;
  // Large buffers of an earlier call are not kept.
  std::string().swap(text);
  std::vector<std::string>().swap(list);
  numbers.clear();
  texts.clear();
}

CallResult& callResult() {
  static CallResult* result = new CallResult;  // never destroyed: a call may come at exit
  return *result;
}

zend_string* phpErrorText(const std::string& text) {
  smart_str out = {};
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string::npos ? text.size() : lf;
    smart_str_appendl(&out, text.data() + at, end - at);
    if (lf == std::string::npos) break;
    smart_str_appendl(&out, "<br>", 4);
    at = lf + 1;
  }
  return smart_str_extract(&out);
}

namespace {

// The message of the failure in callResult(), formatted; the caller releases it.
zend_string* failureMessage(const char* format) {
  CallResult& result = callResult();
  if (result.outOfMemory) return zend_string_init("Out of memory", 13, 0);
  // The format's one "%s" is replaced by hand, so that the text is taken whole.
  const char* mark = std::strstr(format, "%s");
  const std::size_t before = mark ? static_cast<std::size_t>(mark - format) : std::strlen(format);
  zend_string* text = phpErrorText(result.error);
  smart_str out = {};
  smart_str_appendl(&out, format, before);
  if (mark != nullptr) {
    smart_str_append(&out, text);
    smart_str_appends(&out, mark + 2);
  }
  zend_string_release(text);
  return smart_str_extract(&out);
}

}  // namespace

// Messages go to the engine as strings with a length: a name in them may hold a NUL byte.
void throwFailure(const char* format) {
  zend_string* message = failureMessage(format);
  zend_object* exception = zend_throw_exception(zend_ce_exception, "", 0);
  zval value;
  ZVAL_STR(&value, message);
  zend_update_property_ex(zend_ce_exception, exception, ZSTR_KNOWN(ZEND_STR_MESSAGE), &value);
  zend_string_release(message);
}

void logFailure() {
  const CallResult& result = callResult();
  winutil::logMessage(winutil::LogLevel::Warning, "%s",
                      result.outOfMemory ? "Out of memory" : result.error.c_str());
}

void warnFailure(const char* format) {
  zend_string* message = failureMessage(format);
  zend_error_zstr(E_WARNING, message);
  zend_string_release(message);
}

// The environment entries of a PHP array: string keys with string values. Names that an
// environment cannot hold (empty, with "=" or NUL) and values with NUL are left out like the
// other kinds. Taken in the handler's frame (engine reads only).
std::vector<std::pair<std::string, std::string>> environmentEntries(zval* env) {
  std::vector<std::pair<std::string, std::string>> out;
  if (env == nullptr || Z_TYPE_P(env) != IS_ARRAY) return out;
  zend_string* key;
  zval* value;
  ZEND_HASH_FOREACH_STR_KEY_VAL(Z_ARRVAL_P(env), key, value) {
    ZVAL_DEREF(value);
    if (key == nullptr || Z_TYPE_P(value) != IS_STRING) continue;
    const std::string name = bytesOf(key);
    const std::string text = bytesOf(Z_STR_P(value));
    if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos ||
        text.find('\0') != std::string::npos) {
      continue;
    }
    out.emplace_back(name, text);
  }
  ZEND_HASH_FOREACH_END();
  return out;
}

// Exactly one argument, a string; with nonEmpty also not "". False when the call was answered.
bool oneString(zend_execute_data* execute_data, zend_string*& value, bool nonEmpty,
               const char* badArguments, bool cString) {
  if (ZEND_NUM_ARGS() != 1) {
    zend_wrong_parameters_count_error(1, 1);
    return false;
  }
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, 1, "S", &value) == FAILURE ||
      (nonEmpty && ZSTR_LEN(value) == 0) || (cString && holdsNul(value))) {
    if (badArguments != nullptr) {
      throwBadArguments(badArguments);
    } else {
      throwBadArgument();
    }
    return false;
  }
  return true;
}

void throwBadArgument() { zend_throw_exception(zend_ce_exception, "Bad argument", 0); }

void throwBadArguments(const char* function) {
  zend_throw_exception_ex(zend_ce_exception, 0, "%s() failed: bad argument(s)", function);
}

void returnText(zval* returnValue) {
  CallResult& result = callResult();
  if (result.text.empty()) {
    ZVAL_EMPTY_STRING(returnValue);
  } else {
    ZVAL_STRINGL(returnValue, result.text.data(), result.text.size());
  }
  std::string().swap(result.text);
}

void returnList(zval* returnValue) {
  CallResult& result = callResult();
  array_init_size(returnValue, static_cast<uint32_t>(result.list.size()));
  for (const std::string& item : result.list) {
    if (!item.empty()) add_next_index_stringl(returnValue, item.data(), item.size());
  }
  std::vector<std::string>().swap(result.list);
}

}  // namespace php
}  // namespace korvel_util
