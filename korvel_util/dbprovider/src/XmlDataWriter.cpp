/*
 * Streams an XML 1.0 document in UTF-8 through a libxml2 text writer, into a memory buffer or a
 * file depending on the constructor. Attributes come before their element: addAttribute() queues
 * them and the next startElement() writes them out. Attribute values and element text pass
 * checkText() before they are queued or written. finish() ends and flushes the document, and
 * text() hands back what the memory buffer holds.
 */
#include "dbprovider/XmlDataWriter.h"

#include "XmlText.h"
#include "winutil/vexception.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

namespace korvel_util {

namespace {

// libxml2 reads up to the first NUL, so an embedded one would cut the text short; checkText()
// refuses it in values and element text. The pointer is valid only while s lives unchanged.
const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A document that could not be read back is worse than none: such text is refused.
void checkText(const std::string& text, const char* what, const std::string& name) {
  if (!isXmlText(text)) {
    throw winutil::vexception(
        std::string(what) + " " + name +
            " holds bytes an XML document cannot carry (control characters or invalid UTF-8)",
        WINUTIL_LOCATION("", "XmlDataWriter"));
  }
}

}  // namespace

XmlDataWriter::XmlDataWriter() {
  initXmlLibrary();
  buffer_ = xmlBufferCreate();
  if (buffer_ != nullptr) writer_ = xmlNewTextWriterMemory(buffer_, 0);
  if (writer_ == nullptr) {
    // A constructor that throws gets no destructor call, so the buffer is freed here.
    if (buffer_ != nullptr) xmlBufferFree(buffer_);
    throw winutil::vexception("Unable to create an XML writer",
                              WINUTIL_LOCATION("", "XmlDataWriter::XmlDataWriter"));
  }
  check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr), "start the document");
}

XmlDataWriter::XmlDataWriter(const std::string& path) {
  initXmlLibrary();
  writer_ = xmlNewTextWriterFilename(path.c_str(), 0);
  if (writer_ == nullptr) {
    throw winutil::vexception("Unable to create the XML file " + path,
                              WINUTIL_LOCATION("", "XmlDataWriter::XmlDataWriter"));
  }
  check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr), "start the document");
}

XmlDataWriter::~XmlDataWriter() {
  // The writer goes first, because closing it can still push pending output into buffer_.
  if (writer_ != nullptr) xmlFreeTextWriter(writer_);
  if (buffer_ != nullptr) xmlBufferFree(buffer_);
}

void XmlDataWriter::check(int rc, const char* operation) {
  // libxml2's writer calls return a negative number on failure and otherwise a byte count, which
  // may be 0.
  if (rc < 0) {
    throw winutil::vexception(std::string("Unable to ") + operation + " of the XML document",
                              WINUTIL_LOCATION("", "XmlDataWriter"));
  }
}

void XmlDataWriter::addAttribute(const std::string& name, const std::string& value) {
  checkText(value, "The value of attribute", name);
  attributes_.emplace_back(name, value);
}

void XmlDataWriter::startElement(const std::string& name) {
  if (finished_) throw winutil::vexception("The XML document is finished");
  std::vector<std::pair<std::string, std::string>> attributes;
  // The queue is emptied before anything is written, so a failed write cannot carry these
  // attributes over to the next element.
  attributes.swap(attributes_);
  check(xmlTextWriterStartElement(writer_, x(name)), "start an element");
  for (const auto& a : attributes) {
    check(xmlTextWriterWriteAttribute(writer_, x(a.first), x(a.second)), "write an attribute");
  }
}

void XmlDataWriter::characters(const std::string& text) {
  checkText(text, "The text of", "an element");
  check(xmlTextWriterWriteString(writer_, x(text)), "write text");
}

void XmlDataWriter::endElement(const std::string& /*name*/) {
  // Full end tags: an empty field stays <field ...></field>, as text of length 0.
  check(xmlTextWriterFullEndElement(writer_), "end an element");
}

void XmlDataWriter::finish() {
  if (finished_) return;
  // Set before the library calls, so a second finish() returns at once even if the first one
  // raised.
  finished_ = true;
  // Ending the document also closes elements that are still open.
  check(xmlTextWriterEndDocument(writer_), "end");
  check(xmlTextWriterFlush(writer_), "flush");
}

std::string XmlDataWriter::text() {
  // A writer made for a file has no buffer, hence the empty string.
  if (buffer_ == nullptr) return std::string();
  // Pending output reaches buffer_ only with a flush; called before finish(), this returns the
  // document so far.
  xmlTextWriterFlush(writer_);
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                     static_cast<std::size_t>(xmlBufferLength(buffer_)));
}

}  // namespace korvel_util
