// A small real hosting for provisioning tests and the demo, written against libxib's hosting
// interfaces alone:
// - ShellEnvironment deploys a package archive into a directory of its own and runs package
//   scripts there as real processes (see ScriptRunner.h);
// - DatabaseBroker makes real databases with accounts of their own on a MariaDB server, and
//   keeps what it made in a table of its own;
// - EnvironmentBroker hands out shell environments.
// Every resource has a GUID id, persisted (a directory, a table row), so another process finds it
// again by id. Nothing here is thread-safe: one thread per object.
#pragma once

#include "korvel/testing/OdbcConnection.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/Environment.h"
#include "xib/Hosting/ResourceBroker.h"
#include "xib/Hosting/ResourceBrokerFactory.h"

#include <boost/shared_ptr.hpp>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::hosting {

// A new random GUID in lower case; and whether a text is one (the only ids the brokers accept,
// so an id never names a path or a statement of its own).
std::string newGuid();
bool isGuid(const std::string& text);

struct ShellLimits {
  std::chrono::milliseconds timeLimit{std::chrono::seconds(60)};
  // After TERM, the group has this long to end before KILL.
  std::chrono::milliseconds termGrace{std::chrono::seconds(2)};
  std::size_t outputCap = 1 << 20;
};

// An execution environment in `<root>/<id>/`: "deploy" holds the deployed image and is the
// scripts' working directory, "tmp" and "home" their TMPDIR and HOME.
class ShellEnvironment : public Xib::Hosting::Environment {
 public:
  // `log` (may be null) receives a copy of every request run.
  ShellEnvironment(const std::string& root, const std::string& id, const ShellLimits& limits,
                   std::shared_ptr<std::vector<Xib::Hosting::Code>> log = nullptr);

  std::string id() const override { return id_; }
  void provision(const Xib::Provision::ResourceConfiguration& configuration,
                 const boost::optional<std::string>& consumer) override;
  void configure(const Xib::Provision::ResourceConfiguration& configuration) override;
  void disable() override;
  void enable() override;
  void unprovision(const boost::optional<std::string>& consumer) override;
  std::string createBackup() override;
  void restoreBackup(const std::string& backupId) override;
  void removeBackup(const std::string& backupId) override;

  // Extracts a ZIP archive into "deploy", refusing absolute paths, ".." and links that lead out.
  void deployImage(const std::string& archiveURI, const std::string& format) override;
  // Runs "deploy/scripts/<fileName>" (an interpreter by the request's language: "sh" or "php";
  // a binary executable is run itself) with the request's arguments and exactly its variables
  // plus PATH, LANG, TMPDIR and HOME.
  Xib::Hosting::CodeExecutionResult executeCode(const Xib::Hosting::Code& code) override;
  void putFile(const std::string& path, const std::string& content) override;
  std::string getFile(const std::string& path) override;
  void deleteFiles(Xib::Util::SharedList<std::string> paths) override;
  std::string fileAbsolutePath(const std::string& path) override;
  std::string temporaryFilePath() override;
  boost::optional<Xib::Hosting::URLMapping> urlMapping() const override;
  Xib::Util::SharedList<Xib::Hosting::ScriptingEngine> scriptingEngines() const override;

  std::string directory() const { return root_ + "/" + id_; }
  std::string deployDirectory() const { return directory() + "/deploy"; }
  const std::vector<std::string>& deployed() const { return deployed_; }

 private:
  std::string inside(const std::string& path) const;

  std::string root_;
  std::string id_;
  ShellLimits limits_;
  std::shared_ptr<std::vector<Xib::Hosting::Code>> log_;
  std::vector<std::string> deployed_;
};

class EnvironmentBroker : public Xib::Hosting::ResourceBroker {
 public:
  explicit EnvironmentBroker(const std::string& root, const ShellLimits& limits = ShellLimits());

