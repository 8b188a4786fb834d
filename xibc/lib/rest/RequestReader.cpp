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

#include <algorithm>
#include <cstring>
#include <utility>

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
const char kHeadTooLarge[] = "The request head is too large.";
const char kTooLarge[] = "The request body is too large.";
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

// What the request line at `line` says of its version, from the bytes of [line, end): the
// parser found its method and target and refused what follows the second space. The line is
// one of HTTP, whatever its version, when that is "HTTP/" DIGIT "." DIGIT CR LF; the verdict waits
// until the bytes decide it, so that it never depends on how they arrived.
enum class LineVerdict { AnyVersion, Malformed, Undecided };

LineVerdict judgeRequestLine(const char* line, const char* end) {
  const char* firstSpace = std::find(line, end, ' ');
  const char* secondSpace = firstSpace == end ? end : std::find(firstSpace + 1, end, ' ');
  if (secondSpace == end) return LineVerdict::Malformed;
  static const char kShape[] = "HTTP/#.#\r\n";
  const std::size_t shapeSize = sizeof kShape - 1;
  const char* version = secondSpace + 1;
  const std::size_t seen =
      std::min<std::size_t>(static_cast<std::size_t>(end - version), shapeSize);
  for (std::size_t i = 0; i < seen; ++i) {
    const bool fits = kShape[i] == '#' ? isDigit(version[i]) : version[i] == kShape[i];
    if (!fits) return LineVerdict::Malformed;
  }
  return seen == shapeSize ? LineVerdict::AnyVersion : LineVerdict::Undecided;
}

// Whether an Expect field's value is the one expectation HTTP/1.1 defines, "100-continue".
bool expectsContinue(string_view value) {
  const std::size_t first = value.find_first_not_of(" \t");
  if (first == string_view::npos) return false;
  const std::size_t last = value.find_last_not_of(" \t");
  return boost::beast::iequals(value.substr(first, last - first + 1), string_view("100-continue"));
}

}  // namespace

// Beast's parser with the endpoint's own checks on the head, over the bytes of the current
// request; the body is counted and dropped.
class RequestReader::Parser : public http::basic_parser<true> {
 public:
  explicit Parser(Request& request) : request_(request) {
    // The head is counted by RequestReader::read across reads (the parser compares its limit
    // with each read alone); the parser never sees more of a head than the limit.
    header_limit(static_cast<std::uint32_t>(2 * kMaxHead));
    body_limit(static_cast<std::uint64_t>(kMaxBody));
    // The head alone first: the reader looks at it before any byte of the body is parsed.
    eager(false);
  }

  // The request announces a body and waits to be told to send it ("Expect: 100-continue").
  bool waitsForContinue() const { return continue_ && request_.hadBody; }

