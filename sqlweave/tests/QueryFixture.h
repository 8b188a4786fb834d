// A small in-process database with two registered tables, and a printer helper, shared by
// the query model tests. No server: the metadata comes from column records.
#pragma once

#include "RecordingDriver.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASProject.h"
#include "rdbms/ASUnionProject.h"
#include "rdbms/driver/ASDatabaseImp.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitor.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitorFactory.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace sqlweave_test {

// Records the identity columns announced to it.
class RecordingDatabase : public recording::Database {
 public:
  explicit RecordingDatabase(const rdbms::Config& config)
      : recording::Database(config, nullptr, [](const std::string&) {}) {}
  bool registerIdentityColumn(const std::string& table, const std::string& column) override {
    identities.emplace_back(table, column);
    return false;
  }
  std::vector<std::pair<std::string, std::string>> identities;
};

inline const rdbms::VornColumnMeta kPkgColumns[] = {
    {"id", "Id", 0, rdbms::DBT_INTEGER, 0x11},
    {"name", "Name", 64, rdbms::DBT_VARCHAR, 0},
    {"version", "Version", 32, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};
inline const rdbms::VornColumnMeta kResColumns[] = {
    {"id", "Id", 0, rdbms::DBT_INTEGER, 0x01},
    {"pkg_id", "Package", 0, rdbms::DBT_INTEGER, 0},
    {"kind", "Kind", 16, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};

class QueryTest : public ::testing::Test {
 public:
  QueryTest() : body_(new RecordingDatabase(rdbms::Config())), db_(*body_) {
    db_.addMeta("pkg", kPkgColumns);
    db_.addMeta("res", kResColumns);
  }

  // A table instance under a fixed alias, so texts can be compared.
  rdbms::ASDomain table(const std::string& name, const std::string& alias) {
    rdbms::ASDomain d = db_.domain(name);
    d.Alias(alias);
    return d;
  }

  RecordingDatabase* body_;  // owned by db_
  rdbms::ASDatabase db_;
};

struct Printed {
  std::string text;
  std::list<rdbms::base_buffer> bindings;
};

inline Printed print(const rdbms::ASExpression& statement,
                     const rdbms::ODBCExpressionPrintingVisitor::SelectOrder& order = {}) {
  Printed result;
  std::ostringstream out;
  rdbms::ODBCExpressionPrintingVisitorFactory<rdbms::ODBCStandardPrintingVisitor> factory(order);
  rdbms::ODBCExpressionPrintingVisitor::GroupByList groupBy;
  auto printer = factory.createVisitor(out, result.bindings, groupBy);
  statement.visit(*printer);
  result.text = out.str();
  return result;
}

// The bodies of the bound buffers, in marker order, to compare with the expected buffers.
inline std::vector<const void*> bodies(const std::list<rdbms::base_buffer>& buffers) {
  std::vector<const void*> result;
  for (const rdbms::base_buffer& b : buffers) result.push_back(b.body());
  return result;
}

}  // namespace sqlweave_test
