// Runs a command (the PHP test runner) with a scratch registry database of its own for each
// .phpt script of a folder, on the harness's MariaDB server, and drops them again afterwards.
// The scripts find theirs in XIB_PHP_REGISTRY_DB_<NAME> (the script's name without ".phpt",
// upper-cased) and the server in XIB_PHP_REGISTRY_HOST, _PORT, _USER, _PASSWORD.
//
// Usage: xib_php_registry_db_run <phpt-folder> <command> [arguments...]
#include "ScratchRegistry.h"
#include "korvel/testing/TestDb.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> scriptsIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string suffix = ".phpt";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name.substr(0, name.size() - suffix.size()));
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <phpt-folder> <command> [arguments...]\n", argv[0]);
    return 2;
  }
  try {
    const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
    std::vector<std::unique_ptr<xibtest::ScratchRegistry>> databases;
    for (const std::string& script : scriptsIn(argv[1])) {
      databases.push_back(std::make_unique<xibtest::ScratchRegistry>("xibphp"));
      setenv(("XIB_PHP_REGISTRY_DB_" + upper(script)).c_str(), databases.back()->name().c_str(), 1);
    }
    setenv("XIB_PHP_REGISTRY_HOST", db.host().c_str(), 1);
    setenv("XIB_PHP_REGISTRY_PORT", std::to_string(db.port()).c_str(), 1);
    setenv("XIB_PHP_REGISTRY_USER", db.user().c_str(), 1);
    setenv("XIB_PHP_REGISTRY_PASSWORD", db.password().c_str(), 1);
    setenv("XIB_PHP_REGISTRY_DRIVER_LIBRARY", xibtest::ScratchRegistry::driverLibrary().c_str(), 1);

    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    if (child == 0) {
      execvp(argv[2], argv + 2);
      std::perror(argv[2]);
      _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The databases are dropped here, whatever the command's outcome.
    databases.clear();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "xib_php_registry_db_run: %s\n", e.what());
    return 1;
  }
}
