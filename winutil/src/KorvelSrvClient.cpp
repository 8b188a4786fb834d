/*
 * Talks to a service over a pipe channel to fetch and store keys, passwords, protected data and
 * settings. A command packs its arguments into a vserializer::buffer, sends it with query() under
 * a 16-byte identifier, and unpacks the answer or raises the error in it. The functions at the end
 * read settings through the shared client, many of them with a default to fall back on. Two things
 * are shared between threads, the client instance and the cached product root, and each has its
 * own mutex.
 */
#include "winutil/KorvelSrvClient.h"

#include "winutil/PublicOperation.h"
#include "winutil/Registry.h"
#include "winutil/Text.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/VFileName.h"

#include <memory>
#include <mutex>

namespace winutil {

namespace {

// Returns -1 for a character that is not a hex digit, which guid() turns into an error.
constexpr int hexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// The identifier "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as commandId() reads it, made by the
// compiler: every program that carries the client would otherwise parse all of them as it
// starts (a few microseconds of each launcher start). A malformed one does not compile.
constexpr CommandId guid(const char (&text)[39]) {
  // The parameter type fixes the length at 38 characters plus the terminating null, so only the
  // braces, dashes and digits are left to check.
  if (text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
      text[24] != '-') {
    throw "malformed command identifier";
  }
  CommandId plain{};
  std::size_t k = 0;
  for (std::size_t i = 1; i < 37; ++i) {
    // The groups have even lengths, so a pair of digits never straddles a dash. The extra ++i at
    // the end of the loop steps over the second digit of the pair.
    if (i == 9 || i == 14 || i == 19 || i == 24) continue;
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) throw "malformed command identifier";
    plain[k++] = static_cast<std::uint8_t>(hi << 4 | lo);
    ++i;
  }
  // The first three groups are little-endian numbers, the rest bytes in order.
  constexpr std::size_t kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  CommandId id{};
  // For "{1B886149-DD58-4278-8EF0-...}" plain starts 1B 88 61 49 DD 58 42 78 8E F0 and id starts
  // 49 61 88 1B 58 DD 78 42 8E F0.
  for (std::size_t i = 0; i < 16; ++i) id[i] = plain[kOrder[i]];
  return id;
}

constexpr CommandId kGenerateAesKey = guid("{1B886149-DD58-4278-8EF0-CCCFFDF5BA51}");
constexpr CommandId kGetAesKey = guid("{AFD8CF07-4E37-4326-8360-6260D41D90AB}");
constexpr CommandId kGetPassword = guid("{50A1A607-50B9-4DB3-92EC-B940EB87F8FF}");
constexpr CommandId kSetPassword = guid("{34D9F754-8BE8-46FE-9CF2-3AFDBE4E8DD8}");
constexpr CommandId kGetProtectedData = guid("{5E62A1CD-24CD-4C49-BF7B-A9AB81343658}");
constexpr CommandId kSetProtectedData = guid("{792B7DC0-B4B7-456B-92D7-C27ECC1BEAE5}");
constexpr CommandId kGetString = guid("{AD3EBC3C-E6B9-4FCF-ABB9-ED1B3D524F22}");
constexpr CommandId kGetVEId = guid("{8D8F8E26-032E-414A-8E10-02A4547778DB}");
constexpr CommandId kGetVirtualization = guid("{6FA39C12-43BC-63D3-5468-E35D239A0E83}");
constexpr CommandId kIsVE = guid("{0D95E85D-00AD-46AA-ABAF-F03D10A2427E}");
constexpr CommandId kComponentInfo = guid("{943B58AA-49DE-47A5-AA59-0E010A48C341}");

// Runs a command's body as a public operation under a deferred cancelation point.
template <class Body>
decltype(auto) command(const std::string& detail, const char* function, std::int32_t line,
                       Body&& body) {
  // decltype(auto) passes on whatever the body returns, so commands with and without a result
  // share this wrapper. The cancelation point lasts as long as the body runs and also ends when
  // the body throws.
  return publicOperation(vexception::location(detail, function, line), [&]() -> decltype(auto) {
    ThreadCancelation::CancelationPoint point(1);
    return body();
  });
}

// Reads four bytes, lowest first, whatever the byte order of the machine: 01 02 00 00 gives 513
// and FF FF FF FF gives -1. The bytes are widened to unsigned before the shift, as shifting a high
// byte into the sign bit of an int could overflow.
std::int32_t readInt32(vserializer::buffer& answer) {
  std::uint8_t bytes[4];
  answer.readBlockExact(4, bytes);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Guards the slot below. It can be taken while gProductRootLock is held, so code that runs under
// this lock, such as the client's constructor, must not call getProductRoot().
korvel::ipc::ForkSafeMutex gInstanceLock;
std::unique_ptr<KorvelSrvClient>& instanceSlot() {
  // A static inside the function is built on first use, so code that runs during program start can
  // use the slot regardless of initialization order.
  static std::unique_ptr<KorvelSrvClient> instance;
  return instance;
}

korvel::ipc::ForkSafeMutex gProductRootLock;
bool gProductRootKnown = false;  // guarded by gProductRootLock
std::string& productRootSlot() {
  static std::string root;
  return root;
}

}  // namespace

KorvelSrvClient::KorvelSrvClient() : vpipechannel::client(registry::kConfigKey, "zempipe", true) {}

KorvelSrvClient::~KorvelSrvClient() = default;

// Creates the client on the first call and returns the same one afterwards. The slot owns it, so
// callers must not delete the pointer. If construction throws, the slot stays empty and the next
// call tries again.
KorvelSrvClient* KorvelSrvClient::getInstance() {
  return publicOperation(
      WINUTIL_LOCATION("get shared instance of KorvelSrvClient", "KorvelSrvClient::getInstance"),
      [] {
        ThreadCancelation::CancelationPoint point(1);
        std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gInstanceLock);
        auto& slot = instanceSlot();
        if (!slot) slot = std::make_unique<KorvelSrvClient>();
        return slot.get();
      });
}

