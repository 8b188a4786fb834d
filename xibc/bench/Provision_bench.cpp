// One provision of the sample package "hello" on the test hosting and a scratch registry of the
// harness's server, against its reference in the same run:
//   the statements the provision sent, counted by the server: one provision runs with the
//   server's general log on (to its table), and its entries are sorted by connection into the
//   registry's (an account of its own), the test hosting's and the install script's; for each
//   the statements run (queries and prepared executions), the prepares, the statement closes and
//   the connections used. Target: the registry's own statements at most 40 per provision.
//   provision/reference = wall time of the provision (general log off) over the work it needs
//   done alone: the database with its two accounts made by the five statements on one new
//   connection (CREATE DATABASE, two CREATE USER, two GRANT) and one run of its install script.
//   Median of the runs' paired ratios; target at most 1.3.
// The work folder (the hosting's environments, the package repository) is kept out of the block
// group of /tmp itself, where the machine's temporary files come and go: on an ext4 without
// journal each new inode there first steps over every inode freed in the last minutes, ~0.1 ms
// for each of the dozen files and folders a provision makes, with other users' builds. The
// reference's own files (the server's) are where the harness put them, as before.
#include "ScratchRegistry.h"
#include "korvel/hosting/TestHosting.h"
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/PairedTimes.h"
#include "korvel/testing/TestDb.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/CodeExecution.h"

#include <boost/make_shared.hpp>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The processor time of this process (all its threads; the scripts' processes not counted).
double processorSeconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The part of it spent in user space (the rest is the kernel's: sockets, forks).
double userSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

// What one group of connections sent during the logged provision, from the general log.
struct Sent {
  std::set<std::string> connections;
  double statements = 0;  // "Query" and "Execute" entries
  double prepares = 0;
  double closes = 0;
  double connects = 0;
  // Statements run per kind: the first word of their text ("SELECT", "COMMIT", "SET", ...).
  std::map<std::string, int> kinds;
};

// The first word of a statement's text, upper-cased.
std::string kindOf(const std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size() &&
         (std::isspace(static_cast<unsigned char>(text[begin])) || text[begin] == '(')) {
    ++begin;
  }
  std::size_t end = begin;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
  std::string kind = text.substr(begin, end - begin);
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return kind.empty() ? "?" : kind;
}

// The authenticated account of a general log entry's user_host: "user[user] @ host [ip]", or
// "[user] @ host [ip]" on a Connect entry.
std::string accountOf(const std::string& userHost) {
  const std::size_t open = userHost.find('[');
  const std::size_t close = userHost.find(']', open);
  return open == std::string::npos || close == std::string::npos
             ? std::string()
             : userHost.substr(open + 1, close - open - 1);
}

// Marks the folder the top of directory trees (ext2/3/4; elsewhere nothing changes): the folders
// made in it are given block groups of their own, and what is made in those stays there. Its
// subfolders are made before the timed runs, so the groups' bitmaps are read by then.
void topOfTrees(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_TOPDIR_FL;
    (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
}

}  // namespace

