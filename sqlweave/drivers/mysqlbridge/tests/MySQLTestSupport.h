// Opening the MySQL driver as sqlweave does ("DriverLibrary") on the harness's MariaDB server,
// and a capture of the library's log for counting what reached the server.
#pragma once

#include "RdbmsLogCapture.h"
#include "korvel/testing/ScratchDatabase.h"
#include "korvel/testing/TestDb.h"
#include "platform/Logger.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASSession.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/Config.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mysqltest {

// The plug-in's file name, found beside sqlweave like any bare "DriverLibrary".
inline const char* const kDriverLibrary = "mysqlbridge.so";

// The harness's server, reached through the driver entry the connection string builder picks
// by default ("MySQL").
inline rdbms::Config::Data configData(const std::string& database) {
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  return rdbms::Config::Data{{"DriverLibrary", kDriverLibrary},
                             {"Host", db.host()},
                             {"Port", std::to_string(db.port())},
                             {"Database", database},
                             {"UserName", db.user()},
                             {"Password", db.password()}};
}

// As the registry opens its connections: statements kept prepared per connection, generated
// keys read back with RETURNING.
inline rdbms::Config::Data keepingConfigData(const std::string& database) {
  rdbms::Config::Data data = configData(database);
  data["KeepPreparedStatements"] = "ON";
  data["InsertReturning"] = "ON";
  return data;
}

inline rdbms::ASDatabase open(const std::string& database) {
  return rdbms::ASDatabase(rdbms::Config(configData(database)), nullptr);
}

using rdbmstest::LogCapture;

// The first column of every row of `sql`, as text ("NULL" for NULL).
inline std::vector<std::string> column(rdbms::ASSession& session, const std::string& sql) {
  rdbms::ASCursor c = session.toPlain().cursor(sql, {});
  std::vector<std::string> values;
  while (c.Fetch() == 1 && values.size() < 1000) {
    const rdbms::base_buffer v = c[0];
    if (v.IsNull()) {
      values.push_back("NULL");
    } else if (v.getRDBMSType() == rdbms::DBT_VARCHAR) {
      values.push_back(rdbms::DBVStr(v).value());
    } else if (v.getRDBMSType() == rdbms::DBT_INTEGER) {
      values.push_back(std::to_string(rdbms::Buffer_t<int, int>(v).value()));
    } else if (v.getRDBMSType() == rdbms::DBT_BIGINT) {
      values.push_back(std::to_string(rdbms::Buffer_t<long long, long long>(v).value()));
    } else {
      ADD_FAILURE() << "unexpected column type " << v.getRDBMSType() << " in " << sql;
    }
  }
  return values;
}

// The error `action` raises; a failure of the test when it raises none.
inline rdbms::Error errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rdbms::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no rdbms::Error raised";
  return rdbms::Error(0, "");
}

}  // namespace mysqltest
