/*
 * Builds one INSERT per row element from parser events. The start of a field adds its column name
 * and the separators, text events extend its value, and its end adds the quoted value; the end of
 * the row sends the statement. Platform attributes are remembered per level, so an element that
 * does not apply is passed over without changing the statement being built.
 */
#include "MySQLDataImporter.h"

#include "MySQLSchemaImporter.h"
#include "dbprovider/MySQLDatabaseProvider.h"
#include "dbprovider/SqlText.h"
#include "winutil/Logging.h"
#include "winutil/Text.h"
#include "winutil/ThreadCancelation.h"

namespace korvel_util {

namespace {

// Puts the failed INSERT into the log entry, so the lost row can be found.
winutil::vexception::location failedRow(const std::string& statement) {
  return winutil::vexception::location(
      winutil::formatString("Unable to import data row: %s", statement.c_str()),
      "MySQLDataImporter::endElement", __LINE__);
}

}  // namespace

bool MySQLDataImporter::rowApplies() const {
  return platformApplies(tablePlatform_) && platformApplies(rowPlatform_);
}

bool MySQLDataImporter::fieldApplies() const {
  return rowApplies() && platformApplies(fieldPlatform_);
}

void MySQLDataImporter::startElement(const std::string&, const std::string& localName,
                                     const std::string&, const Attributes& attributes) {
  if (localName == "table") {
    tableName_ = attributes.value("name");
    tablePlatform_ = attributes.value("platform");
    // Old rows go as soon as the table element opens, before any of its rows is inserted. This
    // runs outside the row handler's try block, so a failing delete ends the import.
    if (platformApplies(tablePlatform_) && provider_ != nullptr) {
      provider_->execute("delete from " + backquoted(tableName_));
    }
  } else if (localName == "row") {
    rowPlatform_ = attributes.value("platform");
    columns_.clear();
    values_.clear();
  } else if (localName == "field") {
    fieldPlatform_ = attributes.value("platform");
    if (fieldApplies()) {
      fieldName_ = attributes.value("name");
      // Text content is appended to the attribute: value="ab" followed by the text cd gives abcd.
      fieldValue_ = attributes.value("value");
      isNull_ = attributes.value("isnull") == "true";
      // Each list decides on its own comma. That keeps them in step because even an empty value
      // adds two quotes, so values_ is not empty once a field has been sent through a provider.
      if (!columns_.empty()) columns_ += ",";
      if (!values_.empty()) values_ += ",";
      columns_ += backquoted(fieldName_);
    }
  }
}

void MySQLDataImporter::characters(const char* text, std::size_t length) {
  // An empty name means no applicable field is open, which drops the white space between elements.
  if (fieldName_.empty() || !fieldApplies()) return;
  // Checked before appending, and in the pre-read too; a value of exactly the limit passes.
  if (fieldValue_.size() + length > kMaxFieldBytes) {
    throw winutil::vexception("The value of field " + fieldName_ + " of table " + tableName_ +
                              " is longer than " + std::to_string(kMaxFieldBytes) + " bytes");
  }
  fieldValue_.append(text, length);
}

void MySQLDataImporter::endElement(const std::string&, const std::string& localName,
                                   const std::string&) {
  if (localName == "field") {
    if (fieldApplies() && provider_ != nullptr) {
      // isnull="true" wins over any value or text.
      values_ += isNull_ ? std::string("NULL") : "'" + provider_->escape(fieldValue_) + "'";
    }
    // Done for skipped fields as well, so text after the end tag finds no open field.
    fieldName_.clear();
    fieldValue_.clear();
  } else if (localName == "row" && rowApplies() && provider_ != nullptr) {
    // Two fields a and b, the second null, give INSERT INTO `t`(`a`,`b`) VALUES ('1',NULL).
    const std::string statement =
        "INSERT INTO " + backquoted(tableName_) + "(" + columns_ + ") VALUES (" + values_ + ")";
    try {
      winutil::ThreadCancelation::CancelationPoint point(1);
      provider_->execute(statement);
    } catch (winutil::vexception& e) {
      // A vexception keeps its own locations and gains this one; others are wrapped in a new
      // vexception for the log.
      e.addLocation(failedRow(statement));
      winutil::LogManager::getInstance().log(winutil::LogLevel::Error, e);
    } catch (const std::exception& e) {
      winutil::LogManager::getInstance().log(winutil::LogLevel::Error,
                                             winutil::vexception(e.what(), failedRow(statement)));
    } catch (...) {
      winutil::LogManager::getInstance().log(
          winutil::LogLevel::Error, winutil::vexception("Unexpected error", failedRow(statement)));
    }
  }
}

}  // namespace korvel_util