int main() {
  const int kRuns = 15;
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  xibtest::ScratchRegistry registry("xibprovbench");
  korvel::testing::OdbcConnection admin(db.connectionString(""));
  // The registry on an account of its own, so that its connections are told apart in the log.
  const std::string accountName = "xibbench_" + std::to_string(::getpid());
  const std::string& account = accountName;
  const std::string password = "b" + std::to_string(::getpid()) + "Q7x";
  admin.execute("DROP USER IF EXISTS '" + account + "'@'%'");
  admin.execute("CREATE USER '" + account + "'@'%' IDENTIFIED BY '" + password + "'");
  admin.execute("GRANT ALL PRIVILEGES ON `" + registry.name() + "`.* TO '" + account + "'@'%'");

  char pattern[] = "/tmp/xib-provision-bench-XXXXXX";
  const std::string work = ::mkdtemp(pattern);
  topOfTrees(work);
  fs::create_directories(work + "/repository");
  const auto parameters = registry.parameters();
  Xib::Controller::RegistryConfiguration configuration;
  configuration.setDBConnectionInfo("", parameters.at("DriverLibrary"), parameters.at("Host"),
                                    parameters.at("Port"), parameters.at("Database"));
  configuration.setDBAuthInfo(account, password);
  configuration.setPackageRepositoryPath(work + "/repository");
  Xib::Controller::Registry facade(configuration);
  // The key the panel installs before it provisions: passwords are never stored in clear.
  const unsigned char key[16] = {'p', 'r', 'o', 'v', 'i', 's', 'i', 'o',
                                 'n', '-', 'b', 'e', 'n', 'c', 'h', 'k'};
  Xib::Controller::setEncryptionKey(key, sizeof key);
  korvel::hosting::TestContext context(facade);
  const auto environments =
      boost::make_shared<korvel::hosting::EnvironmentBroker>(work + "/hosting");
  const auto databases = boost::make_shared<korvel::hosting::DatabaseBroker>(
      korvel::hosting::DatabaseServer{db.host(), std::to_string(db.port()), db.connectionString(""),
                                      registry.connectionString(), registry.name()});
  context.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
  context.factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, databases);
  const Xib::Registry::Package package = facade.importPackage(XIB_HELLO_PACKAGE_1_0);
  Xib::Registry::PackageConfiguration packageConfiguration =
      facade.newPackageConfiguration(package);
  packageConfiguration.save();

  auto newApplication = [&] {
    auto application =
        std::make_unique<Xib::Provision::Application>(package, packageConfiguration, context);
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
    Xib::Controller::Setting admin_password = application->settings()["admin_password"].clone();
    admin_password.setValue("bench-password-1");
    settings.insert("admin_password", admin_password);
    application->setSettings(settings, false);
    return application;
  };

  // One provision with the general log on, its entries sorted by connection.
  std::map<std::string, Sent> sent;  // "registry", "hosting", "install script"
  // KORVEL_PROVISION_TRACE=1 prints every logged entry of the registry's connections;
  // KORVEL_PROVISION_WARM=1 logs a second provision (statements prepared by the first kept).
  const bool trace = std::getenv("KORVEL_PROVISION_TRACE") != nullptr;
  if (std::getenv("KORVEL_PROVISION_WARM") != nullptr) newApplication()->provision();
  {
    auto application = newApplication();
    const std::string logOutput = admin.queryText("SELECT @@GLOBAL.log_output");
    const std::string generalLog = admin.queryText("SELECT @@GLOBAL.general_log");
    const std::string self = admin.queryText("SELECT CONNECTION_ID()");
    const std::string since = admin.queryText("SELECT NOW(6)");
    admin.execute("SET GLOBAL log_output = 'TABLE'");
    admin.execute("SET GLOBAL general_log = ON");
    application->provision();
    admin.execute("SET GLOBAL general_log = " + std::string(generalLog == "1" ? "ON" : "OFF"));
    admin.execute("SET GLOBAL log_output = '" + logOutput + "'");
    const std::string appAccount = environments->executed().back().environment["DB_main_LOGIN"];
    std::map<std::string, std::string> groupOf;  // thread id -> group
    for (const auto& row : admin.queryRows(
             "SELECT thread_id, user_host, command_type, CONVERT(argument USING utf8mb4) FROM "
             "mysql.general_log WHERE event_time "
             ">= '" +
             since + "' AND thread_id <> " + self + " ORDER BY event_time")) {
      const std::string& thread = row[0];
      const std::string account = accountOf(row[1]);
      if (!groupOf.count(thread) && !account.empty()) {
        groupOf[thread] = account == accountName  ? "registry"
                          : account == appAccount ? "install script"
                                                  : "hosting";
      }
      if (!groupOf.count(thread)) continue;
      Sent& group = sent[groupOf[thread]];
      group.connections.insert(thread);
      const std::string& command = row[2];
      if (command == "Query" || command == "Execute") {
        ++group.statements;
        ++group.kinds[kindOf(row[3])];
      }
      if (trace && groupOf[thread] == "registry") {
        std::printf("  [%s] %-10s %s\n", thread.c_str(), command.c_str(), row[3].c_str());
      }
      if (command == "Prepare") ++group.prepares;
      if (command == "Close stmt") ++group.closes;
      if (command == "Connect") ++group.connects;
    }
  }

  // The reference's five statements, on one new connection of the hosting's account.
  auto referenceStatements = [&](int run) {
    const std::string name = "xibref_" + std::to_string(::getpid()) + "_" + std::to_string(run);
    korvel::testing::OdbcConnection connection(db.connectionString(""));
    connection.execute("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4");
    for (const char* host : {"localhost", "127.0.0.1"}) {
      connection.execute("CREATE USER '" + name + "'@'" + host + "' IDENTIFIED BY 'r" + name +
                         "Q7x'");
      connection.execute("GRANT ALL PRIVILEGES ON `" + name + "`.* TO '" + name + "'@'" + host +
                         "'");
    }
    return name;
  };
  auto dropReference = [&](const std::string& name) {
    admin.execute("DROP DATABASE IF EXISTS `" + name + "`");
    for (const char* host : {"localhost", "127.0.0.1"}) {
      admin.execute("DROP USER IF EXISTS '" + name + "'@'" + host + "'");
    }
  };

  korvel::testing::PairedTimes times;
  korvel::testing::PairedTimes processorTimes;
  korvel::testing::PairedTimes userTimes;
  for (int run = 0; run < kRuns; ++run) {
    auto application = newApplication();
    const Clock::time_point start = Clock::now();
    const double processorStart = processorSeconds();
    const double userStart = userSeconds();
    application->provision();
    times.keep("provision", std::chrono::duration<double>(Clock::now() - start).count());
    processorTimes.keep("provision", processorSeconds() - processorStart);
    userTimes.keep("provision", userSeconds() - userStart);

    // The reference: the five statements, then the install request alone in the same
    // environment (its table dropped first, untimed).
    const Xib::Hosting::Code install = environments->executed().back();
    auto environment = boost::dynamic_pointer_cast<korvel::hosting::ShellEnvironment>(
        environments->getResource(environments->last()->id(), boost::none));
    admin.execute("DROP TABLE IF EXISTS `" + install.environment["DB_main_NAME"] + "`.greeting");
    const Clock::time_point referenceStart = Clock::now();
    const double referenceProcessorStart = processorSeconds();
    const double referenceUserStart = userSeconds();
    const std::string made = referenceStatements(run);
    const auto result = environment->executeCode(install);
    times.keep("reference", std::chrono::duration<double>(Clock::now() - referenceStart).count());
    processorTimes.keep("reference", processorSeconds() - referenceProcessorStart);
    userTimes.keep("reference", userSeconds() - referenceUserStart);
    if (!result.successful) std::fprintf(stderr, "install alone failed\n");
    dropReference(made);
  }

  std::printf("sent during one provision (the server's general log):\n");
  for (const char* group : {"registry", "hosting", "install script"}) {
    const Sent& s = sent[group];
    std::printf(
        "  %-15s statements %4.0f, prepares %3.0f, closes %3.0f, connections %zu "
        "(connects %.0f)\n",
        group, s.statements, s.prepares, s.closes, s.connections.size(), s.connects);
    std::printf("    by kind:");
    for (const auto& kind : s.kinds) std::printf(" %s %d", kind.first.c_str(), kind.second);
    std::printf("\n");
  }
  std::printf("registry statements per provision: %.0f (target <= 40: %s)\n",
              sent["registry"].statements, sent["registry"].statements <= 40 ? "met" : "NOT met");
  const korvel::testing::RatioSpread ratio = times.ratio("provision", "reference");
  // Each side's median time and every run's pair, to tell a slow side from a noisy one; the
  // processor time is this process's own (the registry's and the hosting's client work).
  auto median = [](const korvel::testing::PairedTimes& kept, const char* side) {
    return 1e3 * korvel::testing::spreadOf(kept.of(side)).median;
  };
  std::printf(
      "provision %.1f ms (processor %.1f ms, user %.1f ms), reference %.1f ms (processor %.1f ms, "
      "user %.1f ms): medians of %d runs\n",
      median(times, "provision"), median(processorTimes, "provision"),
      median(userTimes, "provision"), median(times, "reference"),
      median(processorTimes, "reference"), median(userTimes, "reference"), kRuns);
  for (std::size_t i = 0; i < times.of("provision").size(); ++i) {
    std::printf("  run %2zu: provision %.1f ms, reference %.1f ms\n", i,
                1e3 * times.of("provision")[i], 1e3 * times.of("reference")[i]);
  }
  korvel::testing::printRatio("provision/reference:", ratio);
  std::printf("provision/reference target <= 1.3: %s\n", ratio.median <= 1.3 ? "met" : "NOT met");

  databases->dropAll();
  admin.execute("DROP USER IF EXISTS '" + account + "'@'%'");
  fs::remove_all(work);
  return 0;
}
