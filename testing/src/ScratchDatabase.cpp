#include "korvel/testing/ScratchDatabase.h"

#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/TestDb.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <stdexcept>

namespace korvel::testing {

namespace {

std::string makeName(const std::string& prefix) {
  bool plain = !prefix.empty() && prefix.size() <= 32;
  for (char c : prefix) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!plain) throw std::invalid_argument("ScratchDatabase: bad prefix \"" + prefix + "\"");
  static std::atomic<unsigned> counter{0};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

ScratchDatabase::ScratchDatabase(const std::string& prefix) : name_(makeName(prefix)) {
  OdbcConnection session(TestDb::get().connectionString(""));
  // A database left by a crashed run with the same pid would make CREATE fail.
  session.execute("DROP DATABASE IF EXISTS `" + name_ + "`");
  session.execute("CREATE DATABASE `" + name_ +
                  "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
}

ScratchDatabase::~ScratchDatabase() {
  try {
    OdbcConnection(TestDb::get().connectionString(""))
        .execute("DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (...) {
    // The fixture removes the whole server at the end of the run.
  }
}

std::string ScratchDatabase::connectionString() const {
  return TestDb::get().connectionString(name_);
}

void ScratchDatabase::execute(const std::string& statement) const {
  OdbcConnection(connectionString()).execute(statement);
}

}  // namespace korvel::testing
