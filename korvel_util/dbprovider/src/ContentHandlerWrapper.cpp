/*
 * Reads a local XML file in chunks through libxml2's push parser and turns its events into calls
 * of the virtual handlers. parseURL checks the file, fills the callback table and feeds the
 * parser; each callback finds its State through the context's _private field. Failures travel by
 * two paths: an exception from a handler is kept in errorMessage_, a fatal parser error in
 * State::parseError. parseURL raises either one as a vexception after the parser has returned, so
 * no exception crosses libxml2's C frames.
 */
#include "dbprovider/ContentHandlerWrapper.h"

#include "XmlText.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/vexception.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace korvel_util {

namespace {

using winutil::vexception;

// Level 256 is still accepted; the start tag of level 257 fails the import.
constexpr int kMaxDepth = 256;

// libxml2 passes null for an absent prefix, namespace URI or instruction data; the handlers get an
// empty string instead.
std::string text(const xmlChar* s) {
  return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Closes a descriptor when it goes.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

std::string localPath(const std::string& source) {
  static const std::string kFileScheme = "file://";
  if (source.compare(0, kFileScheme.size(), kFileScheme) == 0) {
    return source.substr(kFileScheme.size());
  }
  if (source.find("://") != std::string::npos) {
    throw vexception("Only local files can be imported: " + source,
                     WINUTIL_LOCATION("", "ContentHandlerWrapper::parseURL"));
  }
  return source;
}

}  // namespace

// The bridge from libxml2's callbacks to the handlers: each runs the handler, and the first
// failure is kept as a message and stops the parser.
struct ContentHandlerWrapper::Callbacks {
  // Lives on parseURL's stack for one parse, so a callback must not keep a pointer to it.
  struct State {
    ContentHandlerWrapper* self;
    xmlParserCtxtPtr context;
    // The first fatal error of the parser, with its line; empty while there is none.
    std::string parseError;
    // The number of elements open at the moment, counted by startElement and endElement.
    int depth;
  };

  template <typename Body>
  static void guarded(void* user, const char* name, const char* function, Body&& body) {
    // `user` is the parser context, because parseURL sets userData to it; _private then leads to
    // the State.
    auto* state = static_cast<State*>(static_cast<xmlParserCtxtPtr>(user)->_private);
    // After the first failure the handlers are not run again, even if the parser still delivers an
    // event, so the first message is the one reported.
    if (!state->self->errorMessage_.empty()) return;
    const vexception::location where(name, function, __LINE__);
    try {
      // Created inside the try block, so that anything it throws is stored like a handler's
      // failure and does not unwind through the C parser.
      winutil::ThreadCancelation::CancelationPoint point(1);
      body(*state->self);
      return;
    } catch (vexception& e) {
      // The message is taken after the location is added, so it names the event during which the
      // handler failed.
      e.addLocation(where);
      state->self->errorMessage_ = e.message();
    } catch (const std::exception& e) {
      state->self->errorMessage_ = vexception(e.what(), where).message();
    } catch (...) {
      state->self->errorMessage_ = vexception("Unexpected error", where).message();
    }
    // Reached after a failure alone, since the successful path returns inside the try block.
    xmlStopParser(state->context);
  }

