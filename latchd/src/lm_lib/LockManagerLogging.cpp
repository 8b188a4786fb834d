#include "latchd/LockManagerLogging.h"

#include <log4cplus/config.hxx>
#include <log4cplus/configurator.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>
#include <sys/stat.h>

#include <mutex>

namespace {
std::mutex& rootMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
}  // namespace

void ensureRootAppender() {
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
      log4cplus::PropertyConfigurator::doConfigure(path, log4cplus::Logger::getDefaultHierarchy(),
                                                   0);
    } catch (...) {
    }
  }
  ensureRootAppender();
}
