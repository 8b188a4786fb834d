// Turns a schema document (table, column and index elements) into CREATE TABLE statements.
#pragma once

#include "dbprovider/ContentHandlerWrapper.h"

#include <map>
#include <string>

namespace korvel_util {

class MySQLDatabaseProvider;

class MySQLSchemaImporter : public ContentHandlerWrapper {
 public:
  // `recreated`: the database was just created empty, so no table is dropped first. Without a
  // provider it is the pre-read: every check of the real pass, nothing sent.
  MySQLSchemaImporter(MySQLDatabaseProvider* provider, bool recreated)
      : recreated_(recreated), provider_(provider) {}

 protected:
  void startElement(const std::string& namespaceUri, const std::string& localName,
                    const std::string& qualifiedName, const Attributes& attributes) override;
  void endElement(const std::string& namespaceUri, const std::string& localName,
                  const std::string& qualifiedName) override;

 private:
  void addColumn(const Attributes& attributes);
  void addIndex(const Attributes& attributes);

  bool recreated_;
  std::string tableName_;
  std::string tablePlatform_;
  std::string definitions_;
  std::map<std::string, std::string> indexes_;
  MySQLDatabaseProvider* provider_;
};

// Whether an element's platform attribute means this system: empty or exactly "WIN".
inline bool platformApplies(const std::string& platform) {
  return platform.empty() || platform == "WIN";
}

}  // namespace korvel_util