  static void startDocument(void* user) {
    guarded(user, "startDocument", "ContentHandlerWrapper::raw_startDocument",
            [](ContentHandlerWrapper& h) { h.startDocument(); });
  }
  static void endDocument(void* user) {
    guarded(user, "endDocument", "ContentHandlerWrapper::raw_endDocument",
            [](ContentHandlerWrapper& h) { h.endDocument(); });
  }
  static void startElement(void* user, const xmlChar* localName, const xmlChar* prefix,
                           const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                           const xmlChar** attributes) {
    auto* state = static_cast<State*>(static_cast<xmlParserCtxtPtr>(user)->_private);
    guarded(user, "startElement", "ContentHandlerWrapper::raw_startElement",
            [&](ContentHandlerWrapper& h) {
              // The push parser does not bound the nesting itself.
              if (++state->depth > kMaxDepth) {
                throw vexception("The document nests elements deeper than " +
                                 std::to_string(kMaxDepth) + " levels");
              }
              const std::string local = text(localName);
              // The qualified name is rebuilt from its parts: prefix `x` and local name `row` give
              // `x:row`.
              const std::string qualified = prefix != nullptr ? text(prefix) + ":" + local : local;
              h.startElement(text(uri), local, qualified, Attributes(attributes, attributeCount));
            });
  }
  static void endElement(void* user, const xmlChar* localName, const xmlChar* prefix,
                         const xmlChar* uri) {
    // Counted down outside the guard, so also after a failure. Start tags are no longer counted
    // then, but the depth is no longer tested either.
    --static_cast<State*>(static_cast<xmlParserCtxtPtr>(user)->_private)->depth;
    guarded(user, "endElement", "ContentHandlerWrapper::raw_endElement",
            [&](ContentHandlerWrapper& h) {
              const std::string local = text(localName);
              const std::string qualified = prefix != nullptr ? text(prefix) + ":" + local : local;
              h.endElement(text(uri), local, qualified);
            });
  }
  // Also serves CDATA sections and ignorable whitespace. The text is not null-terminated, so the
  // length must be used, and libxml2 may deliver one run of text in several calls: a handler has
  // to collect the pieces until the element ends.
  static void characters(void* user, const xmlChar* chars, int length) {
    guarded(user, "characters", "ContentHandlerWrapper::raw_characters",
            [&](ContentHandlerWrapper& h) {
              h.characters(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length));
            });
  }
  static void processingInstruction(void* user, const xmlChar* target, const xmlChar* data) {
    guarded(user, "processingInstruction", "ContentHandlerWrapper::raw_processingInstruction",
            [&](ContentHandlerWrapper& h) { h.processingInstruction(text(target), text(data)); });
  }
  // Any document type declaration: internal entities can multiply without bound, external
  // ones reach outside the file.
  static void internalSubset(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    guarded(user, "internalSubset", "ContentHandlerWrapper::raw_internalSubset",
            [](ContentHandlerWrapper&) {
              throw vexception("A document type declaration is not allowed in the document");
            });
  }
  static void error(void* user, xmlErrorPtr e) {
    auto* state = static_cast<State*>(static_cast<xmlParserCtxtPtr>(user)->_private);
    // Warnings and recoverable errors leave no text here. Later fatal errors are often
    // consequences of the first, so that one is kept.
    if (e == nullptr || e->level < XML_ERR_FATAL || !state->parseError.empty()) return;
    std::string message = e->message != nullptr ? e->message : "unknown error";
    // libxml2 ends its messages with a newline, which would break the composed error text.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    state->parseError = "line " + std::to_string(e->line) + ": " + message;
  }
};

// Finds an attribute by local name among those without a namespace. A missing attribute and an
// empty one both give an empty string, so the caller can't tell them apart.
std::string ContentHandlerWrapper::Attributes::value(const char* localName) const {
  // libxml2 gives five pointers per attribute: local name, prefix, URI, value, value end.
  for (int i = 0; i < count_; ++i) {
    // The attribute with index 2 starts at pointer 10 of the array.
    const unsigned char** a = values_ + 5 * i;
    if (a[2] == nullptr && std::strcmp(reinterpret_cast<const char*>(a[0]), localName) == 0) {
      // Without entity substitution libxml2 hands over every other reference decoded but an
      // ampersand as the text "&#38;" (a document type declaration, the only source of other
      // entities, is refused): that is decoded here.
      static const char kAmpersand[] = "&#38;";
      // The value is a slice of the parser's buffer without a terminating null; its end is known
      // from the fifth pointer alone.
      const char* at = reinterpret_cast<const char*>(a[3]);
      const char* end = reinterpret_cast<const char*>(a[4]);
      std::string out;
      out.reserve(static_cast<std::size_t>(end - at));
      while (at < end) {
        const char* amp =
            static_cast<const char*>(std::memchr(at, '&', static_cast<std::size_t>(end - at)));
        if (amp == nullptr) {
          out.append(at, end);
          break;
        }
        out.append(at, amp);
        out += '&';
        const std::size_t left = static_cast<std::size_t>(end - amp);
        // Skips the five characters of the reference, or one for a bare ampersand: A&#38;B gives
        // A&B. The length is compared first so that memcmp can't read past the end of the value.
        at = amp + (left >= sizeof kAmpersand - 1 &&
                            std::memcmp(amp, kAmpersand, sizeof kAmpersand - 1) == 0
                        ? sizeof kAmpersand - 1
                        : 1);
      }
      return out;
    }
  }
  return std::string();
}

ContentHandlerWrapper::~ContentHandlerWrapper() = default;

// The default handlers ignore their event, so a subclass overrides just those it needs.
void ContentHandlerWrapper::startDocument() {}
void ContentHandlerWrapper::endDocument() {}
void ContentHandlerWrapper::startElement(const std::string&, const std::string&, const std::string&,
                                         const Attributes&) {}
