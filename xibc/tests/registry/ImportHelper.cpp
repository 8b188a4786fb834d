// Helper of the import tests run in a process of their own: imports archive argv[3] into
// repository argv[2] of the scratch registry argv[1] once its input says "go"; prints "ok <uid>"
// or "error <message>". With argv[4], the repository's writes are bounded first:
// "fsize=<bytes>" sets the process's file size limit (SIGXFSZ ignored, so writes past it fail),
// "tmpfs=<bytes>" mounts a file system of that size on the repository in a mount namespace of
// the helper's own (it prints "skip <why>" when it cannot); after the result it then prints
// "threads <before> <after>" (the process's threads around the import) and "left <n>" (the
// entries left under the repository).
#include "ScratchRegistry.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Package.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::size_t entriesUnder(const std::filesystem::path& folder) {
  std::size_t count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ++count;
  }
  return count;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// A mount namespace of this process's own (in a user namespace of its own when it is not root),
// with a file system of `bytes` mounted on `folder`; the reason when it cannot.
std::string mountSmallFileSystem(const std::string& folder, const std::string& bytes) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::strerror(errno);
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "no identity map";
    }
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + bytes + ",mode=0755").c_str()) != 0) {
    return std::strerror(errno);
  }
  return std::string();
}

// The process's threads: the entries of /proc/self/task itself (not what each thread's folder
// holds, which changes with the descriptors the process has open, a registry connection's say).
std::size_t threads() {
  std::size_t count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string bound = argc == 5 ? argv[4] : "";
  Xib::Controller::RegistryConfiguration configuration =
      xibtest::ScratchRegistry::configurationFor(argv[1]);
  configuration.setPackageRepositoryPath(argv[2]);
  Xib::Controller::Registry registry(configuration);
  if (bound.rfind("tmpfs=", 0) == 0) {
    const std::string why = mountSmallFileSystem(argv[2], bound.substr(6));
    if (!why.empty()) {
      std::cout << "skip " << why << std::endl;
      return 0;
    }
  } else if (bound.rfind("fsize=", 0) == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::stoull(bound.substr(6));
    const struct rlimit fsize = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) return 2;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  const std::size_t before = threads();
  try {
    const std::string uid = registry.importPackage(argv[3]).getUID();
    std::cout << "ok " << uid << std::endl;
  } catch (const std::exception& failure) {
    std::cout << "error " << failure.what() << std::endl;
  }
  if (!bound.empty()) {
    std::cout << "threads " << before << " " << threads() << std::endl;
    std::cout << "left " << entriesUnder(argv[2]) << std::endl;
  }
  return 0;
}
