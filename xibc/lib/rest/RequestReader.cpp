#include "rest/RequestReader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
// GCC 12 cannot see that the parser reads its optional Content-Length only where one was
// stored: an empty boost::optional<std::uint64_t> is copied along, never read (the known false
// positive inside Boost's headers, seen in the sanitizer build).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/http/basic_parser.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include <cstring>

namespace Xib {
namespace Controller {
namespace RESTfull {
namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

// Hex digits a chunk size may have; more than any body the endpoint takes, and no proxy in front
// reads a longer one otherwise than we do.
constexpr std::size_t kMaxChunkSizeDigits = 8;

const char kMalformedHead[] = "Malformed request head.";
const char kAmbiguousLength[] = "The length of the request body is ambiguous.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool allDigits(string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Whether the codings of every Transfer-Encoding field, joined with commas, are exactly one
// "chunked": the only coding whose end we can find ourselves.
bool onlyChunked(const std::string& codings) {
  std::size_t first = codings.find_first_not_of(" \t");
  std::size_t last = codings.find_last_not_of(" \t");
  if (first == std::string::npos) return false;
  const std::string coding = codings.substr(first, last - first + 1);
  return coding.size() == 7 && boost::beast::iequals(coding, string_view("chunked", 7));
}

// Whether the request line at `line` (up to its CR LF, which `end` does not pass) is one of
// HTTP, method SP target SP "HTTP/" DIGIT "." DIGIT, whatever the version.
bool isRequestLineOfAnyVersion(const char* line, const char* end) {
  const char* crlf = nullptr;
  for (const char* p = line; p + 1 < end; ++p) {
    if (p[0] == '\r' && p[1] == '\n') {
      crlf = p;
      break;
    }
  }
  if (crlf == nullptr) return false;
  const std::string text(line, crlf);
  const std::size_t first = text.find(' ');
  const std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
  if (first == 0 || second == std::string::npos || second == first + 1) return false;
  const std::string version = text.substr(second + 1);
  return version.size() == 8 && version.compare(0, 5, "HTTP/") == 0 && isDigit(version[5]) &&
         version[6] == '.' && isDigit(version[7]);
}

}  // namespace

// Beast's parser with the endpoint's own checks on the head, over the bytes of the current
// request; the body is counted and dropped.
class RequestReader::Parser : public http::basic_parser<true> {
 public:
  explicit Parser(Request& request) : request_(request) {
    header_limit(static_cast<std::uint32_t>(kMaxHead));
    body_limit(static_cast<std::uint64_t>(kMaxBody));
    eager(true);
  }

  // The bytes of the request from its first on, as the current read has them.
  const char* begin = nullptr;
  const char* end = nullptr;
  // Set when one of our checks stopped the parser.
  int status = 0;
  const char* message = nullptr;

 private:
  void stop(error_code& ec, int code, const char* text) {
    status = code;
    message = text;
    ec = http::error::bad_value;
  }

  void on_request_impl(http::verb, string_view method, string_view target, int version,
                       error_code&) override {
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    request_.version = version;
  }

  void on_response_impl(int, string_view, int, error_code& ec) override {
    ec = http::error::bad_version;
  }

  void on_field_impl(http::field name, string_view, string_view value, error_code& ec) override {
    // Fields of a trailer are read and dropped with the body.
    if (is_header_done()) return;
    if (name == http::field::content_length) {
      // Beast takes a list of equal lengths, or several fields of one: we take one length.
      if (++lengths_ > 1) return stop(ec, 400, kAmbiguousLength);
      if (!allDigits(value)) return stop(ec, 400, "Malformed Content-Length.");
    } else if (name == http::field::transfer_encoding) {
      if (coded_) codings_ += ',';
      codings_.append(value.data(), value.size());
      coded_ = true;
    }
  }

