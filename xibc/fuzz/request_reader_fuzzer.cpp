// The endpoint's request reader: the same bytes read whole and read as TCP may deliver them
// (pieces of 1 to 16 bytes) give the same requests, consumed counts and refusals; every request
// taken is a whole head with a request line of HTTP/1.0 or HTTP/1.1; nothing is consumed past
// what was given.
#include "RequestReaderAgreement.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::uint32_t seed = 0;
  for (unsigned char c : input) seed = seed * 31 + c;
  for (const std::uint32_t round : {seed, seed + 1}) {
    const std::string fault = xibfuzz::checkAgreement(input, round);
    if (!fault.empty()) {
      std::fprintf(stderr, "request reader: %s\n", fault.c_str());
      __builtin_trap();
    }
  }
  return 0;
}