  // The status and message of the refusal that `ec`, which stopped the parser over the request
  // in [line, line + given), means; status 0 when it cannot be judged yet (a version whose
  // line has not ended).
  std::pair<int, const char*> verdict(const error_code& ec, const char* line,
                                      std::size_t given) const {
    if (ec == http::error::bad_version) {
      switch (judgeRequestLine(line, line + given)) {
        case LineVerdict::AnyVersion:
          return {505, "The HTTP version is not supported."};
        case LineVerdict::Malformed:
          return {400, kMalformedHead};
        case LineVerdict::Undecided:
          return {0, nullptr};
      }
    }
    if (status != 0) return {status, message};
    if (ec == http::error::header_limit) return {431, kHeadTooLarge};
    if (ec == http::error::body_limit) return {413, kTooLarge};
    if (ec == http::error::bad_content_length) return {400, "Malformed Content-Length."};
    if (ec == http::error::bad_transfer_encoding) return {400, kAmbiguousLength};
    if (is_header_done()) return {400, "Malformed request body."};
    return {400, kMalformedHead};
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
    } else if (name == http::field::expect && expectsContinue(value)) {
      continue_ = true;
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
  bool continue_ = false;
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
  doneAtHead_ = false;
}

void RequestReader::refuse(int status, const char* message) {
  status_ = status;
  message_ = message;
}

void RequestReader::refuseHeadAtLimit(const char* bytes) {
  // The parser waits for a head's end once a read has left it unfinished, and looks at the rest
  // of the head only then: what it found by now depends on the pieces the head came in. The
  // answer does not: the first fault of the limit's bytes parsed at once, else the size.
  Request scratch;
  Parser probe(scratch);
  probe.begin = bytes;
  probe.end = bytes + kMaxHead;
  error_code ec;
  probe.put(boost::asio::const_buffer(bytes, kMaxHead), ec);
  if (ec && ec != http::error::need_more) {
    const std::pair<int, const char*> found = probe.verdict(ec, bytes, kMaxHead);
    if (found.first != 0) return refuse(found.first, found.second);
  }
  refuse(431, kHeadTooLarge);
}

RequestReader::State RequestReader::read(const char* bytes, std::size_t size) {
  if (status_ != 0) return State::Refused;
  if (parser_->is_done() || doneAtHead_) return State::Done;
  parser_->begin = bytes;
  parser_->end = bytes + size;
  while (consumed_ < size) {
    const bool inHead = !parser_->is_header_done();
    // The parser sees no more of a head than the limit, however many reads brought it: so a
    // head is refused by its size alone, and for what it holds within the limit only.
    const std::size_t given = inHead ? std::min(size, kMaxHead) : size;
    if (consumed_ >= given) {
      refuseHeadAtLimit(bytes);
      return State::Refused;
    }
    error_code ec;
    const std::size_t n =
        parser_->put(boost::asio::const_buffer(bytes + consumed_, given - consumed_), ec);
    consumed_ += n;
    // Beast limits the body's data, not a chunked body's size lines and extensions: the whole
    // request, framing included, has a bound of its own.
    if (consumed_ > kMaxRequest) {
      refuse(413, kTooLarge);
      return State::Refused;
    }
    if (ec == http::error::need_more) {
      if (!parser_->is_header_done()) {
        // The parser wants eight bytes of a version and looks past the line's end for them: a
        // version cut short by the line's end is refused when the read holds them, and would be
        // waited on for good when the head's end came last. A head whose end has come is judged
        // as it stands, whatever the pieces.
        static const char kHeadEnd[] = "\r\n\r\n";
        if (std::search(bytes, bytes + given, kHeadEnd, kHeadEnd + 4) != bytes + given) {
          if (judgeRequestLine(bytes, bytes + given) == LineVerdict::AnyVersion) {
            refuse(505, "The HTTP version is not supported.");
          } else {
            refuse(400, kMalformedHead);
          }
          return State::Refused;
        }
        if (given == kMaxHead) {
          refuseHeadAtLimit(bytes);
          return State::Refused;
        }
        return State::NeedMore;
      }
      // A chunk's size line or a trailer the parser waits for: every byte so far belongs to
      // this request.
      if (size > kMaxRequest) {
        refuse(413, kTooLarge);
        return State::Refused;
      }
      return State::NeedMore;
    }
    if (ec) {
      const std::pair<int, const char*> found = parser_->verdict(ec, bytes, given);
      if (found.first != 0) {
        refuse(found.first, found.second);
        return State::Refused;
      }
      // The request line's end decides: read again from the first byte once more has come.
      if (given == kMaxHead) {
        refuseHeadAtLimit(bytes);
        return State::Refused;
      }
      reset();
      return State::NeedMore;
    }
    if (inHead && parser_->is_header_done()) {
      // A client that waits for "100 Continue" before it sends the body gets the final answer
      // at once instead; the connection closes after it (the request had a body), so whatever
      // of the body comes is never read as a request.
      if (parser_->waitsForContinue()) {
        doneAtHead_ = true;
        request_.keepAlive = false;
        return State::Done;
      }
      parser_->eager(true);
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
