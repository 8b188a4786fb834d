#include "latchd/LockManagerLogging.h"

#include <log4cplus/config.hxx>
#include <log4cplus/configurator.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

namespace latchd {

namespace {

std::mutex& rootMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// log4cplus starts a pool of worker threads as soon as it is loaded. A process that forks
// (pcntl_fork, a server forking its workers after loading the module) would leave a child
// whose exit waits for ever for threads it does not have; the store logs synchronously, so
// the pool goes before anyone can fork: with the library's own start-up, before main() or
// before dlopen() of a module returns. Nothing is configured yet, so nothing else is lost.
const bool loggingThreadsStopped = [] {
  log4cplus::deinitialize();
  return true;
}();

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file's properties with every appender made synchronous: "AsyncAppend" would hand events
// to the stopped pool, and an AsyncAppender runs a thread of its own, so it is replaced by the
// appender it wraps.
log4cplus::helpers::Properties synchronousProperties(const std::string& path) {
  log4cplus::helpers::Properties properties(path);
  const std::string appenderPrefix = "log4cplus.appender.";
  for (const std::string& key : properties.propertyNames()) {
    if (key.compare(0, appenderPrefix.size(), appenderPrefix) != 0) continue;
    if (endsWith(key, ".AsyncAppend")) properties.setProperty(key, "false");
    const std::string name = key.substr(appenderPrefix.size());
    if (name.find('.') != std::string::npos ||
        properties.getProperty(key) != "log4cplus::AsyncAppender")
      continue;
    const std::string inner = key + ".Appender";
    properties.setProperty(key, properties.getProperty(inner));
    properties.removeProperty(inner);
    const log4cplus::helpers::Properties innerSettings = properties.getPropertySubset(inner + ".");
    for (const std::string& setting : innerSettings.propertyNames()) {
      properties.removeProperty(inner + "." + setting);
      properties.setProperty(key + "." + setting, innerSettings.getProperty(setting));
    }
  }
  return properties;
}

}  // namespace

void ensureRootAppender() {
  (void)loggingThreadsStopped;
  std::lock_guard<std::mutex> hold(rootMutex());
  log4cplus::Logger root = log4cplus::Logger::getRoot();
  if (root.getAllAppenders().empty()) {
    root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
  }
}

void initLogging(const std::string& path) {
  log4cplus::initialize();
  // log4cplus reports a file it cannot open on stderr: a missing file is the normal case of a
  // machine without logging configured, so it is not handed over at all.
  struct stat st;
  if (!path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    try {
      log4cplus::PropertyConfigurator configurator(synchronousProperties(path),
                                                   log4cplus::Logger::getDefaultHierarchy(), 0);
      configurator.configure();
    } catch (...) {
    }
  }
  ensureRootAppender();
}

}  // namespace latchd
