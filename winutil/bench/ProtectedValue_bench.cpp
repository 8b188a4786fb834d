// A protected value written and read back (encryptPassword then decryptPassword with a caller's
// key) beside the same work done directly: OpenSSL's EVP AES-128-CBC with a fresh random IV and
// Base64 of both parts, then Base64 decoding and decryption; for 16 bytes and 1 KiB of text.
#include "korvel/crypto/Base64.h"
#include "winutil/AesCryptProvider.h"

#include <benchmark/benchmark.h>
#include <korvel/testing/RatioReporter.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using winutil::AesCryptProvider;
namespace base64 = korvel::crypto::base64;

// Seals a text and opens it again in every iteration, once through the library and once with
// direct OpenSSL calls, using the same key and text length. The direct version builds a marker,
// the IV and the ciphertext into one string and then takes it apart, so string handling is timed
// as well. The key must stay at 16 bytes, because OpenSSL gets only a pointer to it and AES-128
// reads exactly that many.
const std::vector<std::uint8_t> kKey(16, 0x42);

void Library_ProtectedValue(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'p');
  for (auto _ : state) {
    const std::string sealed = winutil::Korvel::Security::encryptPassword(text, kKey);
    benchmark::DoNotOptimize(winutil::Korvel::Security::decryptPassword(sealed, kKey));
  }
}

void Raw_EvpBase64(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'p');
  // One context serves all iterations, so its allocation is not timed; each Init call sets it up
  // afresh for its direction.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* cipher = EVP_aes_128_cbc();
  for (auto _ : state) {
    unsigned char iv[16];
    RAND_bytes(iv, sizeof iv);
    // Padding adds 1 to 16 bytes: 16 bytes of text become 32, and 1024 become 1040.
    std::vector<unsigned char> out(text.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey.data(), iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    // The final block goes behind the n bytes already written, making n + m the ciphertext length.
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    std::string sealed = "$AES-128-CBC$";
    base64::append(sealed, iv, sizeof iv, false);
    sealed += '$';
    base64::append(sealed, out.data(), static_cast<std::size_t>(n + m), false);
    // Back again.
    const std::size_t split = sealed.find('$', 13);
    // The marker is 13 characters long, so the IV text starts at 13 and ends at split. Base64 has
    // no dollar sign, which makes the next one a clear divider.
    std::vector<std::uint8_t> iv2, data;
    base64::decode(sealed.data() + 13, split - 13, iv2);
    base64::decode(sealed.data() + split + 1, sealed.size() - split - 1, data);
    // Decryption may need a block of room beyond its input; the string is cut to n + m afterwards,
    // which drops the padding.
    std::string plain(data.size() + 16, '\0');
    EVP_DecryptInit_ex(ctx, cipher, nullptr, kKey.data(), iv2.data());
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(&plain[0]), &n, data.data(),
                      static_cast<int>(data.size()));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&plain[0]) + n, &m);
    plain.resize(static_cast<std::size_t>(n + m));
    benchmark::DoNotOptimize(plain);
  }
  EVP_CIPHER_CTX_free(ctx);
}

// Each Arg is the text length in bytes and becomes a name suffix such as /16, which the lookups in
// main must include.
BENCHMARK(Library_ProtectedValue)->Arg(16)->Arg(1024);
BENCHMARK(Raw_EvpBase64)->Arg(16)->Arg(1024);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  korvel::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (CPU time per value written and read back, median of the paired ratios)\n");
  korvel::testing::printRatio("protected value / raw EVP + Base64, 16 B:",
                              reporter.ratio("Library_ProtectedValue/16", "Raw_EvpBase64/16"), 44);
  korvel::testing::printRatio("protected value / raw EVP + Base64, 1 KiB:",
                              reporter.ratio("Library_ProtectedValue/1024", "Raw_EvpBase64/1024"),
                              44);
  return 0;
}
