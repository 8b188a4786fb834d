// Reads bytes as the endpoint's connection does, request after request with a RequestReader,
// once whole and once as they may come over TCP (in pieces of 1 to 16 bytes), and checks what
// the reader promises: both ways give the same requests with the same consumed counts and the
// same refusal (a request unfinished at the end may be refused one way and waited for the
// other); every request taken is a whole head that starts with METHOD SP TARGET SP
// HTTP/1.0 or HTTP/1.1; nothing past the bytes given is ever consumed. Returns what is wrong,
// or "" (the fuzz program and the tests share it).
#pragma once

#include "rest/RequestReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace xibfuzz {

struct ReadOutcome {
  // One line per request taken: method, target, version, keep-alive, body, consumed count.
  std::vector<std::string> requests;
  // The status of the refusal that ended the reading, 0 when it ended waiting for more.
  int refused = 0;
  // The first broken promise, "" when none.
  std::string fault;
};

// The bytes a request taken from `bytes` must start with, and whether its head is whole.
inline std::string checkTaken(const Xib::Controller::RESTfull::RequestReader::Request& request,
                              const std::string& bytes, std::size_t consumed) {
  if (request.version != 10 && request.version != 11) return "a version other than 1.0/1.1";
  const std::string line = request.method + " " + request.target + " HTTP/1." +
                           std::to_string(request.version % 10) + "\r\n";
  if (request.method.empty() || request.target.empty()) return "an empty method or target";
  if (bytes.compare(0, line.size(), line) != 0) return "a request line not as given";
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos || headEnd + 4 > consumed) {
    return "a request taken before its head was whole";
  }
  return std::string();
}

// Reads `input` handed over in pieces whose sizes `next` gives (0: the rest at once).
inline ReadOutcome readConnection(const std::string& input,
                                  const std::function<std::size_t()>& next) {
  using Xib::Controller::RESTfull::RequestReader;
  ReadOutcome outcome;
  RequestReader reader;
  std::string pending;
  std::size_t delivered = 0;
  for (;;) {
    const RequestReader::State state = reader.read(pending.data(), pending.size());
    if (state == RequestReader::State::Refused) {
      outcome.refused = reader.status();
      return outcome;
    }
    if (state == RequestReader::State::Done) {
      const RequestReader::Request& request = reader.request();
      const std::size_t consumed = reader.consumed();
      if (consumed > pending.size() || consumed == 0) {
        outcome.fault = "consumed " + std::to_string(consumed) + " of " +
                        std::to_string(pending.size()) + " bytes given";
        return outcome;
      }
      outcome.fault = checkTaken(request, pending, consumed);
      if (!outcome.fault.empty()) return outcome;
      std::ostringstream line;
      line << request.method << ' ' << request.target << ' ' << request.version << ' '
           << request.keepAlive << ' ' << request.hadBody << ' ' << consumed;
      outcome.requests.push_back(line.str());
      // The connection reads on only after a request without a body that keeps it.
      if (!request.keepAlive || request.hadBody) return outcome;
      pending.erase(0, consumed);
      reader.reset();
      continue;
    }
    if (delivered == input.size()) return outcome;
    std::size_t piece = next();
    if (piece == 0 || piece > input.size() - delivered) piece = input.size() - delivered;
    pending.append(input, delivered, piece);
    delivered += piece;
  }
}

// Whole, then in pieces of 1 to 16 bytes chosen from `seed`.
inline std::string checkAgreement(const std::string& input, std::uint32_t seed) {
  const ReadOutcome whole = readConnection(input, [] { return std::size_t(0); });
  if (!whole.fault.empty()) return "whole: " + whole.fault;
  std::uint32_t state = seed * 2654435761u + 1;
  const ReadOutcome pieces = readConnection(input, [&state] {
    state = state * 1103515245u + 12345u;
    return std::size_t(1 + (state >> 16) % 16);
  });
  if (!pieces.fault.empty()) return "in pieces: " + pieces.fault;
  if (whole.requests != pieces.requests) {
    std::ostringstream text;
    text << "different requests: whole";
    for (const std::string& r : whole.requests) text << " [" << r << "]";
    text << ", in pieces";
    for (const std::string& r : pieces.requests) text << " [" << r << "]";
    return text.str();
  }
  // A request unfinished at the end of the input may be refused early one way and still be
  // waited for the other (the parser skips a partial line until the head's end has come); a
  // refusal both ways is the same, and so is the answer to a head whose end has come within
  // the head limit (a whole head is never refused one way and waited for the other).
  if (whole.refused == pieces.refused) return std::string();
  std::size_t taken = 0;
  for (const std::string& request : whole.requests) {
    taken += std::stoul(request.substr(request.rfind(' ') + 1));
  }
  const std::size_t headEnd = input.find("\r\n\r\n", taken);
  const bool wholeHead = headEnd != std::string::npos &&
                         headEnd + 4 - taken <= Xib::Controller::RESTfull::RequestReader::kMaxHead;
  if (wholeHead || (whole.refused != 0 && pieces.refused != 0)) {
    return "refused " + std::to_string(whole.refused) + " whole, " +
           std::to_string(pieces.refused) + " in pieces";
  }
  return std::string();
}

}  // namespace xibfuzz
