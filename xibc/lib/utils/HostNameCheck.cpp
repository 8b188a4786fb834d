#include "xib/Util/HostNameCheck.h"

#include "xib/Util/Exception.h"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

namespace Xib {
namespace Controller {
namespace Validation {

namespace {

// The throw site that this library has always reported for these checks.
const char kSourceFile[] = "Utils\\IPconv";
const int kThrowLine = 35;

const char kPrefix[] = "Invalid host name or IP address: ";
const std::size_t kMaxNameLength = 255;
const std::size_t kMaxLabelLength = 63;

[[noreturn]] void fail(const std::string& reason) {
  throw Util::Exception(kSourceFile, kThrowLine, kPrefix + reason);
}

[[noreturn]] void fail(const char* reason, const std::string& name) { fail(reason + name + ")"); }

bool isAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAllDigits(const std::string& text, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

void checkHostName(const std::string& text) {
  // The address parser reads a C string and would stop at a NUL: such a text goes to the name
  // check, which refuses the NUL as an invalid character.
  if (text.find('\0') != std::string::npos) {
    checkHostNameLabels(text);
    return;
  }
  boost::system::error_code error;
  boost::asio::ip::make_address(text, error);
  if (!error) return;
  checkHostNameLabels(text);
}

void checkHostNameLabels(const std::string& name) {
  if (name.empty()) fail("Empty name");
  if (name.size() > kMaxNameLength) fail("Host name is too long (", name);

  std::size_t begin = 0;
  std::size_t lastBegin = 0;
  for (;;) {
    std::size_t end = name.find('.', begin);
    if (end == std::string::npos) end = name.size();
    const std::size_t length = end - begin;
    if (length == 0) fail("Invalid host name: misplaced delimiter. (", name);
    if (length > kMaxLabelLength) fail("Host name lavel is too long (", name);
    if (name[begin] == '-' || name[end - 1] == '-' || name[begin] == '_') {
      fail("Invalid host name: misplaced hyphen. (", name);
    }
    for (std::size_t i = begin; i < end; ++i) {
      const char c = name[i];
      if (!isAsciiAlnum(c) && c != '-' && c != '_') {
        fail("Invalid host name: invalid charachter. (", name);
      }
    }
    lastBegin = begin;
    if (end == name.size()) break;
    begin = end + 1;
  }
  if (isAllDigits(name, lastBegin, name.size())) {
    fail("Invalid host name: TLD should not be all numeric. (", name);
  }
}

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