  bool isResourceConfigurationCompatible(
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override;
  Xib::Util::SharedList<Xib::Provision::ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) override;
  bool isResourceCompatibleWithConfiguration(
      const Xib::Hosting::Resource& resource,
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override;
  Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>
  getResourcesCompatibleWithConfiguration(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  boost::shared_ptr<Xib::Hosting::Resource> newResource(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  bool resourceExists(const std::string& resourceId) override;
  boost::shared_ptr<Xib::Hosting::Resource> getResource(
      const std::string& resourceId, boost::optional<std::string> consumer) override;

  // The last environment this broker handed out, or null.
  boost::shared_ptr<ShellEnvironment> last() const { return last_; }
  // Every request that its environments ran, in order (deep copies).
  const std::vector<Xib::Hosting::Code>& executed() const { return *log_; }

 private:
  std::string root_;
  ShellLimits limits_;
  boost::shared_ptr<ShellEnvironment> last_;
  std::shared_ptr<std::vector<Xib::Hosting::Code>> log_ =
      std::make_shared<std::vector<Xib::Hosting::Code>>();
};

// Where the broker's databases live: the server and the account that makes them.
struct DatabaseServer {
  std::string host;
  std::string port;
  // An ODBC connection string without a database, for an account that may create databases
  // and accounts.
  std::string adminConnection;
  // An ODBC connection string to the database that holds the broker's table.
  std::string stateConnection;
  // The name of that database when the account of adminConnection may use it too: the broker
  // then sends everything over one connection, its table named with the database.
  std::string stateDatabase;
};

class DatabaseBroker;

// A database "db_<12 hex>" with the account "u_<12 hex>" and a random password. provision
// creates both and records them in the broker's table (a recorded one is only attached),
// unprovision drops both, the record and the database's backups; a backup copies every table into
// "<name>_b<8 hex>", which is also the backup's id, so another database (a clone's) can be restored
// from it.
class MariaDbDatabase : public Xib::Hosting::Database {
 public:
  struct Record {
    std::string id, name, login, password;
  };
  // `fresh`: a record just made with a new id, which nothing can have recorded yet.
  MariaDbDatabase(DatabaseBroker& broker, const Record& record, bool fresh = false);

  std::string id() const override { return record_.id; }
  void provision(const Xib::Provision::ResourceConfiguration& configuration,
                 const boost::optional<std::string>& consumer) override;
  void configure(const Xib::Provision::ResourceConfiguration& configuration) override;
  void disable() override;
  void enable() override;
  void unprovision(const boost::optional<std::string>& consumer) override;
  std::string createBackup() override;
  void restoreBackup(const std::string& backupId) override;
  void removeBackup(const std::string& backupId) override;

  std::string serverType() const override { return "mysql"; }
  std::string serverVersion() const override;
  std::string serverHost() const override;
  std::string serverPort() const override;
  std::string login() const override { return record_.login; }
  std::string password() const override { return record_.password; }
  std::string name() const override { return record_.name; }
  std::string prefix() const override { return std::string(); }

 private:
  std::vector<std::string> tables(const std::string& database) const;
  void copyTables(const std::string& from, const std::string& to) const;

  DatabaseBroker& broker_;
  Record record_;
  // Not recorded in the broker's table by anyone (until this object's provisioning records it).
  bool fresh_;
};

class DatabaseBroker : public Xib::Hosting::ResourceBroker {
 public:
  // Creates the broker's table in the state database when it is missing.
  explicit DatabaseBroker(const DatabaseServer& server);

  bool isResourceConfigurationCompatible(
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override;
  Xib::Util::SharedList<Xib::Provision::ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) override;
  bool isResourceCompatibleWithConfiguration(
      const Xib::Hosting::Resource& resource,
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override;
  Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>
  getResourcesCompatibleWithConfiguration(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  boost::shared_ptr<Xib::Hosting::Resource> newResource(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  bool resourceExists(const std::string& resourceId) override;
  boost::shared_ptr<Xib::Hosting::Resource> getResource(
      const std::string& resourceId, boost::optional<std::string> consumer) override;

  // Drops every database, backup and account recorded in the broker's table, and the rows.
  void dropAll();
  // The records of the broker's table.
  std::vector<MariaDbDatabase::Record> records();

  const DatabaseServer& server() const { return server_; }
  // The broker's table as its statements name it.
  std::string stateTable() const;
  // On the broker's connection of that kind, kept open between statements (made again after a
  // failure, and in a forked child, which leaves its parent's alone).
  void execute(const std::string& sql, bool admin) const;
  std::vector<std::vector<std::string>> query(const std::string& sql, bool admin) const;
  // The server's version, read once per admin connection.
  std::string serverVersion() const;

  // Called with a backup's id once its copy is dropped (removeBackup): where tests of a removal
  // stop or kill the process that runs it.
  std::function<void(const std::string&)> afterBackupRemoved;

 private:
  // Runs `work` on the kept connection of that kind.
  template <typename Work>
  auto onConnection(bool admin, Work work) const;

  DatabaseServer server_;
  mutable std::mutex connectionsLock_;
  mutable std::unique_ptr<korvel::testing::OdbcConnection> adminConnection_, stateConnection_;
  mutable pid_t connectionsProcess_ = 0;
  // The version of the server the admin connection reaches; empty until read on it.
  mutable std::string adminServerVersion_;
};

// The factory: brokers by resource type, in the order added.
class BrokerFactory : public Xib::Hosting::ResourceBrokerFactory {
 public:
  void add(const std::string& resourceType,
           const boost::shared_ptr<Xib::Hosting::ResourceBroker>& broker);
  Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::ResourceBroker>> getResourceBrokers(
      const std::string& resourceType) const override;

 private:
  std::multimap<std::string, boost::shared_ptr<Xib::Hosting::ResourceBroker>> brokers_;
};

// A context over a registry facade; records the provisioning notices it gets.
class TestContext : public Xib::Hosting::Context {
 public:
  explicit TestContext(const Xib::Controller::Registry& registry);

  std::vector<Xib::Registry::Tag> tags() override { return tags_; }
  Xib::Controller::Registry registry() override { return registry_; }
  Xib::Hosting::ResourceBrokerFactory& resourceBrokerFactory() override { return factory_; }
  Xib::Util::SharedList<std::string> resourceBrokerApplications() override;
  void onProvisionApplicationResource(const std::string& uid) override;
  void onUnprovisionApplicationResource(const std::string& uid) override;

  BrokerFactory& factory() { return factory_; }
  std::vector<Xib::Registry::Tag>& tagList() { return tags_; }
  std::vector<std::string>& brokerApplications() { return applications_; }
  const std::vector<std::string>& provisioned() const { return provisioned_; }
  const std::vector<std::string>& unprovisioned() const { return unprovisioned_; }

 private:
  Xib::Controller::Registry registry_;
  BrokerFactory factory_;
  std::vector<Xib::Registry::Tag> tags_;
  std::vector<std::string> applications_;
  std::vector<std::string> provisioned_;
  std::vector<std::string> unprovisioned_;
};

}  // namespace korvel::hosting
