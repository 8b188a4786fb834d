#include "korvel_util/Passwords.h"

#include "dbprovider/ZemDatabase.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/SIDClient.h"
#include "winutil/Security.h"
#include "winutil/vexception.h"

#include <crypt.h>
#include <fcntl.h>
#include <shadow.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace korvel_util {

namespace {

// Overwrites a secret's bytes before its memory is given back.
void wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(&secret[0], secret.size());
  secret.clear();
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The account's stored hash and whether the account may log on at all.
bool storedHash(const std::string& shadowFile, const std::string& account, std::string& hash) {
  const int fd = ::open(shadowFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    winutil::throwLastError("Unable to read the account database",
                            WINUTIL_LOCATION("", "checkShadowPassword"));
  }
  std::unique_ptr<std::FILE, FileCloser> in(::fdopen(fd, "re"));
  if (!in) {
    ::close(fd);
    winutil::throwLastError("Unable to read the account database",
                            WINUTIL_LOCATION("", "checkShadowPassword"));
  }
  std::vector<char> buffer(16384);
  struct spwd entry;
  struct spwd* found = nullptr;
  bool matched = false;
  for (;;) {
    const int rc = ::fgetspent_r(in.get(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) break;  // the end, or a line that is no entry
    if (account != found->sp_namp) continue;
    hash = found->sp_pwdp != nullptr ? found->sp_pwdp : "";
    const long today = static_cast<long>(std::time(nullptr) / 86400);
    // A disabled (expired) account cannot log on, whatever its password.
    matched = !(found->sp_expire > 0 && today >= found->sp_expire);
    break;
  }
  explicit_bzero(buffer.data(), buffer.size());
  return matched;
}

}  // namespace

bool constantTimeEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = static_cast<unsigned char>(
        diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

bool checkShadowPassword(const std::string& shadowFile, const std::string& account,
                         const std::string& password) {
  std::string hash;
  if (!storedHash(shadowFile, account, hash)) return false;
  // No password, a locked account ("!") and the no-login marks ("*", "x") never match; nor
  // does a password that a C string cannot hold whole.
  if (hash.empty() || hash[0] == '!' || hash[0] == '*' || hash.size() < 3 ||
      password.find('\0') != std::string::npos) {
    wipe(hash);
    return false;
  }
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* computed =
      ::crypt_rn(password.c_str(), hash.c_str(), data.get(), static_cast<int>(sizeof(crypt_data)));
  bool equal = false;
  if (computed != nullptr && computed[0] != '*') {
    equal = constantTimeEquals(std::string(computed), hash);
  }
  explicit_bzero(data.get(), static_cast<int>(sizeof(crypt_data)));
  wipe(hash);
  return equal;
}

bool isSystemAdminPassword(const std::string& password) {
  winutil::RunTime::AdminImpersonation admin;
  winutil::VSID sid = winutil::VSID::administrator();
  const std::string account = sid.accountName();
  return checkShadowPassword("/etc/shadow", account, password);
}

void setAdminPassword(const std::string& newPassword) {
  ZemDatabase database(true);
  std::string host, name, login, current, socket;
  int port = 0;
  getPanelDatabaseSettings(host, name, login, current, port, socket);
  database->setUserPassword(login, newPassword, current);
  try {
    winutil::KorvelSrvClient::getInstance()->setAdminPassword(newPassword);
  } catch (...) {
    // The login keeps the password the service still holds.
    database->setUserPassword(login, current, newPassword);
    wipe(current);
    throw;
  }
  wipe(current);
}

}  // namespace korvel_util
