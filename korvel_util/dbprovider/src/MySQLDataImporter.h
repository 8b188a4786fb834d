// Turns a data document (table, row and field elements) into DELETE and INSERT statements; a
// row the server refuses is logged and skipped. Without a provider it is the pre-read: every
// check of the real pass, nothing sent.
#pragma once

#include "dbprovider/ContentHandlerWrapper.h"

#include <string>

namespace korvel_util {

class MySQLDatabaseProvider;

class MySQLDataImporter : public ContentHandlerWrapper {
 public:
  // A field's value may not grow beyond this (its text arrives in pieces).
  static constexpr std::size_t kMaxFieldBytes = 64u << 20;

  explicit MySQLDataImporter(MySQLDatabaseProvider* provider) : provider_(provider) {}

 protected:
  void startElement(const std::string& namespaceUri, const std::string& localName,
                    const std::string& qualifiedName, const Attributes& attributes) override;
  void endElement(const std::string& namespaceUri, const std::string& localName,
                  const std::string& qualifiedName) override;
  void characters(const char* text, std::size_t length) override;

 private:
  bool rowApplies() const;
  bool fieldApplies() const;

  MySQLDatabaseProvider* provider_;
  std::string tableName_;
  std::string tablePlatform_;
  std::string rowPlatform_;
  std::string columns_;
  std::string values_;
  std::string fieldName_;
  std::string fieldValue_;
  std::string fieldPlatform_;
  bool isNull_ = false;
};

}  // namespace korvel_util