void KorvelSrvClient::generateAesKey(const std::string& name) {
  command(formatString("generateAesKey('%s')", name.c_str()), "KorvelSrvClient::generateAesKey",
          __LINE__, [&] {
            vserializer::buffer request;
            request.writeString(name);
            // The answer carries no result to read, so an error would go unnoticed without
            // raiseIfError().
            query(kGenerateAesKey, request)->raiseIfError();
          });
}

std::vector<std::uint8_t> KorvelSrvClient::getAesKey(const std::string& name) {
  return command(formatString("getAesKey('%s')", name.c_str()), "KorvelSrvClient::getAesKey",
                 __LINE__, [&] {
                   vserializer::buffer request;
                   request.writeString(name);
                   // The buffer must have its full size before the read, which writes straight
                   // into it. A key is exactly 16 bytes, the length for AES-128.
                   std::vector<std::uint8_t> key(16);
                   query(kGetAesKey, request)->readBlockExact(16, key.data());
                   return key;
                 });
}

std::string KorvelSrvClient::getPassword(const std::string& name) {
  return command(formatString("getPassword('%s')", name.c_str()), "KorvelSrvClient::getPassword",
                 __LINE__, [&] {
                   vserializer::buffer request;
                   request.writeString(name);
                   return queryString(kGetPassword, request);
                 });
}

void KorvelSrvClient::setPassword(const std::string& name, const std::string& password) {
  // Only the name goes into the location text; the password must stay out of it, since that text
  // describes the operation in error reports.
  command(formatString("setPassword('%s')", name.c_str()), "KorvelSrvClient::setPassword", __LINE__,
          [&] {
            vserializer::buffer request;
            request.writeString(name);
            request.writeString(password);
            query(kSetPassword, request)->raiseIfError();
          });
}

std::vector<std::uint8_t> KorvelSrvClient::getProtectedData(const std::string& name) {
  return command(formatString("getProtectedData('%s')", name.c_str()),
                 "KorvelSrvClient::getProtectedData", __LINE__, [&] {
                   vserializer::buffer request;
                   request.writeString(name);
                   return query(kGetProtectedData, request)->readBlock();
                 });
}

void KorvelSrvClient::setProtectedData(const std::string& name,
                                       const std::vector<std::uint8_t>& data) {
  command(formatString("setProtectedData('%s')", name.c_str()), "KorvelSrvClient::setProtectedData",
          __LINE__, [&] {
            // Tested before the size is narrowed to 32 bits below, so a huge size cannot wrap
            // round to a small one. Only the data counts towards the limit, not the name, and
            // nothing is sent when it is exceeded.
            if (data.size() > vpipechannel::kMaxDataLength) {
              throw vexception(
                  formatString("Protected data of %zu bytes is longer than the %u "
                               "bytes allowed",
                               data.size(), vpipechannel::kMaxDataLength));
            }
            vserializer::buffer request;
            request.writeString(name);
            request.writeBlock(data.data(), static_cast<std::uint32_t>(data.size()));
            query(kSetProtectedData, request)->raiseIfError();
          });
}

std::string KorvelSrvClient::getString(const std::string& name) {
  return command(formatString("getString(%s)", name.c_str()), "KorvelSrvClient::getString",
                 __LINE__, [&] {
                   vserializer::buffer request;
                   request.writeString(name);
                   return queryString(kGetString, request);
                 });
}

