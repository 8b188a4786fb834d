// Keys, protected values and data, and passwords: korvel_generate_iv,
// korvel_generate_symmetric_key, korvel_get_symmetric_key, korvel_symmetric_encrypt,
// korvel_symmetric_decrypt, korvel_get_protected_data, korvel_set_protected_data,
// get_admin_password, set_admin_password and korvel_is_system_admin_password.
//
// Keys, IVs and protected data pass as bytes; texts as UTF-8. No password reaches a log line or
// an error text.
#include "Handler.h"
#include "korvel_util/Passwords.h"
#include "winutil/AesCryptProvider.h"
#include "winutil/KorvelSrvClient.h"

#include <cstring>

using namespace korvel_util::php;
using winutil::AesCryptProvider;

namespace {

// Generating and fetching both pass this one name. If the two calls used different names,
// korvel_get_symmetric_key would ask for another key than the one korvel_generate_symmetric_key
// made.
constexpr const char* kSymmetricKey = "sym_key";

// Copies by stored length, so NUL bytes inside a key or data survive and an empty string gives an
// empty vector. The copy is separate from the PHP string, and the caller has to wipe it.
AesCryptProvider::Bytes bytesFrom(const zend_string* s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(ZSTR_VAL(s));
  return AesCryptProvider::Bytes(p, p + ZSTR_LEN(s));
}

// An empty vector's data() may be null, so that case never reaches ZVAL_STRINGL. Otherwise the
// bytes are copied into a new PHP string, which lets the caller wipe the vector straight
// afterwards.
void returnBytes(zval* returnValue, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) {
    ZVAL_EMPTY_STRING(returnValue);
  } else {
    ZVAL_STRINGL(returnValue, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
}

// The PHP call's bytes live only as long as the call: the module's copies are wiped.
std::vector<std::uint8_t>& byteResult() {
  // Allocated once and never deleted, so no destructor runs at process exit. It is also no local
  // of the handlers: an engine bailout while the PHP string is allocated jumps past C++
  // destructors and would leak a local vector.
  static std::vector<std::uint8_t>* bytes = new std::vector<std::uint8_t>;
  return *bytes;
}

void wipeBytes(std::vector<std::uint8_t>& bytes) {
  // Zeroing has to come before the swap, which frees the buffer. explicit_bzero is used because a
  // compiler may drop a plain memset on memory about to be freed.
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  // Swapping with a temporary gives the storage back; clear() would keep the capacity allocated
  // for the life of the process.
  std::vector<std::uint8_t>().swap(bytes);
}

// The same two steps for a string. A short text may sit inside the string object instead of on the
// heap; zeroing through &text[0] covers both.
void wipeText(std::string& text) {
  if (!text.empty()) explicit_bzero(&text[0], text.size());
  std::string().swap(text);
}

// encrypt or decrypt with the caller's key (given and not empty) or the panel's.
template <class WithKey, class WithPanelKey>
void symmetric(INTERNAL_FUNCTION_PARAMETERS, const char* zifName, const char* format,
               WithKey withKey, WithPanelKey withPanelKey) {
  zend_string* text;
  // Stays null when the script passes one argument, which the choice below relies on.
  zend_string* key = nullptr;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S|S", &text, &key) ==
      FAILURE) {
    throwBadArgument();
    RETURN_THROWS();
  }
  const bool ok = guarded(zifName, __LINE__, [&](CallResult& r) {
    // An omitted key and "" both lead to withPanelKey. A key of "k" becomes a one-byte vector for
    // withKey; its length is not checked here.
    if (key != nullptr && ZSTR_LEN(key) > 0) {
      AesCryptProvider::Bytes bytes = bytesFrom(key);
      try {
        r.text = withKey(bytesOf(text), bytes);
      } catch (...) {
        // Without this catch, unwinding would free the key copy before it was zeroed. The rethrow
        // lets guarded still see the failure.
        wipeBytes(bytes);
        throw;
      }
      wipeBytes(bytes);
    } else {
      r.text = withPanelKey(bytesOf(text));
    }
  });
  if (!ok) {
    // RETURN_THROWS leaves only this template, not the PHP function that called it, so
    // korvel_symmetric_decrypt goes on to its wipe after a failure too.
    throwFailure(format);
    RETURN_THROWS();
  }
  returnText(return_value);
}

}  // namespace

ZEND_FUNCTION(korvel_generate_iv) {
  zend_long length;
  ZEND_PARSE_PARAMETERS_START(1, 1)
  Z_PARAM_LONG(length)
  ZEND_PARSE_PARAMETERS_END();
  // The length is not tested here: with a 64-bit size_t, -1 arrives at generateKey as
  // 18446744073709551615.
  if (!guarded("zif_korvel_generate_iv", __LINE__, [&](CallResult&) {
        // A negative length is out of range like a huge one.
        byteResult() = AesCryptProvider::generateKey(static_cast<std::size_t>(length));
      })) {
    throwFailure("Unable to generate IV: %s");
    RETURN_THROWS();
  }
  // Copy first, wipe second: the shared vector is empty again before the function returns.
  returnBytes(return_value, byteResult());
  wipeBytes(byteResult());
}

