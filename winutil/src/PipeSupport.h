// What the client and server ends of the pipes (Pipe.cpp, PipeServer.cpp) share.
#pragma once

#include <sys/un.h>

#include <cstdint>
#include <string>

namespace winutil {
namespace Con {
namespace pipesupport {

// Raise the library's OS error with a system code, or with the code of an errno value.
[[noreturn]] void raiseCode(const std::string& text, std::uint32_t code, const char* function);
[[noreturn]] void raiseErrno(const std::string& text, int error, const char* function);
// SOCK_STREAM, SOCK_SEQPACKET ... of a socket; -1 for a descriptor that is none.
int socketType(int fd);
// The socket address of `path`; false when it does not fit.
bool fillAddress(const std::string& path, sockaddr_un& address);

}  // namespace pipesupport
}  // namespace Con
}  // namespace winutil
