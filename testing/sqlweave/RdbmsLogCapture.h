// The "RDBMS" logger's lines at debug level, captured while the object lives.
#pragma once

#include "platform/Logger.h"
#include "rdbms/Errors.h"

#include <string>
#include <vector>

namespace rdbmstest {

// Takes over the one shared logger, so the capture changes what every user of that logger sees
// until the destructor puts things back.
class LogCapture {
 public:
  LogCapture() {
    rdbms::logger.backend(backend_);
    // The old level has to be read before Debug is set, or the destructor would restore Debug.
    saved_ = rdbms::logger.level();
    rdbms::logger.setLevel(Platform::Logger::Debug);
  }
  ~LogCapture() {
    rdbms::logger.setLevel(saved_);
    rdbms::logger.resetBackend();
  }
  // A copy would restore the level and reset the backend a second time when it went.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines that start with `prefix` and contain `text`.
  std::vector<std::string> lines(const std::string& prefix, const std::string& text = "") const {
    std::vector<std::string> found;
    for (const std::string& line : backend_.lines) {
      // With the default empty text the search succeeds on each line, so only the prefix decides.
      if (line.compare(0, prefix.size(), prefix) == 0 && line.find(text) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }
  std::vector<std::string> withPrefix(const std::string& prefix) const { return lines(prefix); }
  bool mentions(const std::string& text) const {
    for (const std::string& line : backend_.lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void clear() { backend_.lines.clear(); }

 private:
  class Backend : public Platform::Logger::Backend {
   public:
    // Keeps the message alone; the other two arguments are dropped.
    void write(const std::string&, int, const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  };

  Backend backend_;
  int saved_ = 0;
};

}  // namespace rdbmstest
