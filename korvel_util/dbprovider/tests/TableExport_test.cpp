// The table export through the writer and into a document, against the harness's server.
#include "DbFixture.h"
#include "dbprovider/XmlDataWriter.h"
#include "korvel/testing/TestDb.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

namespace korvel_util::test {
namespace {

using TableExport = DbTest;

// xmlDocDumpMemory allocates the buffer, so the bytes are copied into the string by length before
// xmlFree returns them. The result is the whole document, XML declaration and closing newline
// included, which is why the expected texts below carry both.
std::string serialize(xmlDocPtr doc) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &text, &size);
  std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  xmlFree(text);
  return out;
}

// A document holding only its root element.
std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> newDocument() {
  // xmlFreeDoc as deleter frees the whole tree, so the root and whatever an export or a test links
  // under it need no cleanup of their own.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
  xmlDocSetRootElement(doc.get(), xmlNewDocNode(doc.get(), nullptr, BAD_CAST "data", nullptr));
  return doc;
}

// Covers the three shapes a table can take in the output: NULL gets isnull="true" while an empty
// string gets a bare field, a table without rows still leaves an empty table element, and
// ms_jet_counter leaves nothing at all.
TEST_F(TableExport, WriterCarriesValuesAsTextAndMarksNulls) {
  provider_->execute("create table t (a varchar(8), b varchar(8), c varchar(8))");
  provider_->execute("insert into t values ('x<&\"', NULL, '')");
  provider_->execute("create table e (a int)");
  provider_->execute("create table ms_jet_counter (id int, val int)");
  XmlDataWriter writer;
  writer.startElement("data");
  for (const char* table : {"t", "e", "ms_jet_counter"}) provider_->exportTableData(writer, table);
  writer.endElement("data");
  writer.finish();
  EXPECT_EQ(writer.text(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<data><table name=\"t\"><row><field name=\"a\">x&lt;&amp;&quot;</field>"
            "<field name=\"b\" isnull=\"true\"></field><field name=\"c\"></field></row></table>"
            "<table name=\"e\"></table></data>\n");
}

// The skip compares names with case: the upper-case spelling is an ordinary table, and its row
// with id 7 must appear.
TEST_F(TableExport, CounterTableIsSkippedOnlyByItsExactName) {
  provider_->execute("create table MS_JET_COUNTER (id int)");
  provider_->execute("insert into MS_JET_COUNTER values (7)");
  XmlDataWriter writer;
  provider_->exportTableData(writer, "MS_JET_COUNTER");
  writer.finish();
  EXPECT_NE(writer.text().find("<table name=\"MS_JET_COUNTER\"><row><field name=\"id\">7</field>"),
            std::string::npos)
      << writer.text();
}

// exportData finds the tables itself, while the caller opens and closes the enclosing data
// element. In SQL the name is written with a doubled backquote, but the name attribute must hold
// the real name, we`ird.
TEST_F(TableExport, ExportDataWritesEveryTableAndAQuotedName) {
  provider_->execute("create table `we``ird` (v int)");
  provider_->execute("insert into `we``ird` values (1)");
  provider_->execute("create table ms_jet_counter (id int, val int)");
  XmlDataWriter writer;
  writer.startElement("data");
  provider_->exportData(writer);
  writer.endElement("data");
  writer.finish();
  EXPECT_NE(writer.text().find("<table name=\"we`ird\"><row><field name=\"v\">1</field></row>"),
            std::string::npos)
      << writer.text();
  EXPECT_EQ(writer.text().find("ms_jet_counter"), std::string::npos);
}

TEST_F(TableExport, ValuesAnXmlDocumentCannotCarryAreRefused) {
  provider_->execute("create table b (v varbinary(8))");
  // The three bytes are 'a', NUL and 'b'. XML 1.0 has no way to write a NUL character, not even as
  // a character reference, so both export forms must throw.
  provider_->execute("insert into b values (x'610062')");
  XmlDataWriter writer;
  EXPECT_THROW(provider_->exportTableData(writer, "b"), winutil::vexception);
  auto doc = newDocument();
  EXPECT_THROW(provider_->exportTableDataToDocument(doc.get(), "b"), winutil::vexception);
  // The failed export must leave the document as newDocument made it, with no table element or
  // partial row under the root.
  EXPECT_EQ(serialize(doc.get()), "<?xml version=\"1.0\"?>\n<data/>\n") << "nothing half-added";
}

TEST_F(TableExport, DocumentFormAddsToTheFirstTableOfThatNameAndMovesIt) {
  provider_->execute("create table t (a varchar(8), b int)");
  provider_->execute("insert into t values ('v&<', NULL)");
  auto doc = newDocument();
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  // The existing element is upper-case TABLE, so the export has to match the element name without
  // regard to case, together with name="t". The element "other" added after it makes the move
  // visible: TABLE starts first and must end last.
  xmlNodePtr existing = xmlNewChild(root, nullptr, BAD_CAST "TABLE", nullptr);
  xmlSetProp(existing, BAD_CAST "name", BAD_CAST "t");
  xmlNewChild(root, nullptr, BAD_CAST "other", nullptr);
  provider_->exportTableDataToDocument(doc.get(), "t");
  // This test does not create ms_jet_counter, yet the call returns normally and adds nothing to
  // the document.
  provider_->exportTableDataToDocument(doc.get(), "ms_jet_counter");
  EXPECT_EQ(serialize(doc.get()),
            "<?xml version=\"1.0\"?>\n<data><other/><TABLE name=\"t\"><row><field name=\"a\" "
            "value=\"v&amp;&lt;\"/><field name=\"b\" isnull=\"true\"/></row></TABLE></data>\n");
  // The second export appends and does not replace: t holds one row, and its element ends up with
  // two. The table empty_one has no element yet, so it gets a new lower-case one, and TABLE moves
  // to the end again behind it.
  provider_->execute("create table empty_one (a int)");
  provider_->exportDataToDocument(doc.get());
  EXPECT_EQ(serialize(doc.get()),
            "<?xml version=\"1.0\"?>\n<data><other/><table name=\"empty_one\"/><TABLE name=\"t\">"
            "<row><field name=\"a\" value=\"v&amp;&lt;\"/><field name=\"b\" isnull=\"true\"/>"
            "</row><row><field name=\"a\" value=\"v&amp;&lt;\"/><field name=\"b\" "
            "isnull=\"true\"/></row></TABLE></data>\n");
  // A document without a root element gives the export nowhere to put a table, so it must throw.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> rootless(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
  EXPECT_THROW(provider_->exportTableDataToDocument(rootless.get(), "t"), winutil::vexception);
}

TEST_F(TableExport, AFileWrittenByTheExportImportsBackTheSameRows) {
  provider_->execute(
      "CREATE TABLE ms_jet_counter(id int(10) unsigned auto_increment PRIMARY KEY, val int(10))");
  provider_->execute("create table r (id int primary key, s varchar(32), n varchar(8))");
  // The values pass through C++ and then SQL escapes: \\\" reaches the column as a plain double
  // quote and \\n as a line break. The four hex bytes are one UTF-8 character outside the basic
  // plane. The empty string and the single space must come back distinct from NULL and from each
  // other.
  provider_->execute(
      "insert into r values (1, 'it''s <a> & \\\"b\\\"', NULL), "
      "(2, '', 'x'), (3, 'two\\nlines \xf0\x9f\x98\x80', ' ')");
  // Names travel in attributes: they come back as they went.
  provider_->execute("create table `q<&>\"'` (`v<&>\"'` varchar(16))");
  // The second value is the literal text &amp;, which must be escaped again in the file. Written
  // as it stands, it would come back as a lone ampersand.
  provider_->execute("insert into `q<&>\"'` values ('<&>\\\"\\''), ('&amp;')");
  const auto rows = [&] {
    std::vector<std::string> out;
    RecordSetPtr set(provider_->query("select id, s, n from r order by id"));
    while (set->next()) {
      // The "<null>" default with emptyIsNull false keeps NULL apart from an empty string: row 2
      // reads "2||x", while row 1 ends in "|<null>".
      out.push_back(set.text(0) + "|" + set->value(1, "<null>", false) + "|" +
                    set->value(2, "<null>", false));
    }
    RecordSetPtr named(provider_->query("select `v<&>\"'` from `q<&>\"'` order by 1"));
    while (named->next()) out.push_back(named.text(0));
    return out;
  };
  const std::vector<std::string> before = rows();
  const std::string path = (registry_->dir() / "export.xml").string();
  {
    // The inner scope destroys the writer before ImportData opens the same path.
    XmlDataWriter writer(path);
    writer.startElement("data");
    provider_->exportData(writer);
    writer.endElement("data");
    writer.finish();
  }
  // Only the rows go and the tables stay, so equal contents afterwards can come only from the
  // import.
  provider_->execute("delete from r");
  provider_->execute("delete from `q<&>\"'`");
  const auto& t = korvel::testing::TestDb::get();
  provider_->ImportData(path, t.host(), db_->name(), t.user(), t.password(), t.port(), "");
  EXPECT_EQ(rows(), before);
  // Three rows of r and two of the oddly named table. Without this count, two empty lists would
  // also pass the comparison above.
  EXPECT_EQ(before.size(), 5u);
}

}  // namespace
}  // namespace korvel_util::test
