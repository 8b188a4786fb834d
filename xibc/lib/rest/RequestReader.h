// How the endpoint reads a request from the bytes of its connection: the head by Boost.Beast's
// HTTP/1 parser, strictly, and the body (read and thrown away) by the same parser.
//
// Strict on purpose, so that no proxy in front can frame a request otherwise than we do:
// - HTTP/1.0 and HTTP/1.1 only (505 for another version, 400 for anything else there);
// - lines end with CR LF only, a head with an empty line; a head not whole is never a request;
// - names are tokens; values keep their bytes as they are (0x80-0xff included), never decoded;
//   a control byte other than a tab anywhere in the head is refused, as is a folded line;
// - one Content-Length of decimal digits, or Transfer-Encoding whose codings, read over all its
//   fields together, are exactly "chunked" (never both): anything else about the length is 400,
//   so an encoded word is a 400 too;
// - a chunk size of at most 8 hex digits, extensions and trailers as HTTP/1.1 writes them;
// - a head of at most kMaxHead bytes (431), counted over every read that brought it, a body of
//   at most kMaxBody (413), a whole request of at most kMaxRequest (413);
// - a request that announces a body and expects "100-continue" is whole with its head: it is
//   answered at once (the connection closes after the answer, its body is never read).
// The outcome never depends on how the bytes arrive: the same bytes read whole or in pieces give
// the same requests, the same consumed() counts and the same refusals. (A version other than
// HTTP/1.0 and HTTP/1.1 is judged only once the request line's end has come.)
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Xib {
namespace Controller {
namespace RESTfull {

class RequestReader {
 public:
  static constexpr std::size_t kMaxHead = 32 * 1024;
  static constexpr std::size_t kMaxBody = 8192;
  // A whole request: its head, its body and a chunked body's framing.
  static constexpr std::size_t kMaxRequest = kMaxHead + kMaxBody + 64 * 1024;

  enum class State { NeedMore, Done, Refused };

  // What a whole request asks.
  struct Request {
    std::string method;
    // Exactly as received.
    std::string target;
    // 10 or 11.
    int version = 11;
    // The client keeps the connection open after the answer (by its version and Connection).
    bool keepAlive = true;
    // The request carried a body (thrown away).
    bool hadBody = false;
  };

  RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;
  ~RequestReader();

  // Reads on in the bytes of the current request: `bytes` holds `size` bytes from the request's
  // first byte on (what an earlier call saw included, and maybe bytes of later requests).
  // Done: request() is whole and took consumed() bytes; Refused: see status().
  State read(const char* bytes, std::size_t size);
  std::size_t consumed() const { return consumed_; }
  const Request& request() const { return request_; }
  // The status and message of the answer to a refused request.
  int status() const { return status_; }
  const char* message() const { return message_; }

  // Ready for the next request.
  void reset();

 private:
  class Parser;
  void refuse(int status, const char* message);
  // Refuses a head unfinished within kMaxHead bytes (of `bytes`, the request's first on).
  void refuseHeadAtLimit(const char* bytes);

  std::unique_ptr<Parser> parser_;
  std::size_t consumed_ = 0;
  // The request was taken whole with its head (it waits for "100 Continue").
  bool doneAtHead_ = false;
  Request request_;
  int status_ = 0;
  const char* message_ = "";
};

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
