// Named loggers with numeric levels and a replaceable backend.
//
// A Logger has a name, a level (10 debug, 20 info, 30 warning, 40 error, 50 fatal) and a
// backend. An entry is built with << and handed to the backend when it ends, but only when
// the logger logs the entry's level at the time the entry was started, and only when no
// exception is propagating at that moment. Entries of levels the logger does not log carry
// no stream: whatever is streamed into them is dropped without being formatted.
//
// Thread safety: level, backend and entries may be used from any thread. The backend is
// called on the thread that finishes the entry; backends serialise themselves if needed.
// The logger does not own its backend; the backend must outlive its installation.
#pragma once

#include "platform/runtime_export.h"

#include <atomic>
#include <memory>
#include <sstream>
#include <string>

namespace Platform {

class RUNTIME_EXPORT Logger {
 public:
  enum Level : int { Debug = 10, Info = 20, Warning = 30, Error = 40, Fatal = 50 };

  // Receives every finished entry. `first` is the name of the logger that wrote it.
  class RUNTIME_EXPORT Backend {
   public:
    virtual ~Backend();
    virtual void write(const std::string& first, int level, const std::string& text) = 0;
  };

  // One entry under construction; finishes (and is handed to the backend) when destroyed.
  class RUNTIME_EXPORT Entry {
   public:
    Entry(Logger& logger, int level);
    Entry(Entry&&) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Entry& operator=(Entry&&) = delete;
    ~Entry();

    // True when the entry has a stream, that is when its text will reach the backend.
    bool active() const { return stream_ != nullptr; }
    std::ostream* stream() { return stream_.get(); }

    template <typename T>
    Entry& operator<<(const T& value) {
      if (stream_) *stream_ << value;
      return *this;
    }
    Entry& operator<<(std::ostream& (*manip)(std::ostream&)) {
      if (stream_) manip(*stream_);
      return *this;
    }

   private:
    Logger* logger_;
    int level_;
    int uncaught_;
    std::unique_ptr<std::ostringstream> stream_;
  };

  explicit Logger(const char* name, int level = Info);
  explicit Logger(const std::string& name, int level = Info);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger();

  const std::string& name() const { return name_; }
  int level() const { return level_.load(std::memory_order_relaxed); }
  void setLevel(int level) { level_.store(level, std::memory_order_relaxed); }
  bool isLogged(int level) const { return level >= this->level(); }

  // Installs `backend` for every entry that ends from now on.
  void backend(Backend& backend);
  // Returns to the default backend, which writes nothing.
  void resetBackend();
  Backend& currentBackend() const;

  Entry debug() { return Entry(*this, Debug); }
  Entry info() { return Entry(*this, Info); }
  Entry warning() { return Entry(*this, Warning); }
  Entry error() { return Entry(*this, Error); }
  Entry fatal() { return Entry(*this, Fatal); }
  Entry entry(int level) { return Entry(*this, level); }

 private:
  friend class Entry;
  void finish(int level, const std::string& text);

  std::string name_;
  std::atomic<int> level_;
  std::atomic<Backend*> backend_;
};

// A backend that writes "name level text" lines to standard error; for programs and tests
// that want to see a logger's output.
class RUNTIME_EXPORT StderrBackend : public Logger::Backend {
 public:
  void write(const std::string& first, int level, const std::string& text) override;
};

}  // namespace Platform
