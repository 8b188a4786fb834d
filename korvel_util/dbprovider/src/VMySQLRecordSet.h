// The rows of one MySQL query, held whole in memory (the client library's stored result).
#pragma once

#include "MariaDbClient.h"
#include "dbprovider/IDatabaseProvider.h"

#include <cstdint>
#include <map>
#include <string>

namespace korvel_util {

class VMySQLRecordSet final : public IDatabaseRecordSet {
 public:
  // Adopts the stored result; it needs nothing of the connection afterwards.
  VMySQLRecordSet(const MariaDbClient& client, MYSQL_RES* result);

  bool next() override;
  bool first() override;
  bool last() override;
  int columnCount() override;
  int columnIndex(const std::string& name) override;
  std::string columnName(int index) override;
  bool isNull(int index, bool emptyIsNull) override;
  bool isEmpty(int index, bool nullResult) override;
  bool getValue(int index, std::string& out, bool emptyIsNull) override;
  std::int64_t rowCount() override;
  void addRef() override;
  void release() override;

 private:
  ~VMySQLRecordSet();
  // Checks that a current row holds column `index`; raises otherwise.
  void checkCell(int index, const char* operation) const;

  const MariaDbClient& client_;
  MYSQL_RES* result_;
  std::map<std::string, int> columns_;
  unsigned int columnCount_;
  MYSQL_ROW row_ = nullptr;
  unsigned long* lengths_ = nullptr;
  std::int32_t references_ = 0;
};

}  // namespace korvel_util
