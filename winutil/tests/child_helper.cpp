// A child for the process-start tests: what it does is named by its first argument.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A write to a pipe may take only part of the data, so this advances and repeats until all is out.
// An error or a zero count ends the child with status 3, which sets it apart from the 2 used for
// failed setup.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::exit(3);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void writeBytes(int fd, std::size_t count) {
  const std::vector<char> block(count, 'x');
  writeAll(fd, block.data(), block.size());
}

}  // namespace

// Modes that do not return themselves fall through to the final return, so an unknown mode or a
// missing argument ends with status 0 and no output.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fds") {
    // The open descriptors, without the one that lists them.
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 2;
    std::string out;
    while (dirent* e = ::readdir(dir)) {
      // Listing the folder opens a descriptor of its own, which would otherwise show up as one
      // inherited from the parent.
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == ::dirfd(dir)) continue;
      out += std::string(e->d_name) + " ";
    }
    ::closedir(dir);
    writeAll(1, out.data(), out.size());
    return 0;
  }
  if (mode == "stdout" && argc > 2) writeBytes(1, std::strtoul(argv[2], nullptr, 10));
  if (mode == "stderr" && argc > 2) writeBytes(2, std::strtoul(argv[2], nullptr, 10));
  if (mode == "both") {
    writeAll(1, "out\n", 4);
    writeAll(2, "err\n", 4);
  }
  if (mode == "echo") {
    char buffer[65536];
    // Ends when read returns 0, so the parent must close its end of the pipe.
    for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) writeAll(1, buffer, n);
  }
  if (mode == "cwd") {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return 2;
    writeAll(1, buffer, std::strlen(buffer));
  }
  if (mode == "devnull" && argc > 2) {
    // Whether 0, 1 and 2 are /dev/null, written to the file named.
    std::string result;
    for (int fd = 0; fd < 3; ++fd) {
      char target[256] = {};
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      // readlink adds no terminating NUL; the zeroed buffer and the byte held back supply it.
      if (::readlink(link.c_str(), target, sizeof target - 1) < 0) return 2;
      result += std::string(target) + "\n";
    }
    // Standard output may itself be /dev/null here, so the result goes to a file.
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 2;
    writeAll(fd, result.data(), result.size());
    ::close(fd);
  }
  if (mode == "groups") {
    // The supplementary groups, in the kernel's order, separated by spaces.
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    std::string out;
    // If getgroups fails, count is -1 and the output stays empty.
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(groups[i]);
    writeAll(1, out.data(), out.size());
  }
  if ((mode == "read" || mode == "append") && argc > 2) {
    // "ok", or the error number of the open.
    const int fd = ::open(argv[2], (mode == "read" ? O_RDONLY : O_WRONLY | O_APPEND) | O_CLOEXEC);
    const std::string out = fd >= 0 ? "ok" : std::to_string(errno);
    writeAll(1, out.data(), out.size());
  }
  if (mode == "uid") {
    const std::string id = std::to_string(::geteuid());
    writeAll(1, id.data(), id.size());
  }
  // The argument is in milliseconds: 250 becomes 250000 microseconds.
  if (mode == "sleep" && argc > 2) ::usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
  if (mode == "env" && argc > 2) {
    const char* value = std::getenv(argv[2]);
    // An unset variable and an empty one both print nothing.
    if (value != nullptr) writeAll(1, value, std::strlen(value));
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  // If the signal does not end the process, the child still exits with 0.
  if (mode == "kill" && argc > 2) ::raise(std::atoi(argv[2]));
  return 0;
}
