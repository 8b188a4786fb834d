// Protected values against a raw EVP loop that reuses one cipher context: the cost of
// encrypt+toString and fromString+decrypt over the bare cipher work (fresh IV included).
#include "xib/Util/SymmetricEncryption.h"

#include <benchmark/benchmark.h>
#include <korvel/testing/RatioReporter.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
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

BENCHMARK(Library_Encrypt)->Arg(16)->Arg(1024);
BENCHMARK(RawEvp_Encrypt)->Arg(16)->Arg(1024);
BENCHMARK(Library_Decrypt)->Arg(16)->Arg(1024);
BENCHMARK(RawEvp_Decrypt)->Arg(16)->Arg(1024);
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
    double limit;
  };
  const Target targets[] = {{"Encrypt", "16", 2.0},
                            {"Encrypt", "1024", 1.3},
                            {"Decrypt", "16", 2.0},
                            {"Decrypt", "1024", 1.3}};
  std::printf("\nlibrary / raw EVP (CPU time per operation)\n");
  for (const Target& t : targets) {
    const std::string suffix = std::string(t.op) + "/" + t.size;
    const auto lib = reporter.times.find("Library_" + suffix);
    const auto raw = reporter.times.find("RawEvp_" + suffix);
    if (lib == reporter.times.end() || raw == reporter.times.end() || raw->second <= 0) continue;
    const double ratio = lib->second / raw->second;
    std::printf("%-8s %5s bytes: %5.2fx (target %.1fx) %s\n", t.op, t.size, ratio, t.limit,
                ratio <= t.limit ? "ok" : "OVER");
  }
  std::printf("\nfor comparison (not targets)\n");
  for (const char* size : {"16", "1024"}) {
    const auto raw = reporter.times.find(std::string("RawEvp_Decrypt/") + size);
    if (raw == reporter.times.end() || raw->second <= 0) continue;
    const auto two = reporter.times.find(std::string("Library_DecryptTwoSteps/") + size);
    if (two != reporter.times.end()) {
      std::printf("fromString, then decrypt %5s bytes: %5.2fx raw EVP\n", size,
                  two->second / raw->second);
    }
    const auto b64 = reporter.times.find(std::string("Part_Base64Decode/") + size);
    if (b64 != reporter.times.end()) {
      std::printf("Base64 decoding alone    %5s bytes: %5.2fx raw EVP\n", size,
                  b64->second / raw->second);
    }
  }
  return 0;
}
