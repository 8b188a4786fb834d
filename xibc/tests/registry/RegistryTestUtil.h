// Small helpers of the registry tests: the registry's own session for a scratch registry, and
// SQL text run through it.
#pragma once

#include "ScratchRegistry.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASSession.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace xibtest {

// The library's "XIBC" log lines while the object lives.
class LogCapture : public Xib::Util::LogWriter {
 public:
  LogCapture() { Xib::Util::setLogWriter(this); }
  ~LogCapture() override { Xib::Util::setLogWriter(nullptr); }
  void write(const std::string& first, Xib::Util::LogLevel, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (first == "XIBC") lines_.push_back(text);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The message of the library's exception that `action` raises, or "no exception".
inline std::string xibMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Xib::Util::Exception& e) {
    return e.what();
  }
  return "no exception";
}

// The first row of a SELECT run on a registry session, each column as text.
inline std::vector<std::string> firstRow(rdbms::ASSession session, const std::string& sql) {
  rdbms::ASCursor cursor = session.toPlain().cursor(sql, {});
  std::vector<std::string> row;
  if (cursor.Fetch() == 0) return row;
  for (unsigned i = 0;; ++i) {
    try {
      std::ostringstream stream;
      stream << cursor[i];
      // Texts are written quoted.
      std::string text = stream.str();
      if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        text = text.substr(1, text.size() - 2);
      }
      row.push_back(text);
    } catch (const std::exception&) {
      break;
    }
  }
  return row;
}

// The value column of a status variable of the session itself.
inline long long sessionStatus(rdbms::ASSession session, const std::string& variable) {
  const auto row = firstRow(session, "SHOW SESSION STATUS LIKE '" + variable + "'");
  return row.size() < 2 ? -1 : std::stoll(row[1]);
}

inline long long connectionId(rdbms::ASSession session) {
  return std::stoll(firstRow(session, "SELECT CONNECTION_ID()").at(0));
}

// A registry object row, written through the registry's session of the calling thread.
inline void insertObject(const Xib::Controller::Registry::StorageDescriptor& descriptor,
                         const std::string& uid) {
  Xib::Controller::getRdbmsSession(descriptor)
      .asSession()
      .Execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + uid +
               "', 'xib.resource')");
}

inline long long countObjects(ScratchRegistry& registry, const std::string& uid) {
  return registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + uid + "'");
}

// A file of the test's own under the test's temporary directory, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& text, const std::string& suffix = ".xml") {
    static int counter = 0;
    path_ = ::testing::TempDir() + "xib_registry_" + std::to_string(getpid()) + "_" +
            std::to_string(++counter) + suffix;
    std::ofstream(path_, std::ios::binary) << text;
  }
  // With the key file that xib-registry-setup makes beside a configuration file.
  ~TempFile() {
    std::remove(path_.c_str());
    std::remove((path_ + ".key").c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A registry configuration on the scratch registry, set up as a panel sets one up: through its
// connection and account setters.
inline Xib::Controller::RegistryConfiguration configurationFor(const ScratchRegistry& registry) {
  return ScratchRegistry::configurationFor(registry.name());
}

}  // namespace xibtest
