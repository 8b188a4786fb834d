// Protected values against raw EVP loops that reuse one cipher context. Encrypting: the cost of
// encrypt+toString over the bare cipher work (fresh IV included). Decrypting the stored text:
// against the same work done directly with the fastest Base64 at hand, the library's own
// (korvel::crypto::base64, decoding straight into the result), and the EVP decryption in place;
// printed beside it, the same reference decoding with OpenSSL's EVP_DecodeBlock, whose decoding
// alone costs several times the AES work. The ratios are the median of the repetitions' paired
// ratios (run with --benchmark_repetitions, ideally with --benchmark_enable_random_interleaving).
#include "xib/Util/SymmetricEncryption.h"

#include <benchmark/benchmark.h>
#include <korvel/crypto/Base64.h>
#include <korvel/testing/RatioReporter.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace se = Velmora::SymmetricEncryption;

const se::Bytes kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void Library_Encrypt(benchmark::State& state) {
  const se::EncryptionKey key("AES-128-CBC", kKey.data(), kKey.size());
  const std::string value(static_cast<std::size_t>(state.range(0)), 'v');
  for (auto _ : state) {
    std::string text = se::toString(se::encrypt(value, key));
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The stored text to the value in one call.
void Library_Decrypt(benchmark::State& state) {
  const se::EncryptionKey key("AES-128-CBC", kKey.data(), kKey.size());
  const std::string value(static_cast<std::size_t>(state.range(0)), 'v');
  const std::string text = se::toString(se::encrypt(value, key));
  for (auto _ : state) {
    std::string plain = se::decrypt(text, key);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same through the intermediate message, which costs two more allocations.
void Library_DecryptTwoSteps(benchmark::State& state) {
  const se::EncryptionKey key("AES-128-CBC", kKey.data(), kKey.size());
  const std::string value(static_cast<std::size_t>(state.range(0)), 'v');
  const std::string text = se::toString(se::encrypt(value, key));
  for (auto _ : state) {
    std::string plain = se::decrypt(se::fromString(text), key);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Base64 decoding of the data part alone (one allocation included): the share of the work
// that the raw loop does not have.
void Part_Base64Decode(benchmark::State& state) {
  const se::EncryptionKey key("AES-128-CBC", kKey.data(), kKey.size());
  const std::string value(static_cast<std::size_t>(state.range(0)), 'v');
  const std::string data = se::base64Encode(se::encrypt(value, key).data);
  for (auto _ : state) {
    se::Bytes bytes = se::base64Decode(data);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

struct RawCipher {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~RawCipher() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
  }
};

void RawEvp_Encrypt(benchmark::State& state) {
  RawCipher raw;
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string value(n, 'v');
  std::vector<unsigned char> out(n + 16);
  unsigned char iv[16];
  EVP_EncryptInit_ex2(raw.ctx, raw.cipher, kKey.data(), iv, nullptr);
  for (auto _ : state) {
    int len = 0, last = 0;
    RAND_bytes(iv, sizeof iv);
    EVP_EncryptInit_ex2(raw.ctx, nullptr, nullptr, iv, nullptr);
    EVP_EncryptUpdate(raw.ctx, out.data(), &len,
                      reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(n));
    EVP_EncryptFinal_ex(raw.ctx, out.data() + len, &last);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void RawEvp_Decrypt(benchmark::State& state) {
  RawCipher raw;
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const se::EncryptionKey key("AES-128-CBC", kKey.data(), kKey.size());
  const se::EncryptedMessage message = se::encrypt(std::string(n, 'v'), key);
  std::vector<unsigned char> out(message.data.size() + 16);
  EVP_DecryptInit_ex2(raw.ctx, raw.cipher, kKey.data(), message.iv.data(), nullptr);
  for (auto _ : state) {
    int len = 0, last = 0;
    EVP_DecryptInit_ex2(raw.ctx, nullptr, nullptr, message.iv.data(), nullptr);
    EVP_DecryptUpdate(raw.ctx, out.data(), &len, message.data.data(),
                      static_cast<int>(message.data.size()));
    EVP_DecryptFinal_ex(raw.ctx, out.data() + len, &last);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The stored text to the value done directly: the "$AES-128-CBC$<iv>$<data>" text split, both
// parts decoded by `Base64` (the data straight into the result), then decrypted in place.
template <typename Base64>
void decryptStoredText(benchmark::State& state) {
  RawCipher raw;
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const se::EncryptionKey key("AES-128-CBC", kKey.data(), kKey.size());
  const std::string text = se::toString(se::encrypt(std::string(n, 'v'), key));
  const std::size_t prefix = std::strlen("$AES-128-CBC$");
  EVP_DecryptInit_ex2(raw.ctx, raw.cipher, kKey.data(), nullptr, nullptr);
  for (auto _ : state) {
    const std::size_t separator = text.find('$', prefix);
    unsigned char iv[18];  // 24 characters decode to 18 bytes with OpenSSL, padding included
    const char* data = text.data() + separator + 1;
    const std::size_t dataLength = text.size() - separator - 1;
    if (!Base64::iv(text.data() + prefix, separator - prefix, iv)) {
      state.SkipWithError("bad IV");
      break;
    }
    const std::size_t room = Base64::room(data, dataLength);
    std::string out(room + 16, '\0');
    auto* buffer = reinterpret_cast<unsigned char*>(&out[0]);
    const int size = Base64::decode(data, dataLength, room, buffer);
    if (size < 0) {
      state.SkipWithError("bad data");
      break;
    }
    int len = 0, last = 0;
    EVP_DecryptInit_ex2(raw.ctx, nullptr, nullptr, iv, nullptr);
    EVP_DecryptUpdate(raw.ctx, buffer, &len, buffer, size);
    EVP_DecryptFinal_ex(raw.ctx, buffer + len, &last);
    out.resize(static_cast<std::size_t>(len) + static_cast<std::size_t>(last));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// OpenSSL's block decoding (EVP_DecodeBlock), whose count is 3 bytes per 4 characters: the
// padding's bytes are taken off it.
struct OpenSslBase64 {
  static int decode(const char* in, std::size_t length, std::size_t, unsigned char* out) {
    const int written =
        EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(in), static_cast<int>(length));
    if (written < 0) return -1;
    return written - (length > 0 && in[length - 1] == '=') - (length > 1 && in[length - 2] == '=');
  }
  static bool iv(const char* in, std::size_t length, unsigned char* out) {
    return decode(in, length, 0, out) == 16;
  }
  static std::size_t room(const char*, std::size_t length) { return length / 4 * 3; }
};

// The library's own (korvel::crypto::base64): the IV with one store, the data into the exact
// size its length gives.
struct OwnBase64 {
  static int decode(const char* in, std::size_t length, std::size_t size, unsigned char* out) {
    return size != 0 && korvel::crypto::base64::decode(in, length, out) ? static_cast<int>(size)
                                                                        : -1;
  }
  static bool iv(const char* in, std::size_t length, unsigned char* out) {
    return korvel::crypto::base64::decodeBlock16(in, length, out);
  }
  static std::size_t room(const char* in, std::size_t length) {
    std::size_t size = 0;
    return korvel::crypto::base64::decodedSize(in, length, size) ? size : 0;
  }
};

void RawEvpBase64_Decrypt(benchmark::State& state) { decryptStoredText<OpenSslBase64>(state); }
void RawEvpOwnBase64_Decrypt(benchmark::State& state) { decryptStoredText<OwnBase64>(state); }

BENCHMARK(Library_Encrypt)->Arg(16)->Arg(1024);
BENCHMARK(RawEvp_Encrypt)->Arg(16)->Arg(1024);
BENCHMARK(Library_Decrypt)->Arg(16)->Arg(1024);
BENCHMARK(RawEvp_Decrypt)->Arg(16)->Arg(1024);
BENCHMARK(RawEvpBase64_Decrypt)->Arg(16)->Arg(1024);
BENCHMARK(RawEvpOwnBase64_Decrypt)->Arg(16)->Arg(1024);
BENCHMARK(Library_DecryptTwoSteps)->Arg(16)->Arg(1024);
BENCHMARK(Part_Base64Decode)->Arg(16)->Arg(1024);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  korvel::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  struct Target {
    const char* op;
    const char* size;
    const char* reference;
    double limit;
  };
  const Target targets[] = {
      {"Encrypt", "16", "RawEvp", 2.0},          {"Encrypt", "1024", "RawEvp", 1.3},
      {"Decrypt", "16", "RawEvpOwnBase64", 1.3}, {"Decrypt", "1024", "RawEvpOwnBase64", 1.3},
      {"Decrypt", "16", "RawEvpBase64", 1.0},    {"Decrypt", "1024", "RawEvpBase64", 1.0}};
  std::printf("\nlibrary / reference (CPU time per operation, median of the paired ratios)\n");
  for (const Target& t : targets) {
    const std::string suffix = std::string(t.op) + "/" + t.size;
    const korvel::testing::RatioSpread r =
        reporter.ratio("Library_" + suffix, std::string(t.reference) + "_" + suffix);
    if (r.count == 0) continue;
    std::printf("%-8s %5s bytes / %-15s %5.2fx (%.2f-%.2f, %zu pairs; target %.1fx) %s\n", t.op,
                t.size, t.reference, r.median, r.least, r.greatest, r.count, t.limit,
                r.median <= t.limit ? "ok" : "OVER");
  }
  std::printf("\nfor comparison (not targets), over the bare EVP decryption\n");
  for (const char* size : {"16", "1024"}) {
    const std::string raw = std::string("RawEvp_Decrypt/") + size;
    for (const char* other : {"Library_Decrypt", "Library_DecryptTwoSteps", "Part_Base64Decode",
                              "RawEvpOwnBase64_Decrypt", "RawEvpBase64_Decrypt"}) {
      const korvel::testing::RatioSpread r = reporter.ratio(other + std::string("/") + size, raw);
      if (r.count > 0) std::printf("%-24s %5s bytes: %5.2fx raw EVP\n", other, size, r.median);
    }
  }
  return 0;
}
