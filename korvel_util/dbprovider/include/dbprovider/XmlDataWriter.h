// Writes the table export document: attributes are added first and belong to the next start
// tag. Over libxml2's text writer, to a file or to memory; text is UTF-8.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct _xmlBuffer;
struct _xmlTextWriter;

namespace korvel_util {

class XmlDataWriter {
 public:
  // Into memory; text() gives the document.
  XmlDataWriter();
  // Into a new file (replacing one of that name).
  explicit XmlDataWriter(const std::string& path);
  ~XmlDataWriter();
  XmlDataWriter(const XmlDataWriter&) = delete;
  XmlDataWriter& operator=(const XmlDataWriter&) = delete;

  void addAttribute(const std::string& name, const std::string& value);
  // Writes the pending attributes with the start tag, then forgets them.
  void startElement(const std::string& name);
  void characters(const std::string& text);
  void endElement(const std::string& name);
  // Closes what is open and flushes; the writer takes nothing more.
  void finish();
  // The document written so far (memory writers only).
  std::string text();

 private:
  void check(int rc, const char* operation);

  _xmlBuffer* buffer_ = nullptr;
  _xmlTextWriter* writer_ = nullptr;
  std::vector<std::pair<std::string, std::string>> attributes_;
  bool finished_ = false;
};

}  // namespace korvel_util
