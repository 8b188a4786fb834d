// Logging start-up of the lock manager. Its components log through named log4cplus loggers of
// the default hierarchy ("executor_client", "lock_bunch", "multilock_container", "authorizer",
// "deadlock_detector"); the log4cplus properties live in "latchd.ini" beside the lock-manager
// settings.
//
// Logging runs no thread: log4cplus's worker pool is stopped as soon as the library is loaded
// (before main() runs or dlopen() returns), and appenders configured as asynchronous write
// synchronously, so that a process may fork at any time and its children exit normally.
#pragma once

#include "latchd/lm_lib_export.h"

#include <string>

namespace latchd {

// Configures log4cplus from the file at `path` (its "log4cplus." properties, "AsyncAppend"
// turned off and every AsyncAppender replaced by the appender it wraps), as it stands now, and
// gives the root logger a NullAppender when it has no appender, so that nothing is
// said about loggers without appenders. A missing file or a relative path (nothing configured
// under the product root) only does the latter. Errors of the configuration are dropped;
// only std::bad_alloc can leave.
LM_LIB_EXPORT void initLogging(const std::string& path);

// The last step of initLogging alone: at most one NullAppender is ever added by it. The lock
// store calls it once before its first use of the configuration, so that every program
// linking it is quiet without any set-up of its own.
LM_LIB_EXPORT void ensureRootAppender();

}  // namespace latchd