  void on_header_impl(error_code& ec) override {
    if (foldedLine()) return stop(ec, 400, "A header line is folded.");
    if (coded_ && (lengths_ > 0 || !onlyChunked(codings_))) {
      return stop(ec, 400, kAmbiguousLength);
    }
    request_.hadBody = coded_ || lengths_ > 0;
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

  std::size_t on_body_impl(string_view body, error_code&) override { return body.size(); }

  void on_chunk_header_impl(std::uint64_t, string_view extensions, error_code& ec) override {
    // Beast hands the extensions as they stand in the input, right after the size's digits.
    const char* digitsEnd = extensions.data();
    if (digitsEnd <= begin || digitsEnd > end) return;
    std::size_t digits = 0;
    for (const char* p = digitsEnd; p > begin && isHexDigit(p[-1]); --p) ++digits;
    if (digits > kMaxChunkSizeDigits) stop(ec, 400, "Malformed request body.");
  }

  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
    return body.size();
  }

  void on_finish_impl(error_code&) override {}

  // Whether a line of the head (whole in [begin, end) now) starts with a space or a tab.
  bool foldedLine() const {
    for (const char* p = begin; p + 3 < end; ++p) {
      if (p[0] == '\r' && p[1] == '\n') {
        if (p[2] == '\r' && p[3] == '\n') return false;
        if (p[2] == ' ' || p[2] == '\t') return true;
      }
    }
    return false;
  }

  Request& request_;
  int lengths_ = 0;
  bool coded_ = false;
  std::string codings_;
};

RequestReader::RequestReader() { reset(); }

RequestReader::~RequestReader() = default;

void RequestReader::reset() {
  request_ = Request();
  parser_ = std::make_unique<Parser>(request_);
  consumed_ = 0;
  status_ = 0;
  message_ = "";
}

void RequestReader::refuse(int status, const char* message) {
  status_ = status;
  message_ = message;
}

RequestReader::State RequestReader::read(const char* bytes, std::size_t size) {
  if (status_ != 0) return State::Refused;
  if (parser_->is_done()) return State::Done;
  parser_->begin = bytes;
  parser_->end = bytes + size;
  while (consumed_ < size) {
    error_code ec;
    const std::size_t n =
        parser_->put(boost::asio::const_buffer(bytes + consumed_, size - consumed_), ec);
    consumed_ += n;
    // Beast limits the body's data, not a chunked body's size lines and extensions: the whole
    // request, framing included, has a bound of its own.
    if (consumed_ > kMaxRequest) {
      refuse(413, "The request body is too large.");
      return State::Refused;
    }
    if (ec == http::error::need_more) {
      // Beast bounds the head; a chunk's size line it would wait for without end.
      if (size - consumed_ > kMaxHead) {
        refuse(400, "Malformed request body.");
        return State::Refused;
      }
      return State::NeedMore;
    }
    if (ec) {
      if (parser_->status != 0) {
        refuse(parser_->status, parser_->message);
      } else if (ec == http::error::header_limit) {
        refuse(431, "The request head is too large.");
      } else if (ec == http::error::body_limit) {
        refuse(413, "The request body is too large.");
      } else if (ec == http::error::bad_version) {
        if (isRequestLineOfAnyVersion(bytes, bytes + size)) {
          refuse(505, "The HTTP version is not supported.");
        } else {
          refuse(400, kMalformedHead);
        }
      } else if (ec == http::error::bad_content_length) {
        refuse(400, "Malformed Content-Length.");
      } else if (ec == http::error::bad_transfer_encoding) {
        refuse(400, kAmbiguousLength);
      } else if (parser_->is_header_done()) {
        refuse(400, "Malformed request body.");
      } else {
        refuse(400, kMalformedHead);
      }
      return State::Refused;
    }
    if (parser_->is_done()) {
      request_.keepAlive = parser_->keep_alive();
      return State::Done;
    }
    if (n == 0) return State::NeedMore;
  }
  return State::NeedMore;
}

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
