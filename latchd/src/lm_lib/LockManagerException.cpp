#include "latchd/LockManagerException.h"

namespace {
const char kPrefix[] = "[LockManagerException] ";
}

LockManagerException::LockManagerException(const std::string& text) : message_(kPrefix + text) {}
LockManagerException::~LockManagerException() = default;

const char* LockManagerException::what() const noexcept { return message_.c_str(); }

ConfigurationException::ConfigurationException(const std::string& text)
    : LockManagerException(text) {}
ConfigurationException::~ConfigurationException() = default;

ConnectionException::ConnectionException(const std::string& text) : LockManagerException(text) {}
ConnectionException::~ConnectionException() = default;
