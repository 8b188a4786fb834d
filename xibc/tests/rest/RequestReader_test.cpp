// The request reader alone: what it answers never depends on how the bytes arrive, and the head
// limit counts the whole head.
#include "rest/RequestReader.h"

#include "../../fuzz/RequestReaderAgreement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Xib::Controller::RESTfull::RequestReader;

// The outcome of reading `input` in pieces of the sizes given (the last one repeated).
xibfuzz::ReadOutcome readInPieces(const std::string& input, std::vector<std::size_t> sizes) {
  std::size_t at = 0;
  return xibfuzz::readConnection(input, [&] {
    const std::size_t size = sizes[std::min(at, sizes.size() - 1)];
    ++at;
    return size;
  });
}

std::string fields(std::size_t count, const std::string& field) {
  std::string head = "GET /resource HTTP/1.1\r\nHost: x\r\n";
  for (std::size_t i = 0; i < count; ++i) head += field;
  return head + "\r\n";
}

TEST(RequestReaderTest, TheAnswerNeverDependsOnThePieces) {
  const std::string get = "GET /resource HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int refused;   // the status of the refusal, 0 for none
    int requests;  // the requests taken
  };
  std::string exactLimit = "GET /resource HTTP/1.1\r\nX-Fill: ";
  exactLimit += std::string(RequestReader::kMaxHead - exactLimit.size() - 4, 'f') + "\r\n\r\n";
  const Case cases[] = {
      {"5000 fields", fields(5000, "X-F10000: v\r\n"), 431, 0},
      {"one field of 64 KiB", fields(1, "X-Big: " + std::string(64 * 1024, 'a') + "\r\n"), 431, 0},
      {"40 KiB of small fields", fields(2410, "X-S: 0123456789\r\n"), 431, 0},
      {"a head of exactly the limit", exactLimit, 0, 1},
      {"a head one byte over the limit", exactLimit.substr(0, 40) + "f" + exactLimit.substr(40),
       431, 0},
      {"a malformed field in a head past the limit",
       fields(1700, "X-S: 0123456789\r\n").substr(0, 28933) + "X-S6789\r\n" +
           fields(700, "X-S: 0123456789\r\n").substr(33),
       400, 0},
      {"HTTP/2.0", "T / HTTP/2.0\r\nHost: x\r\n\r\n", 505, 0},
      {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505, 0},
      {"a bare CR after the version", "GET /resource HTTP/1.1\rHost: x\r\n\r\n", 400, 0},
      {"text after the version", "GET /resource HTTP/2.0 x\r\n\r\n", 400, 0},
      {"a version of three digits", "GET /resource HTTP/1.10\r\n\r\n", 400, 0},
      {"Expect: 100-continue with a body held back",
       "POST /resource HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2048\r\n\r\n", 0, 1},
      {"Expect: 100-continue with its body sent",
       "POST /resource HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc" + get, 0,
       1},
      {"two GETs", get + get, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xibfuzz::ReadOutcome whole = readInPieces(c.bytes, {0});
    EXPECT_EQ("", whole.fault);
    EXPECT_EQ(c.refused, whole.refused);
    EXPECT_EQ(static_cast<std::size_t>(c.requests), whole.requests.size());
    for (const std::vector<std::size_t>& sizes :
         std::vector<std::vector<std::size_t>>{{1}, {13, 0}, {16}, {1024}, {5, 9, 2}}) {
      const xibfuzz::ReadOutcome pieces = readInPieces(c.bytes, sizes);
      EXPECT_EQ("", pieces.fault) << sizes[0];
      EXPECT_EQ(whole.requests, pieces.requests) << sizes[0];
      EXPECT_EQ(whole.refused, pieces.refused) << sizes[0];
    }
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      EXPECT_EQ("", xibfuzz::checkAgreement(c.bytes, seed)) << seed;
    }
  }
}

// A request that waits for "100 Continue" is whole with its head: the body is not consumed, and
// the connection does not stay (nothing after it is read as a request).
TEST(RequestReaderTest, AnExpectationOfContinueEndsTheRequestAtItsHead) {
  const std::string head =
      "POST /resource HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2048\r\n\r\n";
  RequestReader reader;
  ASSERT_EQ(RequestReader::State::Done, reader.read(head.data(), head.size()));
  EXPECT_EQ(head.size(), reader.consumed());
  EXPECT_TRUE(reader.request().hadBody);
  EXPECT_FALSE(reader.request().keepAlive);
  // Without a body there is nothing to wait for: an ordinary request.
  const std::string get = "GET /resource HTTP/1.1\r\nExpect: 100-continue\r\n\r\n";
  reader.reset();
  ASSERT_EQ(RequestReader::State::Done, reader.read(get.data(), get.size()));
  EXPECT_TRUE(reader.request().keepAlive);
}

}  // namespace
