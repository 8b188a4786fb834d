// The provider, the protected-value text, and values exchanged with libxib's protected values.
#include "winutil/AesCryptProvider.h"

#include "winutil/vexception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>

#include <functional>

namespace winutil {
namespace {

using Bytes = AesCryptProvider::Bytes;
namespace Security = Korvel::Security;

// Byte i is first + i, wrapping at 256, so bytes(16), bytes(20) and bytes(32) share their first 16
// bytes. The checks on longer keys and IVs depend on that.
Bytes bytes(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

std::string textOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const vexception& e) {
    return e.text();
  }
  return "<none>";
}

TEST(AesCryptProvider, LengthsKeysAndIvs) {
  AesCryptProvider provider(bytes(16));
  for (const std::size_t n : {0, 1, 15, 16, 17, 32}) {
    // Padding adds at least one byte, so a full block grows by another whole one: 0 and 15 give
    // 16, while 16 and 17 give 32.
    EXPECT_EQ(provider.encrypt(bytes(n), bytes(16)).size(), n - n % 16 + 16) << n;
    EXPECT_EQ(provider.decrypt(provider.encrypt(bytes(n), bytes(16)), bytes(16)), bytes(n)) << n;
  }
  // Only the first 16 bytes of a longer key or IV count.
  for (const std::size_t k : {24, 32}) {
    EXPECT_EQ(AesCryptProvider(bytes(k)).encrypt(bytes(5), bytes(16)),
              provider.encrypt(bytes(5), bytes(16)));
  }
  EXPECT_EQ(provider.encrypt(bytes(5), bytes(20)), provider.encrypt(bytes(5), bytes(16)));

  // Each text is only the start of the expected message. The setKey() entry runs on the shared
  // provider, which is encrypted with again after the loop to show that its key is unchanged.
  const struct {
    std::function<void()> call;
    const char* text;
  } refused[] = {
      {[] { AesCryptProvider p(bytes(15)); }, "Invalid key data size"},
      {[&] { provider.setKey(bytes(15)); }, "Invalid key data size"},
      {[&] { provider.encrypt(bytes(5), bytes(15)); },
       "Block length is longer than the provided IV length"},
      {[&] { provider.decrypt(bytes(16), bytes(15)); },
       "Block length is longer than the provided IV length"},
      {[] { AesCryptProvider::generateKey(0); }, "Invalid key size"},
      {[] { AesCryptProvider::generateKey(AesCryptProvider::kMaxGeneratedKey + 1); },
       "Invalid key size"},
  };
  // rfind() with position 0 can match only at index 0, which makes it a prefix test.
  for (const auto& r : refused) EXPECT_EQ(textOf(r.call).rfind(r.text, 0), 0u) << r.text;
  EXPECT_EQ(provider.encrypt(bytes(5), bytes(16)),
            AesCryptProvider(bytes(16)).encrypt(bytes(5), bytes(16)))
      << "a refused key leaves the old one";
  // Another key: the padding does not check out.
  const Bytes sealed = provider.encrypt(bytes(40), bytes(16));
  // This key is 1 to 16 where the provider's is 0 to 15. Key, IV and data are all fixed, so the
  // outcome is the same in every run.
  AesCryptProvider other(bytes(16, 1));
  EXPECT_NE(textOf([&] { other.decrypt(sealed, bytes(16)); }).find("BCryptDecrypt()"),
            std::string::npos);
  EXPECT_EQ(AesCryptProvider::generateKey(16).size(), 16u);
  EXPECT_NE(AesCryptProvider::generateKey(16), AesCryptProvider::generateKey(16));
}

TEST(ProtectedValueText, FormsAndErrors) {
  const Bytes key = bytes(16, 7);
  const std::string empty = Security::encryptPassword("", key);
  // 13 characters of "$AES-128-CBC$", 22 for the 16-byte IV in unpadded Base64 (128 bits at 6 per
  // character, rounded up), one "$", and 22 for the single block that padding makes of an empty
  // value.
  EXPECT_EQ(empty.size(), 13u + 22 + 1 + 22) << empty;
  EXPECT_EQ(empty.rfind("$AES-128-CBC$", 0), 0u);
  EXPECT_EQ(empty.find('='), std::string::npos);
  const std::string secret = "p@ss w\xc3\xb6rd \xe2\x82\xac";
  const std::string a = Security::encryptPassword(secret, key);
  const std::string b = Security::encryptPassword(secret, key);
  EXPECT_NE(a, b) << "a fresh IV each time";
  EXPECT_EQ(Security::decryptPassword(a, key), secret);
  EXPECT_EQ(Security::decryptPassword(b, key), secret);
  // Text without the exact prefix comes back unchanged, including another cipher's prefix and one
  // cut two characters short.
  for (const char* plain : {"", "plain", "$AES-256-CBC$abc$def", "$AES-128-CB"}) {
    EXPECT_EQ(Security::decryptPassword(plain, key), plain);
  }
  EXPECT_EQ(Security::decryptPassword("$AES-128-CBC$$", key), "") << "libxib's empty value";
  // The empty piece between "$$" is dropped; padding and line breaks are skipped.
  const std::size_t split = a.find('$', 13);
  // The search for the separator starts at 13 to pass the prefix's own "$" signs. With a
  // 22-character IV it is found at 35.
  const std::string iv = a.substr(13, split - 13), data = a.substr(split + 1);
  EXPECT_EQ(Security::decryptPassword("$AES-128-CBC$" + iv + "$$" + data, key), secret);
  EXPECT_EQ(
      Security::decryptPassword(
          "$AES-128-CBC$" + iv + "==$" + data.substr(0, 10) + "\r\n" + data.substr(10) + "=", key),
      secret);
  // One piece, three pieces and no piece at all are refused. The last differs from the accepted
  // empty value only by its missing second "$".
  for (const std::string& bad :
       {std::string("$AES-128-CBC$") + iv, "$AES-128-CBC$" + iv + "$" + data + "$" + data,
        std::string("$AES-128-CBC$")}) {
    EXPECT_EQ(
        textOf([&] { Security::decryptPassword(bad, key); }).rfind("Invalid cipher text format", 0),
        0u)
        << bad;
  }
  EXPECT_EQ(
      textOf([&] { Security::decryptPassword(a, bytes(15)); }).rfind("Invalid key data size", 0),
      0u);
  EXPECT_NE(textOf([&] { Security::decryptPassword(a, bytes(16, 9)); }).find("BCryptDecrypt()"),
            std::string::npos);
  // Three bytes fill four characters, two need three and one needs two, with no "=" added.
  EXPECT_EQ(toBase64({'a', 'b', 'c'}), "YWJj");
  EXPECT_EQ(toBase64({'a', 'b'}), "YWI");
  EXPECT_EQ(toBase64({'a'}), "YQ");
  EXPECT_EQ(fromBase64("YW\nI="), (Bytes{'a', 'b'}));
  // A single character carries 6 bits, less than a byte, so the result is empty and nothing is
  // thrown.
  EXPECT_TRUE(fromBase64("Y").empty());
}

TEST(ProtectedValueText, ExchangedWithLibxib) {
  namespace se = Velmora::SymmetricEncryption;
  const Bytes key = bytes(16, 3);
  const se::EncryptionKey xibKey("AES-128-CBC", key.data(), key.size());
  // Lengths 15, 16 and 17 lie on both sides of the block boundary. Each value travels both ways,
  // so a difference in padding or text form shows on the side that reads it.
  for (const std::string& value :
       {std::string(), std::string(15, 'x'), std::string(16, 'y'), std::string(17, 'z'),
        std::string("\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c \xf0\x9f\x94\x91")}) {
    const std::string fromXib = se::toString(se::encrypt(value, xibKey));
    EXPECT_EQ(Security::decryptPassword(fromXib, key), value) << fromXib;
    const std::string fromUs = Security::encryptPassword(value, key);
    EXPECT_EQ(se::decrypt(fromUs, xibKey), value) << fromUs;
  }
}

}  // namespace
}  // namespace winutil
