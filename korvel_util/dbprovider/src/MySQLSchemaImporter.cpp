/*
 * Builds each table's CREATE TABLE text while the document is parsed and runs it when the table
 * element closes. The table's start element resets the gathered text, column elements extend the
 * definition list, and index elements collect in a map by key name. Only at the end are the two
 * joined and sent, so indexes may stand before, after or between the columns.
 */
#include "MySQLSchemaImporter.h"

#include "dbprovider/MySQLDatabaseProvider.h"
#include "dbprovider/SqlText.h"

namespace korvel_util {

void MySQLSchemaImporter::startElement(const std::string&, const std::string& localName,
                                       const std::string&, const Attributes& attributes) {
  if (localName == "table") {
    // Kept in members because the end element, where the statement is sent, brings no attributes.
    tableName_ = attributes.value("name");
    tablePlatform_ = attributes.value("platform");
    definitions_.clear();
    indexes_.clear();
  } else if (localName == "column") {
    // Both the table and the column must apply to this platform.
    if (platformApplies(tablePlatform_) && platformApplies(attributes.value("platform"))) {
      addColumn(attributes);
    }
  } else if (localName == "index") {
    if (platformApplies(tablePlatform_) && platformApplies(attributes.value("platform"))) {
      addIndex(attributes);
    }
  }
}

// Names are quoted and defaults escaped; a column's type and extra are SQL of the document's
// author by design and go in as written.
void MySQLSchemaImporter::addColumn(const Attributes& attributes) {
  std::string definition =
      backquoted(attributes.value("name")) + " " + attributes.value("type") + " ";
  // Only an exact "YES" allows NULL; a missing attribute means NOT NULL.
  if (attributes.value("null") != "YES") definition += "NOT NULL ";
  const std::string defaultValue = attributes.value("default");
  if (!defaultValue.empty()) {
    definition += "default ";
    // Left unquoted, as the server would take a quoted CURRENT_TIMESTAMP for plain text.
    if (defaultValue == "CURRENT_TIMESTAMP") {
      definition += defaultValue;
    } else if (provider_ != nullptr) {
      definition += "'" + provider_->escape(defaultValue) + "'";
    }
    definition += " ";
  }
  definition += attributes.value("extra");
  if (!definitions_.empty()) definitions_ += ",";
  definitions_ += definition;
}

// One element names one column, so elements with the same key_name extend one clause: key k over a
// and b grows to "KEY `k`(`a` ASC, `b` ASC", and endElement adds the closing parenthesis.
void MySQLSchemaImporter::addIndex(const Attributes& attributes) {
  const std::string key = attributes.value("key_name");
  const std::string column = backquoted(attributes.value("column_name"));
  auto found = indexes_.find(key);
  std::string* clause;
  if (found != indexes_.end()) {
    clause = &found->second;
    *clause += ", " + column;
  } else {
    clause = &indexes_[key];
    if (key == "PRIMARY") {
      *clause = "PRIMARY KEY  (" + column;
    } else if (attributes.value("non_unique") == "0") {
      *clause = "UNIQUE KEY " + backquoted(key) + "(" + column;
    } else {
      *clause = "KEY " + backquoted(key) + "(" + column;
    }
  }
  *clause += attributes.value("Collation") == "A" ? " ASC" : " DESC";
}

void MySQLSchemaImporter::endElement(const std::string&, const std::string& localName,
                                     const std::string&) {
  if (localName != "table" || !platformApplies(tablePlatform_) || provider_ == nullptr) return;
  for (const auto& index : indexes_) {
    if (!definitions_.empty()) definitions_ += ",";
    definitions_ += index.second + ") ";
  }
  if (!recreated_) provider_->execute("DROP TABLE IF EXISTS " + backquoted(tableName_));
  // utf8mb4, as the connection: every character the panel sends fits.
  provider_->execute("CREATE TABLE " + backquoted(tableName_) + "(" + definitions_ +
                     ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
}

}  // namespace korvel_util
