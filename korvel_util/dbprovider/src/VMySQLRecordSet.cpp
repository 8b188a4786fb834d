/*
 * Serves the rows of a stored MySQL result through a cursor. next() fetches a row together with
 * its array of cell lengths, and isNull(), isEmpty() and getValue() read that pair once
 * checkCell() has confirmed it. first() and last() only place the cursor and drop the current row,
 * so next() must follow before a cell is read. The constructor takes over the result; the
 * destructor, reached through release(), frees it.
 */
#include "VMySQLRecordSet.h"

#include "winutil/Text.h"

namespace korvel_util {

VMySQLRecordSet::VMySQLRecordSet(const MariaDbClient& client, MYSQL_RES* result)
    : client_(client), result_(result), columnCount_(client.num_fields(result)) {
  for (unsigned int i = 0; i < columnCount_; ++i) {
    const MYSQL_FIELD* field = client_.fetch_field_direct(result_, i);
    // Columns that share a name leave the later index in the map: with id, name, id the name "id"
    // finds 2. columnName() still names both.
    columns_[std::string(field->name, field->name_length)] = static_cast<int>(i);
  }
}

VMySQLRecordSet::~VMySQLRecordSet() { client_.free_result(result_); }

bool VMySQLRecordSet::next() {
  row_ = client_.fetch_row(result_);
  // Lengths belong to the row fetched last, so they are fetched after it and dropped at the end of
  // the data.
  lengths_ = row_ != nullptr ? client_.fetch_lengths(result_) : nullptr;
  return row_ != nullptr;
}

// The client library marks every stored result as at its end, so its end-of-data flag cannot
// tell an empty result from a full one: the row count does.
bool VMySQLRecordSet::first() {
  row_ = nullptr;
  lengths_ = nullptr;
  if (rowCount() == 0) return false;
  client_.data_seek(result_, 0);
  return true;
}

bool VMySQLRecordSet::last() {
  row_ = nullptr;
  lengths_ = nullptr;
  const std::int64_t rows = rowCount();
  // Without this test an empty result would turn rows - 1 into a huge unsigned offset.
  if (rows == 0) return false;
  // With 5 rows the cursor goes to offset 4: next() yields the fifth row, and the call after it
  // returns false.
  client_.data_seek(result_, static_cast<my_ulonglong>(rows - 1));
  return true;
}

int VMySQLRecordSet::columnCount() { return static_cast<int>(columnCount_); }

// The match is exact, case included. The -1 for an unknown name makes the cell readers raise if it
// is passed on to them.
int VMySQLRecordSet::columnIndex(const std::string& name) {
  const auto found = columns_.find(name);
  return found == columns_.end() ? -1 : found->second;
}

std::string VMySQLRecordSet::columnName(int index) {
  if (index < 0 || static_cast<unsigned int>(index) >= columnCount_) {
    throw winutil::vexception(winutil::formatString("Column index %d is out of range", index),
                              WINUTIL_LOCATION("", "VMySQLRecordSet::columnName"));
  }
  const MYSQL_FIELD* field = client_.fetch_field_direct(result_, static_cast<unsigned int>(index));
  return std::string(field->name, field->name_length);
}

void VMySQLRecordSet::checkCell(int index, const char* operation) const {
  // The row is tested before the index, so a read ahead of next() reports the missing row whatever
  // the index.
  if (row_ == nullptr) {
    throw winutil::vexception("No current row", WINUTIL_LOCATION("", operation));
  }
  if (index < 0 || static_cast<unsigned int>(index) >= columnCount_) {
    throw winutil::vexception(winutil::formatString("Column index %d is out of range", index),
                              WINUTIL_LOCATION("", operation));
  }
}

bool VMySQLRecordSet::isNull(int index, bool emptyIsNull) {
  checkCell(index, "VMySQLRecordSet::isNull");
  // SQL NULL is a null cell pointer; an empty string has a pointer and length 0. That difference
  // separates the two here and in the methods below.
  if (row_[index] == nullptr) return true;
  return emptyIsNull && lengths_[index] == 0;
}

bool VMySQLRecordSet::isEmpty(int index, bool nullResult) {
  checkCell(index, "VMySQLRecordSet::isEmpty");
  if (row_[index] == nullptr) return nullResult;
  return lengths_[index] == 0;
}

bool VMySQLRecordSet::getValue(int index, std::string& out, bool emptyIsNull) {
  checkCell(index, "VMySQLRecordSet::getValue");
  // On false, out keeps its former content.
  if (row_[index] == nullptr || (emptyIsNull && lengths_[index] == 0)) return false;
  // By length: a value may hold NUL bytes.
  out.assign(row_[index], lengths_[index]);
  return true;
}

std::int64_t VMySQLRecordSet::rowCount() {
  return static_cast<std::int64_t>(client_.num_rows(result_));
}

void VMySQLRecordSet::addRef() { ++references_; }

void VMySQLRecordSet::release() {
  // The count starts at 0, so the first holder must call addRef(): one addRef() and one release()
  // go 1, 0 and delete the object. It must live on the heap and not be touched afterwards.
  if (--references_ <= 0) delete this;
}

}  // namespace korvel_util
