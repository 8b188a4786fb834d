// Helper of the multi-process hostile tests: works on a scratch registry through the public
// handles only. Modes (argv[1]), each on database argv[2] and application UID argv[3]:
//   churn <db> <app> <uid> <rounds>   saves and removes the resource <uid> again and again;
//                                     prints "done saved=<n> removed=<m>"
//   rewrite <db> <app> <uid> <rounds> <mark>
//                                     rewrites the tags and properties of resource <uid>, each
//                                     round with values "<mark>-<round>"; prints "done ok=<n>"
//   hold <db> <app>                   saves a resource inside a transaction, prints its UID and
//                                     waits for its input to close (the test SIGKILLs it)
//   fork <db> <app>                   saves a resource inside a transaction, forks, and lets the
//                                     child save a resource of its own; prints
//                                     "child=<code> parent=<uid> before=<uid> after=<uid>"
// A failure that is not a clean exception ends the helper with a signal or a non-zero code.
#include "ScratchRegistry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"
#include "xib/Util/Exception.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Resource;

RegistryConfiguration configurationOf(const std::string& database) {
  return xibtest::ScratchRegistry::configurationFor(database);
}

Resource newResource(const RegistryConfiguration& configuration, const std::string& application,
                     const std::string& value) {
  Resource resource(configuration);
  resource.setApplicationUID(application);
  resource.setServiceID("web");
  resource.setTags({{"a", value}, {"b", value}});
  PropertySet properties;
  Property title("title");
  title.appendValue(value);
  title.appendValue(value);
  properties.insert(title);
  resource.setProperties(properties);
  return resource;
}

int churn(const RegistryConfiguration& configuration, const std::string& application,
          const std::string& uid, int rounds) {
  int saved = 0, removed = 0;
  for (int round = 0; round < rounds; ++round) {
    try {
      Resource resource = newResource(configuration, application, std::to_string(round));
      Xib::Registry::ResourceAccessor().setUID(resource, uid);
      resource.save();
      ++saved;
    } catch (const std::exception&) {
    }
    try {
      Resource resource(configuration);
      if (resource.load(uid)) {
        resource.remove();
        ++removed;
      }
    } catch (const std::exception&) {
    }
  }
  std::printf("done saved=%d removed=%d\n", saved, removed);
  return 0;
}

int rewrite(const RegistryConfiguration& configuration, const std::string& uid, int rounds,
            const std::string& mark) {
  int ok = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string value = mark + "-" + std::to_string(round);
    try {
      Resource resource(configuration);
      if (!resource.load(uid)) continue;
      resource.setTags({{"a", value}, {"b", value}});
      PropertySet properties;
      Property title("title");
      title.appendValue(value);
      title.appendValue(value);
      properties.insert(title);
      resource.setProperties(properties);
      resource.save();
      ++ok;
    } catch (const std::exception&) {
    }
  }
  std::printf("done ok=%d\n", ok);
  return 0;
}

int hold(const RegistryConfiguration& configuration, const std::string& application) {
  Xib::Controller::Transaction transaction(configuration.getStorageDescriptor());
  Resource resource = newResource(configuration, application, "held");
  const std::string uid = resource.save();
  std::printf("%s\n", uid.c_str());
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  transaction.rollback();
  return 0;
}

int forkInside(const RegistryConfiguration& configuration, const std::string& application) {
  auto transaction =
      std::make_unique<Xib::Controller::Transaction>(configuration.getStorageDescriptor());
  const std::string before = newResource(configuration, application, "before").save();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 70;
  if (pid == 0) {
    int code = 0;
    try {
      // The parent's transaction is not the child's to end.
      try {
        transaction->commit();
        code |= 1;
      } catch (const std::exception&) {
      }
      // The parent's uncommitted resource is invisible here.
      Resource peek(configuration);
      if (peek.load(before)) code |= 2;
      // The child's own resource is saved on a connection of its own and committed.
      const std::string own = newResource(configuration, application, "child").save();
      Resource again(configuration);
      if (!again.load(own)) code |= 4;
      std::printf("child-uid=%s\n", own.c_str());
      std::fflush(stdout);
    } catch (...) {
      code |= 8;
    }
    std::exit(code);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 71;
  const int childCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::string after = newResource(configuration, application, "after").save();
  transaction->commit();
  std::printf("child=%d before=%s after=%s\n", childCode, before.c_str(), after.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 64;
  const std::string mode = argv[1];
  try {
    const RegistryConfiguration configuration = configurationOf(argv[2]);
    const std::string application = argv[3];
    if (mode == "churn" && argc == 6) {
      return churn(configuration, application, argv[4], std::atoi(argv[5]));
    }
    if (mode == "rewrite" && argc == 7) {
      return rewrite(configuration, argv[4], std::atoi(argv[5]), argv[6]);
    }
    if (mode == "hold" && argc == 4) return hold(configuration, application);
    if (mode == "fork" && argc == 4) return forkInside(configuration, application);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "hostile helper: %s\n", failure.what());
    return 1;
  }
  return 64;
}
