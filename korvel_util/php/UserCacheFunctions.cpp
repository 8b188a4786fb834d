// korvel_set_user_cache_data, korvel_get_user_cache_data, korvel_remove_user_cache_data and
// korvel_clear_user_cache over the process's UserCache.
#include "Handler.h"
#include "korvel_util/UserCache.h"

using korvel_util::UserCache;
using namespace korvel_util::php;

// Looks the name up and reads its value inside guarded, which leaves the outcome in the
// CallResult: flag for presence, text for the value. An exception there reaches PHP as a thrown
// failure, so false is kept for an absent name.
ZEND_FUNCTION(korvel_get_user_cache_data) {
  zend_string* name;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(name)
  ZEND_PARSE_PARAMETERS_END();
  if (ZSTR_LEN(name) == 0) {
    throwBadArgument();
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_get_user_cache_data", __LINE__, [&](CallResult& r) {
        const std::string key = bytesOf(name);
        const UserCache& cache = UserCache::getInstance();
        r.flag = cache.hasData(key);
        if (r.flag) r.text = cache.getData(key);
      })) {
    throwFailure("Unable to get user cache data: %s");
    RETURN_THROWS();
  }
  // A stored value can itself be falsy in PHP, such as "0", so PHP callers must compare with ===
  // false.
  if (!callResult().flag) RETURN_FALSE;
  returnText(return_value);
}

ZEND_FUNCTION(korvel_set_user_cache_data) {
  zend_string* name;
  zend_string* value;
  ZEND_PARSE_PARAMETERS_START(2, 2)
  Z_PARAM_STR(name)
  Z_PARAM_STR(value)
  ZEND_PARSE_PARAMETERS_END();
  // Only the name is checked; an empty value is stored like another.
  if (ZSTR_LEN(name) == 0) {
    throwBadArgument();
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_set_user_cache_data", __LINE__, [&](CallResult&) {
        UserCache::getInstance().setData(bytesOf(name), bytesOf(value));
      })) {
    throwFailure("Unable to set user cache data: %s");
    RETURN_THROWS();
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(korvel_remove_user_cache_data) {
  zend_string* name;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_STR(name)
  ZEND_PARSE_PARAMETERS_END();
  if (ZSTR_LEN(name) == 0) {
    throwBadArgument();
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_remove_user_cache_data", __LINE__,
               [&](CallResult&) { UserCache::getInstance().removeData(bytesOf(name)); })) {
    throwFailure("Unable to remove user cache data: %s");
    RETURN_THROWS();
  }
  // True means removeData came back without an exception. It does not tell whether the name was
  // present.
  RETURN_TRUE;
}

// Extra arguments are ignored, as they always were.
ZEND_FUNCTION(korvel_clear_user_cache) {
  // No parameters are parsed before this call, which is what lets surplus arguments through.
  if (!guarded("zif_korvel_clear_user_cache", __LINE__,
               [](CallResult&) { UserCache::getInstance().clear(); })) {
    throwFailure("Unable to clear user cache: %s");
    RETURN_THROWS();
  }
  RETURN_TRUE;
}
