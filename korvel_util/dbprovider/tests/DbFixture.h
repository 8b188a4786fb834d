// What the provider tests share: a private registry, a provider connected to a database of the
// test's own on the harness's server, and the log lines the process writes.
#pragma once

#include "dbprovider/MySQLDatabaseProvider.h"
#include "korvel/testing/ScratchDatabase.h"
#include "winutil/vexception.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// A registry of the test's own (KORVEL_REGISTRY_ROOT) for the life of the object.
class PrivateRegistry {
 public:
  PrivateRegistry();
  ~PrivateRegistry();
  const std::filesystem::path& root() const { return root_; }
  // A value under HKEY_LOCAL_MACHINE in the 32-bit view.
  void setString(const std::string& key, const std::string& name, const std::string& text);
  void setDword(const std::string& key, const std::string& name, std::uint32_t value);

 private:
  std::filesystem::path root_;
};

// A scratch database and a MySQL provider connected to it as the test user.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<MySQLDatabaseProvider> connectNew(const std::string& database);
  // The first column of the first row, NULL as "<null>".
  std::string scalar(const std::string& sql);

  std::unique_ptr<PrivateRegistry> registry_;
  std::unique_ptr<korvel::testing::ScratchDatabase> db_;
  std::unique_ptr<MySQLDatabaseProvider> provider_;
};

}  // namespace korvel_util::test
