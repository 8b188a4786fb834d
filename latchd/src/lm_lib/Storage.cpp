/*
 * Opens the shared lock store under the configured name and size, and turns failures of that
 * opening into the lock manager's own exceptions. The constructor and the removal take the name
 * from the same lookup, so both address one segment as long as the configuration stays the same.
 */
#include "latchd/Storage.h"

#include "ShmSegment.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"

#include <boost/filesystem/exception.hpp>
#include <boost/interprocess/exceptions.hpp>

#include <cerrno>
#include <cstring>
#include <new>

namespace latchd {

namespace {
const char kDefaultName[] = "Global\\SharedLockManagerStorage_v2";
constexpr uint32_t kDefaultSize = 8388608;
}  // namespace

Storage::Storage() {
  try {
    segment = std::make_shared<ShmSegment>(segmentName(), segmentSize());
  } catch (const boost::interprocess::interprocess_exception& e) {
    // This process's own limits, not the configuration: every client keeps the store open and
    // mapped.
    const int error = e.get_native_error();
    // Errors such as EMFILE say nothing against the configured name or size, so they must not
    // surface as ConfigurationException.
    if (error == EMFILE || error == ENFILE || error == ENOMEM) {
      throw SystemException(
          "This process cannot open or map the lock store: " + std::string(std::strerror(error)) +
          "; every lock manager client keeps the store open and mapped: release "
          "the clients no longer used, or raise the process's limit");
    }
    throw ConfigurationException(std::string("Can't open or create shared memory ") +
                                 "by shm.name: \"" + segmentName() + "\"; shm.start_size: \"" +
                                 std::to_string(segmentSize()) + "\"");
  } catch (const boost::filesystem::filesystem_error& e) {
    // The lock directory the configuration names cannot be used.
    throw ConfigurationException(e.what());
  } catch (const std::bad_alloc& e) {
    // Only the process's own heap ends here: Boost.Interprocess's bad_alloc derives from
    // interprocess_exception and is caught above.
    throw SystemException(e.what());
  }
}

std::string Storage::segmentName() {
  return LockManagerConfig().getString("shm.mmap_name", kDefaultName);
}

// Matters only to the process that creates the segment; a changed value waits until nobody maps
// the old one.
uint32_t Storage::segmentSize() {
  return LockManagerConfig().getUnsigned("shm.startSize", kDefaultSize);
}

// Reading the configuration may throw too, and an exception leaving a noexcept function would
// terminate the process.
void Storage::removeSegment() noexcept {
  try {
    ShmSegment::removeIfUnused(segmentName());
  } catch (...) {
  }
}

// With 8388608 bytes managed and 8000000 free, the result is 388608.
uint32_t Storage::usedBytes() const {
  return static_cast<uint32_t>(segment->get_size() - segment->get_free_memory());
}

}  // namespace latchd
