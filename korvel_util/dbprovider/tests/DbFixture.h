// What the provider tests share: a private registry, a provider connected to a database of the
// test's own on the harness's server, and the log lines the process writes.
#pragma once

#include "dbprovider/MySQLDatabaseProvider.h"
#include "korvel/testing/PanelEnvironment.h"
#include "korvel/testing/ScratchDatabase.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel_util::test {

// Every log line of the process since the last clear().
std::vector<std::string> logLines();
void clearLog();

// The vexception a body raises (a test failure when it raises none).
winutil::vexception failure(const std::function<void()>& body);

// A registry of the test's own, a scratch database and a MySQL provider connected to it as the
// test user.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<MySQLDatabaseProvider> connectNew(const std::string& database);
  // The first column of the first row, NULL as "<null>".
  std::string scalar(const std::string& sql);

  std::unique_ptr<korvel::testing::PanelEnvironment> registry_;
  std::unique_ptr<korvel::testing::ScratchDatabase> db_;
  std::unique_ptr<MySQLDatabaseProvider> provider_;
};

}  // namespace korvel_util::test
