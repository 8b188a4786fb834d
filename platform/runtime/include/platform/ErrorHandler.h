// A named error sink: takes a failure as a code and a message and reports it to its logger
// (at the error level, as "error <code>: <message>") and to an optional hook.
//
// A record collects the message with << and is reported when it ends, also while an
// exception propagates (the failure is reported before the caller throws it).
// Thread safety: records may be written from any thread; the hook is read atomically.
#pragma once

#include "platform/Logger.h"
#include "platform/Mutex.h"
#include "platform/runtime_export.h"

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace Platform {

class RUNTIME_EXPORT ErrorHandler {
 public:
  using Hook = std::function<void(int code, const std::string& message)>;

  class RUNTIME_EXPORT Record {
   public:
    Record(ErrorHandler& handler, int code);
    Record(Record&&) noexcept;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    Record& operator=(Record&&) = delete;
    ~Record();

    template <typename T>
    Record& operator<<(const T& value) {
      stream_ << value;
      return *this;
    }

   private:
    ErrorHandler* handler_;
    int code_;
    std::ostringstream stream_;
  };

  ErrorHandler(const char* name, Logger& logger);
  ErrorHandler(const ErrorHandler&) = delete;
  ErrorHandler& operator=(const ErrorHandler&) = delete;

  const std::string& name() const { return name_; }
  Logger& logger() const { return logger_; }

  Record record(int code) { return Record(*this, code); }
  void report(int code, const std::string& message);

  // Called with every reported failure, after the logger; an empty hook removes it.
  void setHook(Hook hook);

 private:
  std::string name_;
  Logger& logger_;
  korvel::Mutex hookMutex_;
  std::shared_ptr<const Hook> hook_ KORVEL_GUARDED_BY(hookMutex_);
};

}  // namespace Platform
