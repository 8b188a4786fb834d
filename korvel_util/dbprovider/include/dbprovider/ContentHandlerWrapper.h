// A streaming (SAX) reader of one local XML file whose callbacks are ordinary virtual functions
// that may throw: the first failure stops the parse, and parseURL raises it.
//
// Hostile documents are refused rather than followed: no document type declaration (so no
// entity of the document's own and nothing external), no network, at most kMaxDocumentBytes
// bytes and 256 levels of nesting, libxml2's default limit on text size. Only a regular file
// is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel_util {

class ContentHandlerWrapper {
 public:
  static constexpr std::uint64_t kMaxDocumentBytes = 1ull << 30;

  // An element's attributes, looked up by local name without a namespace.
  class Attributes {
   public:
    Attributes(const unsigned char** values, int count) : values_(values), count_(count) {}
    // The value as the document means it (references decoded, as in element content); the
    // empty text when absent.
    std::string value(const char* localName) const;

   private:
    const unsigned char** values_;
    int count_;
  };

  virtual ~ContentHandlerWrapper();

  // Parses the file at `source` (a path, or a "file://" URL) with this object's handlers. A
  // handler's failure raises its message extended by the callback's location; a missing,
  // unreadable, oversized or malformed document raises a vexception that says so.
  void parseURL(const std::string& source);

 protected:
  virtual void startDocument();
  virtual void endDocument();
  virtual void startElement(const std::string& namespaceUri, const std::string& localName,
                            const std::string& qualifiedName, const Attributes& attributes);
  virtual void endElement(const std::string& namespaceUri, const std::string& localName,
                          const std::string& qualifiedName);
  virtual void characters(const char* text, std::size_t length);
  virtual void processingInstruction(const std::string& target, const std::string& data);

 private:
  struct Callbacks;
  std::string errorMessage_;
};

}  // namespace korvel_util
