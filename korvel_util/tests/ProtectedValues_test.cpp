// Protected values written by libxib read here, and the reverse: the module's two writers of
// "$AES-128-CBC$" text (padded and unpadded Base64) agree byte for byte on what they protect.
#include "winutil/AesCryptProvider.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace se = Velmora::SymmetricEncryption;
namespace security = winutil::Korvel::Security;

TEST(ProtectedValues, LibxibAndTheModuleReadEachOther) {
  const std::vector<std::uint8_t> key = winutil::AesCryptProvider::generateKey(16);
  const se::EncryptionKey xibKey("AES-128-CBC", key.data(), key.size());
  std::vector<std::uint8_t> longer = key;
  longer.insert(longer.end(), {1, 2, 3, 4});
  for (const std::string& text :
       {std::string(), std::string("p@ss"), std::string("w\xC3\xB6rd 16 bytes.."),
        std::string(1000, 'x'), std::string("nul\0inside", 10)}) {
    const std::string fromXib = se::toString(se::encrypt(text, xibKey));
    EXPECT_EQ(security::decryptPassword(fromXib, key), text) << fromXib;
    // A longer key is its first 16 bytes.
    EXPECT_EQ(security::decryptPassword(fromXib, longer), text) << fromXib;
    const std::string fromModule = security::encryptPassword(text, key);
    EXPECT_EQ(fromModule.rfind("$AES-128-CBC$", 0), 0u) << fromModule;
    EXPECT_EQ(se::decrypt(fromModule, xibKey), text) << fromModule;
  }
}

TEST(ProtectedValues, ShortKeysAreRefused) {
  for (std::size_t size : {1u, 8u, 15u}) {
    const std::vector<std::uint8_t> key(size, 7);
    try {
      security::encryptPassword("x", key);
      ADD_FAILURE() << size;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid key data size"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