// Gives true, not the key itself, which a script reads with korvel_get_symmetric_key. Failure is
// an exception, so false is never returned.
ZEND_FUNCTION(korvel_generate_symmetric_key) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_korvel_generate_symmetric_key", __LINE__, [](CallResult&) {
        winutil::KorvelSrvClient::getInstance()->generateAesKey(kSymmetricKey);
      })) {
    throwFailure("Unable to generate symmetric key: %s");
    RETURN_THROWS();
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(korvel_get_symmetric_key) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_korvel_get_symmetric_key", __LINE__, [](CallResult&) {
        byteResult() = winutil::KorvelSrvClient::getInstance()->getAesKey(kSymmetricKey);
      })) {
    throwFailure("Unable to get symmetric key: %s");
    RETURN_THROWS();
  }
  returnBytes(return_value, byteResult());
  wipeBytes(byteResult());
}

ZEND_FUNCTION(korvel_symmetric_encrypt) {
  // The two lambdas differ only in the key argument; symmetric picks one and handles parsing,
  // errors and the return value.
  symmetric(
      INTERNAL_FUNCTION_PARAM_PASSTHRU, "zif_korvel_symmetric_encrypt",
      "Unable to encrypt data: %s",
      [](const std::string& text, const AesCryptProvider::Bytes& key) {
        return winutil::Korvel::Security::encryptPassword(text, key);
      },
      [](const std::string& text) { return winutil::Korvel::Security::encryptPassword(text); });
}

ZEND_FUNCTION(korvel_symmetric_decrypt) {
  symmetric(
      INTERNAL_FUNCTION_PARAM_PASSTHRU, "zif_korvel_symmetric_decrypt",
      "Unable to decrypt data: %s",
      [](const std::string& text, const AesCryptProvider::Bytes& key) {
        return winutil::Korvel::Security::decryptPassword(text, key);
      },
      [](const std::string& text) { return winutil::Korvel::Security::decryptPassword(text); });
  // The clear text stays only in PHP's string.
  wipeText(callResult().text);
}

ZEND_FUNCTION(korvel_get_protected_data) {
  zend_string* name;
  // The order of the tests matters: name is uninitialised when parsing fails, so its length may be
  // read only after success.
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S", &name) == FAILURE ||
      ZSTR_LEN(name) == 0) {
    throwBadArgument();
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_get_protected_data", __LINE__, [&](CallResult&) {
        byteResult() = winutil::KorvelSrvClient::getInstance()->getProtectedData(bytesOf(name));
      })) {
    throwFailure("Unable to get protected data: %s");
    RETURN_THROWS();
  }
  returnBytes(return_value, byteResult());
  wipeBytes(byteResult());
}

ZEND_FUNCTION(korvel_set_protected_data) {
  zend_string* name;
  zend_string* data = nullptr;
  if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "S|S", &name, &data) ==
          FAILURE ||
      ZSTR_LEN(name) == 0) {
    throwBadArgument();
    RETURN_THROWS();
  }
  if (!guarded("zif_korvel_set_protected_data", __LINE__, [&](CallResult&) {
        // Omitted data leaves this empty, exactly as "" does, and setProtectedData is still
        // called.
        AesCryptProvider::Bytes bytes;
        if (data != nullptr) bytes = bytesFrom(data);
        try {
          winutil::KorvelSrvClient::getInstance()->setProtectedData(bytesOf(name), bytes);
        } catch (...) {
          wipeBytes(bytes);
          throw;
        }
        wipeBytes(bytes);
      })) {
    throwFailure("Unable to set protected data: %s");
    RETURN_THROWS();
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(get_admin_password) {
  ZEND_PARSE_PARAMETERS_NONE();
  if (!guarded("zif_get_admin_password", __LINE__, [](CallResult& r) {
        r.text = winutil::KorvelSrvClient::getInstance()->getAdminPassword();
      })) {
    throwFailure("Unable to get administrator password: %s");
    RETURN_THROWS();
  }
  // The text outlives the lambda in the shared call result, so it is wiped here by hand once
  // ZVAL_STRINGL has copied it.
  CallResult& r = callResult();
  ZVAL_STRINGL(return_value, r.text.data(), r.text.size());
  wipeText(r.text);
}

ZEND_FUNCTION(set_admin_password) {
  zend_string* password;
  if (!oneString(execute_data, password, true, nullptr, true)) RETURN_THROWS();
  if (!guarded("zif_set_admin_password", __LINE__, [&](CallResult&) {
        // The copy is made inside guarded so that a failed allocation is reported like other
        // errors; both exits of the try wipe it.
        std::string text = bytesOf(password);
        try {
          korvel_util::setAdminPassword(text);
        } catch (...) {
          wipeText(text);
          throw;
        }
        wipeText(text);
      })) {
    throwFailure("Unable to set admin password: %s");
    RETURN_THROWS();
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(korvel_is_system_admin_password) {
  zend_string* password;
  if (!oneString(execute_data, password, true, nullptr)) RETURN_THROWS();
  if (!guarded("zif_korvel_is_system_admin_password", __LINE__, [&](CallResult& r) {
        std::string text = bytesOf(password);
        try {
          // The answer goes into the call result because the lambda's locals are gone when
          // RETURN_BOOL reads it. False is a normal answer; a check that could not be made throws
          // instead.
          r.flag = korvel_util::isSystemAdminPassword(text);
        } catch (...) {
          wipeText(text);
          throw;
        }
        wipeText(text);
      })) {
    throwFailure("Unable to check local administrator password: %s");
    RETURN_THROWS();
  }
  RETURN_BOOL(callResult().flag);
}
