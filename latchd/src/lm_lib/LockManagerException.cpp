/*
 * Translates exceptions of the store and its libraries into the LockManagerException family and
 * words the message for a full store. noteStoreRefusal() leaves the figures of a refused
 * allocation in a thread-local record, and rethrowAsLockManagerException() uses them up when it
 * meets Boost.Interprocess's bad_alloc. Both must therefore run in the same thread, the note
 * first.
 */
#include "latchd/LockManagerException.h"

#include "StoreErrors.h"
#include "deadlock_detector/DeadlockDetector.h"

#include <boost/filesystem/exception.hpp>
#include <boost/interprocess/exceptions.hpp>

#include <algorithm>
#include <new>
#include <utility>

namespace latchd {

namespace {
const char kPrefix[] = "[LockManagerException] ";

// The last refusal of the segment's allocator in this thread.
struct Refusal {
  // Zero stands for "not noted", and storeFullText() then leaves the figures out.
  std::size_t size = 0;
  std::size_t freeBytes = 0;
  std::size_t needed = 0;
};
thread_local Refusal lastRefusal;
}  // namespace

// With 900, 1000 and 200 the text begins "The lock store is full: 900 of 1000 bytes in use (no
// room for 200 more in one piece)". A non-empty `what` is a first remedy, put before the advice on
// shm.startSize.
std::string storeFullText(std::size_t used, std::size_t size, std::size_t needed,
                          const std::string& what) {
  std::string text = "The lock store is full";
  if (size != 0)
    text += ": " + std::to_string(used) + " of " + std::to_string(size) + " bytes in use";
  if (needed != 0) text += " (no room for " + std::to_string(needed) + " more in one piece)";
  text += "; ";
  if (!what.empty()) text += what + ", or ";
  return text +
         "raise shm.startSize in the lock manager's configuration (a store is made with it "
         "when no process maps the store)";
}

void noteStoreRefusal(std::size_t size, std::size_t freeBytes, std::size_t needed) noexcept {
  lastRefusal = Refusal{size, freeBytes, needed};
}

void forgetStoreRefusal() noexcept { lastRefusal = Refusal{}; }

// The prefixed text is built once here, so that what() can hand out a pointer without allocating;
// the pointer lives as long as the exception.
LockManagerException::LockManagerException(const std::string& text)
    : std::runtime_error(text), message_(kPrefix + text) {}
LockManagerException::~LockManagerException() = default;

const char* LockManagerException::what() const noexcept { return message_.c_str(); }

ConfigurationException::ConfigurationException(const std::string& text)
    : LockManagerException(text) {}
ConfigurationException::~ConfigurationException() = default;

ConnectionException::ConnectionException(const std::string& text) : LockManagerException(text) {}
ConnectionException::~ConnectionException() = default;

SystemException::SystemException(const std::string& text) : LockManagerException(text) {}
SystemException::~SystemException() = default;

InvalidArgumentException::InvalidArgumentException(const std::string& text)
    : LockManagerException(text) {}
InvalidArgumentException::~InvalidArgumentException() = default;

InternalErrorException::InternalErrorException(const std::string& text)
    : LockManagerException(text) {}
InternalErrorException::~InternalErrorException() = default;

// Call it only inside a catch handler: with no exception in flight, the bare throw ends the
// process. The first matching handler wins, so derived types must stand before their bases. An
// exception not derived from std::exception passes through unchanged.
void rethrowAsLockManagerException() {
  try {
    throw;
  } catch (const LockManagerException&) {
    // Rethrows the same object, so its derived type and message survive.
    throw;
  } catch (const boost::interprocess::bad_alloc&) {
    // Taken once: a later refusal that noted nothing never shows this one's figures.
    const Refusal refusal = std::exchange(lastRefusal, Refusal{});
    // The min() keeps the subtraction from wrapping below zero if the free figure exceeds the
    // size.
    throw SystemException(storeFullText(refusal.size - std::min(refusal.size, refusal.freeBytes),
                                        refusal.size, refusal.needed));
  } catch (const boost::interprocess::interprocess_exception& e) {
    throw SystemException(e.what());
  } catch (const boost::filesystem::filesystem_error& e) {
    throw SystemException(e.what());
  } catch (const std::bad_alloc& e) {
    // This is the ordinary heap's failure, so the advice about the store's size is left out.
    throw SystemException(e.what());
  } catch (const std::invalid_argument& e) {
    throw InvalidArgumentException(e.what());
  } catch (const DeadlockDetector::UnknownEdgeException& e) {
    throw InternalErrorException(e.what());
  } catch (const std::exception& e) {
    throw InternalErrorException(e.what());
  }
}

}  // namespace latchd
