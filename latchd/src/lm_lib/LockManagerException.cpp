#include "latchd/LockManagerException.h"

#include "StoreErrors.h"
#include "deadlock_detector/DeadlockDetector.h"

#include <boost/filesystem/exception.hpp>
#include <boost/interprocess/exceptions.hpp>

#include <new>

namespace latchd {

namespace {
const char kPrefix[] = "[LockManagerException] ";
}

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

void rethrowAsLockManagerException() {
  try {
    throw;
  } catch (const LockManagerException&) {
    throw;
  } catch (const boost::interprocess::interprocess_exception& e) {
    throw SystemException(e.what());
  } catch (const boost::filesystem::filesystem_error& e) {
    throw SystemException(e.what());
  } catch (const std::bad_alloc& e) {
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
