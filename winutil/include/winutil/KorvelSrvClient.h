// The client of the panel's management service: named settings, stored passwords, named AES
// keys, protected data, facts about the server and component locations, over the service pipe
// named by the value "zempipe" of the panel's configuration key (vpipechannel.h).
//
// Every command runs as a public operation: a failure reaches the caller as a plain vexception
// whose last location names the command and its name argument (never a password or data
// value), e.g. "getString(PRODUCT_ROOT_D)" at "KorvelSrvClient::getString". Commands that answer
// with nothing still read the answer, so a service that refuses them is reported. Text is the
// library's UTF-8; the pipe carries it as UTF-16LE. Thread-safe (one exchange at a time).
#pragma once

#include "winutil/vpipechannel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace winutil {

class KorvelSrvClient : public vpipechannel::client {
 public:
  // The process-wide client, built (and connected) on the first call and after a failed one.
  static KorvelSrvClient* getInstance();
  // Connects at once; a missing service fails the construction.
  KorvelSrvClient();
  ~KorvelSrvClient() override;

  void generateAesKey(const std::string& name);
  // Exactly 16 bytes.
  std::vector<std::uint8_t> getAesKey(const std::string& name);
  std::string getPassword(const std::string& name);
  void setPassword(const std::string& name, const std::string& password);
  std::vector<std::uint8_t> getProtectedData(const std::string& name);
  void setProtectedData(const std::string& name, const std::vector<std::uint8_t>& data);
  std::string getString(const std::string& name);
  std::int32_t getVEId();
  std::uint32_t getVirtualization();
  bool isVE();
  // A piece of information about an installed component; kind 2 is its directory (empty when
  // the component is not installed).
  std::string componentInfo(const std::string& name, std::int32_t kind);

  // The panel administrator's password, stored as "pwd".
  std::string getAdminPassword();
  void setAdminPassword(const std::string& password);
};

// getInstance()->getString(name), or the default when anything on the way fails. Never raises.
std::string getSettingString(const std::string& name, const std::string& defaultValue);
// getString(name) as a normalized path without trailing separators; errors pass.
std::string getSettingPath(const std::string& name);
// getSettingPath("PRODUCT_ROOT_D"), asked until it succeeds once, then kept.
std::string getProductRoot();
std::string getAdminDirectory();
std::string getAdminBinDirectory();
std::string getAdminBin64Directory();
// The panel database's settings, each with its default when the service cannot say.
std::string getDatabaseHost();
std::string getDatabaseLogin();
std::string getDatabaseName();
std::string getDatabasePort();
std::string getDatabaseProviderName();
std::string getDatabaseAdminPassword();

// The same services under the names the utility extension's code uses.
inline std::string getServiceSetting(const std::string& name, const std::string& defaultValue) {
  return getSettingString(name, defaultValue);
}
inline std::string productRootDirectory() { return getProductRoot(); }
inline std::string adminBinDirectory() { return getAdminBinDirectory(); }
inline std::string adminBin64Directory() { return getAdminBin64Directory(); }

}  // namespace winutil
