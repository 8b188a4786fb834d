// The table export, written once against the provider interface, and the MySQL provider's
// export of every table.
#include "XmlText.h"
#include "dbprovider/IDatabaseProvider.h"
#include "dbprovider/MySQLDatabaseProvider.h"
#include "dbprovider/SqlText.h"
#include "dbprovider/XmlDataWriter.h"

#include <libxml/tree.h>

#include <vector>

namespace korvel_util {

namespace {

// Left out of both exports: the schema import creates this table anew and both imports reseed it.
constexpr const char* kCounterTable = "ms_jet_counter";

const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const xmlChar* x(const std::string& s) { return x(s.c_str()); }

// The document's first "table" child (any case) named exactly `table`, or null.
xmlNodePtr findTable(xmlNodePtr root, const std::string& table) {
  // The element's name is compared without regard to case, the table's name exactly. An element
  // without a name attribute counts as having an empty name.
  for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || xmlStrcasecmp(child->name, x("table")) != 0) continue;
    xmlChar* name = xmlGetNoNsProp(child, x("name"));
    const bool same = table == (name != nullptr ? reinterpret_cast<const char*>(name) : "");
    // xmlGetNoNsProp returns a copy that the caller must free, so the comparison is made first.
    xmlFree(name);
    if (same) return child;
  }
  return nullptr;
}

// The node is tied to the document but not linked into its tree, so the caller owns it until it is
// added to a parent.
xmlNodePtr newElement(xmlDocPtr document, const char* name) {
  xmlNodePtr node = xmlNewDocNode(document, nullptr, x(name), nullptr);
  if (node == nullptr) winutil::throwOutOfMemory();
  return node;
}

void setAttribute(xmlNodePtr node, const char* name, const std::string& value) {
  // Checked before the tree is touched, so a value that cannot be written fails the export here
  // and not when the document is saved or read back.
  if (!isXmlText(value)) {
    throw winutil::vexception(std::string("The value of attribute ") + name +
                                  " holds bytes an XML document cannot carry (control characters "
                                  "or invalid UTF-8)",
                              WINUTIL_LOCATION("", "IDatabaseProvider::exportTableDataToDocument"));
  }
  if (xmlSetProp(node, x(name), x(value)) == nullptr) winutil::throwOutOfMemory();
}

// Names of the tables of the current database, in the server's order.
std::vector<std::string> tableNames(IDatabaseProvider& provider) {
  // The names are gathered in full and the record set is let go before the caller queries the
  // first table.
  std::vector<std::string> names;
  RecordSetPtr rows(provider.query("show tables"));
  while (rows->next()) names.push_back(rows->value(0, "", false));
  return names;
}

}  // namespace

// Streams one table as table, row and field elements. Attributes are handed to the writer ahead of
// the start of the element they belong to, so their order against startElement matters.
void IDatabaseProvider::exportTableData(XmlDataWriter& writer, const std::string& table) {
  if (table == kCounterTable) return;
  writer.addAttribute("name", table);
  writer.startElement("table");
  RecordSetPtr rows(query("select * from " + backquoted(table)));
  while (rows->next()) {
    writer.startElement("row");
    for (int i = 0; i < rows->columnCount(); ++i) {
      writer.addAttribute("name", rows->columnName(i));
      const bool isNull = rows->isNull(i, false);
      // NULL is marked by an attribute and has no content, which keeps it apart from an empty
      // string, a field without the mark.
      if (isNull) writer.addAttribute("isnull", "true");
      writer.startElement("field");
      if (!isNull) writer.characters(rows->value(i, "", true));
      writer.endElement("field");
    }
    writer.endElement("row");
  }
  writer.endElement("table");
}

// Builds the same table, row and field structure as exportTableData, but in a libxml2 tree and
// with each value in an attribute. A table element already in the document is reused: its rows
// stay and the new ones are added behind them.
void IDatabaseProvider::exportTableDataToDocument(_xmlDoc* document, const std::string& table) {
  if (table == kCounterTable) return;
  xmlNodePtr root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
  if (root == nullptr) {
    throw winutil::vexception("The export document has no root element",
                              WINUTIL_LOCATION("", "IDatabaseProvider::exportTableDataToDocument"));
  }
  xmlNodePtr element = findTable(root, table);
  // A new element belongs to nothing until it is appended: freed if the export fails first.
  std::unique_ptr<xmlNode, void (*)(xmlNodePtr)> created(nullptr, xmlFreeNode);
  if (element == nullptr) {
    created.reset(newElement(document, "table"));
    element = created.get();
    setAttribute(element, "name", table);
  }
  RecordSetPtr rows(query("select * from " + backquoted(table)));
  while (rows->next()) {
    // The guard owns the row while its fields are filled. Fields are added to the row at once, so
    // an exception frees them along with it.
    std::unique_ptr<xmlNode, void (*)(xmlNodePtr)> row(newElement(document, "row"), xmlFreeNode);
    for (int i = 0; i < rows->columnCount(); ++i) {
      xmlNodePtr field = xmlAddChild(row.get(), newElement(document, "field"));
      setAttribute(field, "name", rows->columnName(i));
      if (rows->isNull(i, false)) {
        setAttribute(field, "isnull", "true");
      } else {
        setAttribute(field, "value", rows->value(i, "", true));
      }
    }
    // From here the table element owns the row, hence the release.
    xmlAddChild(element, row.release());
  }
  if (created) {
    xmlAddChild(root, created.release());
  } else {
    // A reused element is unlinked first, so that adding it moves it to the end of the root's
    // children, where a new one would go.
    xmlUnlinkNode(element);
    xmlAddChild(root, element);
  }
}

void MySQLDatabaseProvider::exportData(XmlDataWriter& writer) {
  // The counter table is in this list too; the export of the single table skips it.
  for (const std::string& table : tableNames(*this)) exportTableData(writer, table);
}

void MySQLDatabaseProvider::exportDataToDocument(_xmlDoc* document) {
  for (const std::string& table : tableNames(*this)) exportTableDataToDocument(document, table);
}

}  // namespace korvel_util
