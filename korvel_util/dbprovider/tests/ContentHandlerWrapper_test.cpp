// The SAX bridge on its own: what reaches the handlers, and hostile or broken documents.
#include "dbprovider/ContentHandlerWrapper.h"

#include "winutil/vexception.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korvel_util {
namespace {

namespace fs = std::filesystem;

// Records what the reader reports, and throws where it is told to.
class Recorder : public ContentHandlerWrapper {
 public:
  // Elements are logged as <local|qualified|uri a=.. b=..> and text as [..], one pair of brackets
  // for each characters() call, so a test can see order as well as the way text is split.
  std::string log;
  std::string throwAt;  // an element's local name
  bool throwStandard = false;

 protected:
  void startElement(const std::string& uri, const std::string& localName,
                    const std::string& qualifiedName, const Attributes& attributes) override {
    // Throwing comes before the log entry, so the failing element itself leaves no trace in the
    // log.
    if (localName == throwAt) {
      if (throwStandard) throw std::runtime_error("standard failure");
      throw winutil::vexception("handler failure");
    }
    log += "<" + localName + "|" + qualifiedName + "|" + uri + " a=" + attributes.value("a") +
           " b=" + attributes.value("b") + ">";
  }
  void endElement(const std::string&, const std::string& localName, const std::string&) override {
    log += "</" + localName + ">";
  }
  void characters(const char* text, std::size_t length) override {
    log += "[" + std::string(text, length) + "]";
  }
};

class SaxReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and random number keep test processes that run at the same time out of each
    // other's directories.
    dir_ = fs::temp_directory_path() / ("dbprovider-sax-" + std::to_string(getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code keeps a failed clean-up from throwing out of TearDown().
    fs::remove_all(dir_, ec);
  }
  std::string file(const std::string& content) {
    const fs::path p = dir_ / ("doc" + std::to_string(++count_) + ".xml");
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // The message parseURL raises, or "" when it succeeds.
  std::string parseFailure(Recorder& r, const std::string& source) {
    // Only vexception is turned into text; an exception of another type escapes and fails the
    // test.
    try {
      r.parseURL(source);
    } catch (const winutil::vexception& e) {
      return e.message();
    }
    return "";
  }

  fs::path dir_;
  int count_ = 0;
};

TEST_F(SaxReader, ElementsAttributesAndText) {
  Recorder r;
  r.parseURL(
      file("<?xml version=\"1.0\"?>\n"
           "<r xmlns:x=\"urn:x\"><x:table a=\"1\" x:b=\"ns\" b=\"2\">t&amp;&lt;<![CDATA[<c>]]>"
           "</x:table><e/></r>"));
  // The lookup of "b" must find the plain attribute, 2, and not x:b, which has a namespace. Text
  // arrives in pieces: the run before the entities, each entity's character, then the CDATA
  // section, whose <c> is text and starts no element. Absent attributes read as empty.
  EXPECT_EQ(r.log,
            "<r|r| a= b=><table|x:table|urn:x a=1 b=2>[t][&][<][<c>]</table><e|e| a= b=></e></r>");
}

TEST_F(SaxReader, FileUrlIsLocalOtherSchemesAreRefused) {
  Recorder r;
  // The path is absolute, so the URL has an empty host part and three slashes.
  r.parseURL("file://" + file("<r a=\"u\"/>"));
  EXPECT_EQ(r.log, "<r|r| a=u b=></r>");
  for (const char* url : {"http://127.0.0.1:1/x.xml", "ftp://host/x.xml"}) {
    Recorder other;
    EXPECT_NE(parseFailure(other, url).find("Only local files can be imported"), std::string::npos)
        << url;
  }
}

TEST_F(SaxReader, HostileAndBrokenDocumentsAreRefused) {
  struct Case {
    const char* name;
    std::string content;
    const char* expected;
  };
  std::string deep;
  // The 300 levels exceed the limit of 256, and the tags are balanced, so depth is the only thing
  // wrong with this document.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  const Case cases[] = {
      {"entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>",
       "A document type declaration is not allowed"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
       "A document type declaration is not allowed"},
      {"external DTD", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r/>",
       "A document type declaration is not allowed"},
      {"malformed", "<r><a></r>", "Unable to parse"},
      {"truncated", "<r><a>", "Unable to parse"},
      {"empty", "", "Unable to parse"},
      {"too deep", deep, "deeper than 256 levels"},
  };
  for (const Case& c : cases) {
    Recorder r;
    const std::string message = parseFailure(r, file(c.content));
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    // Ten letters in a row could come only from the expanded entity, and "root:" only from the
    // file the external entity names. Neither may reach a handler, even if elements were reported
    // before the refusal.
    EXPECT_EQ(r.log.find("aaaaaaaaaa"), std::string::npos) << c.name;
    EXPECT_EQ(r.log.find("root:"), std::string::npos) << c.name;
  }
}

TEST_F(SaxReader, OnlyRegularFilesAreRead) {
  Recorder r;
  EXPECT_NE(parseFailure(r, (dir_ / "missing.xml").string()).find("Unable to open"),
            std::string::npos);
  EXPECT_NE(parseFailure(r, dir_.string()).find("not a regular file"), std::string::npos);
  // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(parseFailure(r, fifo.string()).find("not a regular file"), std::string::npos);
}

TEST_F(SaxReader, AHandlerFailureStopsTheParseWithItsLocation) {
  // Both kinds of exception must come out of parseURL() as a vexception that keeps the original
  // text.
  for (bool standard : {false, true}) {
    Recorder r;
    r.throwAt = "b";
    r.throwStandard = standard;
    const std::string message = parseFailure(r, file("<r><a/><b/><c/><d>text</d></r>"));
    // rfind() with position 0 can match only at the start, so this demands that the message begin
    // with the handler's text.
    EXPECT_EQ(message.rfind(standard ? "standard failure" : "handler failure", 0), 0u) << message;
    // The message must name both the callback where the exception was caught and, below,
    // parseURL(), which raised it again.
    EXPECT_NE(message.find("startElement(ContentHandlerWrapper::raw_startElement line"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("(ContentHandlerWrapper::parseURL line"), std::string::npos) << message;
    // <r> and <a> were reported before <b> threw; <c>, <d>, the text and even the end of <r> must
    // not follow.
    EXPECT_EQ(r.log, "<r|r| a= b=><a|a| a= b=></a>") << "nothing after the failure";
  }
}

}  // namespace
}  // namespace korvel_util