void ContentHandlerWrapper::endElement(const std::string&, const std::string&, const std::string&) {
}
void ContentHandlerWrapper::characters(const char*, std::size_t) {}
void ContentHandlerWrapper::processingInstruction(const std::string&, const std::string&) {}

// Parses the whole file before returning; the handlers run on the caller's thread during this
// call. They may already have acted on the first part of a document when a later part fails, so a
// caller that needs all or nothing must undo that work itself.
void ContentHandlerWrapper::parseURL(const std::string& source) {
  const char* kWhere = "ContentHandlerWrapper::parseURL";
  const std::string path = localPath(source);
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The checks below use the
  // open descriptor, so they apply to the very file that is read.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
    throw vexception("Unable to open " + path + ": " + std::strerror(errno),
                     WINUTIL_LOCATION("", kWhere));
  }
  if (!S_ISREG(info.st_mode)) {
    throw vexception("Unable to import " + path + ": not a regular file",
                     WINUTIL_LOCATION("", kWhere));
  }
  // Refuses an oversized file before any handler has run; a file of exactly the limit passes.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxDocumentBytes) {
    throw vexception("Unable to import " + path + ": the document is larger than " +
                         std::to_string(kMaxDocumentBytes) + " bytes",
                     WINUTIL_LOCATION("", kWhere));
  }

  initXmlLibrary();
  xmlSAXHandler sax;
  // Callbacks left null are skipped by libxml2.
  std::memset(&sax, 0, sizeof sax);
  // Without this mark libxml2 would use neither the namespace-aware element callbacks nor serror.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = &Callbacks::startDocument;
  sax.endDocument = &Callbacks::endDocument;
  sax.startElementNs = &Callbacks::startElement;
  sax.endElementNs = &Callbacks::endElement;
  sax.characters = &Callbacks::characters;
  sax.cdataBlock = &Callbacks::characters;
  sax.ignorableWhitespace = &Callbacks::characters;
  sax.processingInstruction = &Callbacks::processingInstruction;
  sax.internalSubset = &Callbacks::internalSubset;
  sax.serror = &Callbacks::error;

  // A message left from an earlier parse would make `guarded` skip all the handlers.
  errorMessage_.clear();
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, path.c_str()), xmlFreeParserCtxt);
  if (!context) winutil::throwOutOfMemory();
  Callbacks::State state{this, context.get(), std::string(), 0};
  // Must be set before the first chunk is parsed, because the callbacks follow this pointer
  // without a test.
  context->_private = &state;
  // The callbacks receive the context, which leads them to the state.
  context->userData = context.get();
  // Explicit options, never the process-wide defaults: no network, no entity substitution, no
  // DTD loading, libxml2's size and depth limits kept.
  xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOCDATA);

  std::uint64_t total = 0;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; it is simply repeated.
      if (errno == EINTR) continue;
      throw vexception("Unable to read " + path + ": " + std::strerror(errno),
                       WINUTIL_LOCATION("", kWhere));
    }
    total += static_cast<std::uint64_t>(n);
    // Counted again while reading, because the file may have grown since its size was taken.
    if (total > kMaxDocumentBytes) {
      throw vexception("Unable to import " + path + ": the document is larger than " +
                           std::to_string(kMaxDocumentBytes) + " bytes",
                       WINUTIL_LOCATION("", kWhere));
    }
    // A read of 0 bytes is the end of the file; the last call then has no data and tells the
    // parser to finish, which brings the checks for an incomplete document.
    const int rc = xmlParseChunk(context.get(), chunk, static_cast<int>(n), n == 0 ? 1 : 0);
    // Tested before rc: stopping the parser makes xmlParseChunk return an error too, and the
    // handler's own message would be lost behind "malformed document".
    if (!errorMessage_.empty()) break;
    if (rc != 0 || !state.parseError.empty()) {
      throw vexception("Unable to parse " + path + ": " +
                           (state.parseError.empty() ? "malformed document" : state.parseError),
                       WINUTIL_LOCATION("", kWhere));
    }
    if (n == 0) break;
  }
  if (!errorMessage_.empty()) {
    // Whatever type the handler threw, the caller receives a vexception with its text.
    throw vexception(errorMessage_, WINUTIL_LOCATION("", kWhere));
  }
  if (!context->wellFormed) {
    throw vexception("Unable to parse " + path + ": " +
                         (state.parseError.empty() ? "malformed document" : state.parseError),
                     WINUTIL_LOCATION("", kWhere));
  }
}

}  // namespace korvel_util