// The command has no arguments, so an empty request is sent and the answer is a signed 32-bit
// number.
std::int32_t KorvelSrvClient::getVEId() {
  return command("getVEId", "KorvelSrvClient::getVEId", __LINE__, [&] {
    vserializer::buffer request;
    return readInt32(*query(kGetVEId, request));
  });
}

std::uint32_t KorvelSrvClient::getVirtualization() {
  return command("getVirtualization", "KorvelSrvClient::getVirtualization", __LINE__, [&] {
    vserializer::buffer request;
    // The cast keeps the bits as they came: FF FF FF FF becomes 4294967295, not -1.
    return static_cast<std::uint32_t>(readInt32(*query(kGetVirtualization, request)));
  });
}

bool KorvelSrvClient::isVE() {
  return command("isVE", "KorvelSrvClient::isVE", __LINE__, [&] {
    vserializer::buffer request;
    std::uint8_t flag = 0;
    // The answer is a single byte, and any value other than zero means true.
    query(kIsVE, request)->readBlockExact(1, &flag);
    return flag != 0;
  });
}

std::string KorvelSrvClient::componentInfo(const std::string& name, std::int32_t kind) {
  return command(formatString("componentInfo for package '%s'", name.c_str()),
                 "KorvelSrvClient::componentInfo", 583, [&] {
                   vserializer::buffer request;
                   request.writeString(name);
                   // Sent lowest byte first, the layout readInt32 expects in answers; a kind of
                   // 258 becomes 02 01 00 00. Working on the unsigned value keeps the shifts well
                   // defined for a negative kind.
                   const auto k = static_cast<std::uint32_t>(kind);
                   const std::uint8_t bytes[4] = {
                       static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                       static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
                   request.writeBlock(bytes, 4);
                   return queryString(kComponentInfo, request);
                 });
}

// Reads the entry that setAdminPassword writes; the two must keep using the same name.
std::string KorvelSrvClient::getAdminPassword() { return getPassword("pwd"); }

void KorvelSrvClient::setAdminPassword(const std::string& password) {
  setPassword("pwd", password);
}

// Never lets a failure out: the default replaces the value whether the client could not be
// created, the service did not answer or the setting was refused, and the caller cannot tell
// which. An empty string from the service is a valid answer and is returned as it is.
std::string getSettingString(const std::string& name, const std::string& defaultValue) {
  try {
    return KorvelSrvClient::getInstance()->getString(name);
  } catch (...) {
    return defaultValue;
  }
}

// Has no default, unlike getSettingString, so a failed query reaches the caller as an exception.
std::string getSettingPath(const std::string& name) {
  return VFileName::trimTrailingSeparators(
      VFileName::normalize(KorvelSrvClient::getInstance()->getString(name)));
}

// Asks the service once and then answers from the cache for the life of the process, so a later
// change of the setting is not seen. The lock is held during the query, which makes other callers
// wait for the first answer instead of asking as well.
std::string getProductRoot() {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gProductRootLock);
  if (!gProductRootKnown) {
    productRootSlot() = getSettingPath("PRODUCT_ROOT_D");
    // Set only after the query has succeeded, so a failure is not cached and the next call asks
    // again. A separate flag also lets an empty root count as known.
    gProductRootKnown = true;
  }
  return productRootSlot();
}

// This and the two functions below throw if the product root has not been cached yet and cannot be
// read.
std::string getAdminDirectory() { return VFileName::combine(getProductRoot(), "admin"); }
std::string getAdminBinDirectory() { return VFileName::combine(getProductRoot(), "admin/bin"); }
std::string getAdminBin64Directory() { return VFileName::combine(getProductRoot(), "admin/bin64"); }
std::string getDatabaseHost() { return getSettingString("MySQL_DB_HOST", "localhost"); }
std::string getDatabaseLogin() { return getSettingString("KORVEL_DATABASE_LOGIN", "admin"); }
std::string getDatabaseName() { return getSettingString("mySQLDBName", "zem"); }
// The port is kept as text, like the other settings, and is not checked to be a number.
std::string getDatabasePort() { return getSettingString("MySQL_DB_PORT", "8306"); }
std::string getDatabaseProviderName() {
  return getSettingString("KORVEL_DATABASE_PROVIDER_NAME", "MySQL");
}
std::string getDatabaseAdminPassword() {
  // There is no default for the password, so a failure here is thrown instead of being hidden.
  return KorvelSrvClient::getInstance()->getAdminPassword();
}

}  // namespace winutil
