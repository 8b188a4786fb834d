// Resources against the harness's server: the resource database object and its handle, their
// links to parents and referenced resources, the refusals of removal and the removal of all
// resources. Applications and packages are written with plain SQL.
#include "xib/Registry/Resource.h"

#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/Descriptors.h"
#include "registry/dba_sqlweave/ResourceDBOImp.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceDBO.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Resource;
using Xib::Registry::ResourceAccessor;
using Xib::Registry::ResourceBrowser;
using Xib::Registry::ResourceDBO;
using Xib::Registry::ResourceReference;
using Xib::Registry::ResourceReferences;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
using Xib::Registry::DBAccess::ResourceDBOImp;
using xibtest::LogCapture;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using Rows = std::vector<std::vector<std::string>>;

// Expected both from objects that were not yet saved or loaded and from objects already removed.
// The tests compare the whole text, so rewording the message in the library breaks them.
const char kTransient[] = "Operation not allowed for object in transient state.";

// A package with a web service and a database service whose "db_password" is a password.
const std::string kDescriptor = korvel::testing::descriptors::webAndDatabase();

// Values are appended in list order, because the tests later read them back by index through
// valuesOf().
Property property(const std::string& name, const std::vector<std::string>& values) {
  Property result(name);
  for (const std::string& value : values) result.appendValue(value);
  return result;
}

// Flattens a property set into a map ordered by property name, so that a single comparison covers
// names, values and the order of values. Property UUIDs are dropped and must be checked apart, and
// a property without values does not show up in the result.
std::map<std::string, std::vector<std::string>> valuesOf(const PropertySet& properties) {
  std::map<std::string, std::vector<std::string>> result;
  for (const Property& p : properties) {
    for (unsigned i = 0; i < p.size(); ++i) result[p.getName()].push_back(p.getValue(i));
  }
  return result;
}

// The fixture reaches one database by two ways: the library through configuration or context, and
// plain SQL through registry. Tests change resources by the first way and look at the rows by the
// second, so a result does not rest on what the library itself reports.
class ResourceTest : public ::testing::Test {
 protected:
  // The members are already initialised when this body runs, so registry can supply the connection
  // values here. The configuration needs them set before a test asks it for a DBO factory.
  ResourceTest() {
    const auto p = parameters();
    configuration.setDBConnectionInfo("", p.at("DriverLibrary"), p.at("Host"), p.at("Port"),
                                      p.at("Database"));
    configuration.setDBAuthInfo(p.at("UserName"), p.at("Password"));
    // The process id and the registry's name keep the descriptor files of test programs running
    // side by side apart.
    metafile =
        "/tmp/xib_resource_test_" + std::to_string(getpid()) + "_" + registry.name() + ".xml";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test makes the library read it.
    std::ofstream(metafile) << kDescriptor;
  }
  ~ResourceTest() override { std::remove(metafile.c_str()); }
  // The transaction context and the encryption key are set through calls that belong to no fixture
  // object, so they would outlast the test. Without the reset, a key installed by one test could
  // encrypt the settings of the next. This runs before the members, and with them the scratch
  // registry, are destroyed.
  void TearDown() override {
    Xib::Controller::resetTransactionContext();
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
  }

  // Builds the 16 bytes an AES-128 key needs by counting up from the seed: installKey(7) gives the
  // bytes 7 to 22, installKey(99) gives 99 to 114. Different seeds therefore give different keys.
  // It must run before the save whose settings are to be encrypted.
  static void installKey(std::uint8_t seed) {
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", bytes, sizeof bytes);
  }

  // The initialiser of the member factory calls this, so it may use registry only because registry
  // is declared, and so constructed, first.
  std::map<std::string, std::string> parameters() const {
    auto parameters = registry.parameters();
    parameters["DriverLibrary"] = XIB_MYSQLBRIDGE_DRIVER;
    return parameters;
  }

  // An application of a package whose services "web" and "db" give the resource types
  // "environment" and "database"; returns the application's UID.
  std::string makeApplication(const std::string& metafileURI) {
    // The rows are written from the referenced to the referring: series, package, services,
    // configuration, application. The two UIDs are made up front because the statements below find
    // the new registry objects by them. Each call makes a package of its own, so two applications
    // in a test can have different descriptors.
    const std::string packageUID = createGUID();
    const std::string applicationUID = createGUID();
    registry.execute("INSERT INTO xib_package_series (xib_package_id) VALUES ('" + packageUID +
                     "')");
    // The highest id is the row just inserted, since nothing else writes to the table between the
    // two statements.
    const std::string series =
        std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package_series"));
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + packageUID +
                     "', 'xib.package')");
    // INSERT with SELECT turns the UID into the numeric id of the registry object within the
    // statement. The descriptor's path is pasted into the SQL text, so it must not contain a
    // quote.
    registry.execute(
        "INSERT INTO xib_package (registry_object_id, series_id, name, version, `release`, "
        "metafile_uri) SELECT id, " +
        series + ", 'Shop', '2.0', '1', '" + metafileURI +
        "' FROM xib_registry_object WHERE uid = '" + packageUID + "'");
    const std::string package = std::to_string(
        registry.queryInt("SELECT p.id FROM xib_package p JOIN xib_registry_object o ON o.id = "
                          "p.registry_object_id WHERE o.uid = '" +
                          packageUID + "'"));
    // The resource types the tests expect, "environment" for "web" and "database" for "db", match
    // these rows. Which settings are passwords is declared elsewhere, in the descriptor file that
    // metafile_uri names.
    registry.execute(
        "INSERT INTO xib_package_service (package_id, service_id, resource_type) "
        "VALUES (" +
        package + ", 'web', 'environment'), (" + package + ", 'db', 'database')");
    registry.execute(
        "INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES "
        "('" +
        createGUID() + "', " + series + ", 'y')");
    const std::string configurationId =
        std::to_string(registry.queryInt("SELECT MAX(id) FROM xib_package_configuration"));
    registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + applicationUID +
                     "', 'xib.application')");
    registry.execute(
        "INSERT INTO xib_application (registry_object_id, package_id, "
        "package_config_id, name) SELECT id, " +
        package + ", " + configurationId + ", 'shop' FROM xib_registry_object WHERE uid = '" +
        applicationUID + "'");
    return applicationUID;
  }

  // Gives the database object without a handle around it. Tests use it to set a parent UID
  // directly, or wrap it in a Resource to go through both layers.
  std::shared_ptr<ResourceDBO> newDBO() { return configuration.getDBOFactory()->newResourceDBO(); }

  // Returns the id of the row in xib_resource, not that of its registry object. The links and the
  // parent column hold this id, so expected rows are built from it.
  long long resourceId(const std::string& uid) {
    return registry.queryInt(
        "SELECT r.id FROM xib_resource r JOIN xib_registry_object o ON o.id "
        "= r.registry_object_id WHERE o.uid = '" +
        uid + "'");
  }

  // The argument is pasted behind FROM as it stands, so it may carry a WHERE clause as well as a
  // table name.
  long long count(const std::string& tableAndCondition) {
    return registry.queryInt("SELECT COUNT(*) FROM " + tableAndCondition);
  }

  // The order of these members matters: factory is initialised from parameters(), which reads
  // registry, and context comes from factory. Destruction runs the other way round, so the
  // registry outlives everything connected to it.
  ScratchRegistry registry;
  RegistryConfiguration configuration;
  RdbmsDBOFactory factory{parameters()};
  RdbmsContext context = factory.getContext();
  std::string metafile;
};

// Saves a top-level resource and a child, then checks them three ways: through the handles that
// saved them, through freshly loaded handles, and in the rows themselves.
TEST_F(ResourceTest, RoundTripWithParentApplicationAndProperties) {
  const std::string application = makeApplication(metafile);
  Resource top(configuration);
  EXPECT_EQ("xib.resource", top.getType());
  top.setApplicationUID(application);
  top.setServiceID("web");
  // The same tag is given twice on purpose: tags are a list in which duplicates survive the save,
  // as the comparison after loading shows.
  top.setTags({{"site", "main"}, {"site", "main"}});
  PropertySet properties;
  properties.insert(property("title", {"My shop", "second"}));
  // This property gets a UUID of its own, which must come back unchanged after the load.
  properties.insert(property("db_name", {"shop"}).setUUID("5d6e1c3a-0000-4000-8000-000000000001"));
  top.setProperties(properties);
  const std::string topUID = top.save();
  EXPECT_TRUE(isValidGUID(topUID));
  EXPECT_EQ(topUID, top.getUID());

  // The child takes its application from the parent, and its type is known before any save: "db"
  // is looked up as "database". The parent has to be saved first, because saving a resource with
  // an unknown parent is refused.
  Resource child(configuration, top, "db");
  EXPECT_EQ(application, child.getApplicationUID());
  EXPECT_EQ(topUID, child.getParentUID());
  EXPECT_EQ("db", child.getServiceID());
  EXPECT_EQ("database", child.getResourceType());
  const std::string childUID = child.save();

  // A new handle is used because the one that saved would only show what it already holds in
  // memory.
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(childUID));
  EXPECT_EQ(application, loaded.getApplicationUID());
  EXPECT_EQ(topUID, loaded.getParentUID());
  EXPECT_EQ("db", loaded.getServiceID());
  EXPECT_EQ("database", loaded.getResourceType());
  EXPECT_TRUE(loaded.isEnabled());
  EXPECT_TRUE(loaded.getProperties().empty());
  // A child lists its parent among its references, not unique.
  const ResourceReferences references = loaded.getResourceReferences();
  // ASSERT rather than EXPECT, since the lines below index the first element and must not run on
  // an empty list.
  ASSERT_EQ(1u, references.size());
  EXPECT_EQ(topUID, references[0].getUID());
  EXPECT_EQ("environment", references[0].getType());
  EXPECT_FALSE(references[0].isUnique());

  Resource loadedTop(configuration);
  ASSERT_TRUE(loadedTop.load(topUID));
  // The missing parent is NULL in the row and an empty string through the handle.
  EXPECT_EQ("", loadedTop.getParentUID());
  EXPECT_EQ("environment", loadedTop.getResourceType());
  EXPECT_EQ((Resource::Tags{{"site", "main"}, {"site", "main"}}), loadedTop.getTags());
  const PropertySet back = loadedTop.getProperties();
  EXPECT_EQ((std::map<std::string, std::vector<std::string>>{{"db_name", {"shop"}},
                                                             {"title", {"My shop", "second"}}}),
            valuesOf(back));
  EXPECT_EQ("5d6e1c3a-0000-4000-8000-000000000001", back.get("db_name")->getUUID());
  EXPECT_TRUE(loadedTop.getResourceReferences().empty());

  // The rows: the application's id, the parent's id and one parent link.
  const std::string top_id = std::to_string(resourceId(topUID));
  const std::string child_id = std::to_string(resourceId(childUID));
  // The inner join on the application drops rows without one, so getting two rows also proves that
  // the child was stored with its parent's application.
  EXPECT_EQ((Rows{{"web", "environment", ScratchRegistry::kNull(), "y"},
                  {"db", "database", top_id, "y"}}),
            registry.queryRows("SELECT r.service_id, r.resource_type, r.parent_resource_id, "
                               "o.enabled FROM xib_resource r JOIN xib_registry_object o ON o.id "
                               "= r.registry_object_id JOIN xib_application a ON a.id = r.app_id "
                               "ORDER BY r.id"));
  // In a link the parent is the base and the child is the dependent, with "p" as the relation. The
  // scope and branch that were never set are NULL, while the requirement is an empty string.
  EXPECT_EQ((Rows{{top_id, child_id, "p", ScratchRegistry::kNull(), ScratchRegistry::kNull(), ""}}),
            registry.queryRows("SELECT base_resource_id, dependent_resource_id, relation, "
                               "uniqueness_scope, branch, requirement_id FROM "
                               "xib_resource_adjacency_list"));
}

// Builds a resource from an application handle instead of a parent resource. The application
// supplies the UID for the type lookup, and the resource has no parent.
TEST_F(ResourceTest, TopLevelResourceOfAnApplicationHandle) {
  const std::string uid = makeApplication(metafile);
  Xib::Registry::Application application(configuration);
  ASSERT_TRUE(application.load(uid));
  Resource resource(configuration, application, "web");
  EXPECT_EQ(uid, resource.getApplicationUID());
  EXPECT_EQ("", resource.getParentUID());
  EXPECT_EQ("web", resource.getServiceID());
  EXPECT_EQ("environment", resource.getResourceType());
  const std::string saved = resource.save();
  // The inner join finds the resource only if app_id was filled in, so this checks the link to the
  // application along with the UID.
  EXPECT_EQ(saved, registry.queryText("SELECT o.uid FROM xib_resource r JOIN xib_registry_object "
                                      "o ON o.id = r.registry_object_id JOIN xib_application a "
                                      "ON a.id = r.app_id"));
}

// An explicit type wins over the lookup until the service or the application is set again. After
// that the type once more comes from the package.
TEST_F(ResourceTest, ResourceTypeIsLookedUpUntilSetAndForgottenBySetters) {
  const std::string application = makeApplication(metafile);
  std::shared_ptr<ResourceDBO> dbo = newDBO();
  // The handle is put around a database object the test supplies, which is the way the other
  // constructors leave to the library.
  Resource resource(configuration, dbo);
  // No application or no service: nothing to look up.
  EXPECT_EQ("", resource.getResourceType());
  resource.setServiceID("db");
  EXPECT_EQ("", resource.getResourceType());
  resource.setApplicationUID(application);
  EXPECT_EQ("database", resource.getResourceType());
  resource.setResourceType("custom");
  EXPECT_EQ("custom", resource.getResourceType());
  resource.setServiceID("web");
  EXPECT_EQ("environment", resource.getResourceType());
  resource.setResourceType("custom");
  // Setting the very same application still discards "custom": the setter itself resets the type,
  // not a change of value.
  resource.setApplicationUID(application);
  EXPECT_EQ("environment", resource.getResourceType());
  // A service the package does not declare: empty, stored as empty.
  resource.setServiceID("mail");
  EXPECT_EQ("", resource.getResourceType());
  // An undeclared service does not stop the save. Its type is written as an empty string, not as
  // NULL.
  const std::string uid = resource.save();
  EXPECT_EQ("", registry.queryText("SELECT resource_type FROM xib_resource"));
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ("", loaded.getResourceType());
  // An explicit type survives save and load; a later service change stores the package's.
  loaded.setResourceType("custom");
  // This save changes the type alone, so "custom" is kept although the service "mail" has no type
  // in the package.
  loaded.save();
  EXPECT_EQ("custom", registry.queryText("SELECT resource_type FROM xib_resource"));
  loaded.setServiceID("db");
  loaded.save();
  EXPECT_EQ((Rows{{"db", "database"}}),
            registry.queryRows("SELECT service_id, resource_type FROM xib_resource"));
}

// A save that changes none of the resource row's columns (the settings alone, as provisioning
// saves them) sends no UPDATE of the row; one that changes a column does, until the object is
// loaded again. A row that refuses every UPDATE shows which saves send one.
TEST_F(ResourceTest, OnlyASaveThatChangesTheRowUpdatesIt) {
  const std::string application = makeApplication(metafile);
  std::shared_ptr<ResourceDBO> inserted = newDBO();
  inserted->setApplicationUID(application);
  // No type is set here. The insert stores the package's "environment", which is the value set
  // again further down to show that an equal value counts as no change.
  inserted->setServiceID("web");
  inserted->save();
  // A BEFORE UPDATE trigger runs for each row an UPDATE matches, even if the new values equal the
  // old. A needless UPDATE would therefore fail the save instead of passing unnoticed.
  registry.execute(
      "CREATE TRIGGER resource_row_frozen BEFORE UPDATE ON xib_resource FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'resource row updated'");
  // Settings live in a table of their own, so this save has work to do and still must leave the
  // resource row alone.
  inserted->addProperty(property("a", {"1"}));
  EXPECT_NO_THROW(inserted->save());
  std::shared_ptr<ResourceDBO> loaded = newDBO();
  ASSERT_TRUE(loaded->load(inserted->getUID()));
  loaded->setResourceType("environment");  // what the row holds already
  loaded->addProperty(property("b", {"2"}));
  EXPECT_NO_THROW(loaded->save());
  // Only "b" is left of "a" and "b". A property added to a loaded object whose settings were not
  // read makes a new list, and the save stores that list in place of the old one.
  EXPECT_EQ((Rows{{"b"}}), registry.queryRows("SELECT name FROM xib_registry_object_setting"));

  // The passes build on each other: the first leaves the row as web and custom, the second loads
  // that and, by changing the service, leaves db and database.
  for (const auto& change : std::vector<std::function<void(ResourceDBO&)>>{
           [](ResourceDBO& dbo) { dbo.setResourceType("custom"); },
           [](ResourceDBO& dbo) { dbo.setServiceID("db"); },
       }) {
    std::shared_ptr<ResourceDBO> dbo = newDBO();
    ASSERT_TRUE(dbo->load(inserted->getUID()));
    change(*dbo);
    // The trigger is in force at this point, so an exception proves that the change did send an
    // UPDATE.
    EXPECT_THROW(dbo->save(), std::exception);
    // The failed save is rolled back whole, and the next one writes the row.
    registry.execute("DROP TRIGGER resource_row_frozen");
    // The same object is saved again without repeating the change. The failed save must not have
    // marked the change as written, or the row would keep its old values.
    dbo->save();
    EXPECT_EQ((Rows{{dbo->getServiceID(), dbo->getResourceType()}}),
              registry.queryRows("SELECT service_id, resource_type FROM xib_resource"));
    registry.execute(
        "CREATE TRIGGER resource_row_frozen BEFORE UPDATE ON xib_resource FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'resource row updated'");
    // Nothing was changed since the save that succeeded, yet an UPDATE is sent again: the mark set
    // by the change lasts until the object is loaded anew. The trigger had to be created again
    // first for this to show.
    EXPECT_THROW(dbo->save(), std::exception);
  }
  registry.execute("DROP TRIGGER resource_row_frozen");
}

TEST_F(ResourceTest, ResourceWithoutApplication) {
  Resource resource(configuration);
  // The service ID contains a quote and SQL text. The row must hold it character for character,
  // and the table must still be there for the query below to read.
  resource.setServiceID("x'; DROP TABLE xib_resource; --");
  PropertySet properties;
  properties.insert(property("db_password", {"clear"}));
  resource.setProperties(properties);
  const std::string uid = resource.save();
  EXPECT_EQ((Rows{{ScratchRegistry::kNull(), "x'; DROP TABLE xib_resource; --", ""}}),
            registry.queryRows("SELECT app_id, service_id, resource_type FROM xib_resource"));
  // Without an application there is no package to declare "db_password" a password, so the name
  // alone does not make the value encrypted.
  EXPECT_EQ("clear", registry.queryText("SELECT value FROM xib_registry_object_setting"));
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ("", loaded.getApplicationUID());
  EXPECT_EQ((std::map<std::string, std::vector<std::string>>{{"db_password", {"clear"}}}),
            valuesOf(loaded.getProperties()));
}

// Copying a handle does not copy the resource. Both handles work on one record, so the UID
// assigned by a save through one is seen through the other.
TEST_F(ResourceTest, CopiesShareTheRecord) {
  Resource resource(configuration);
  Resource copy = resource;
  const std::string uid = copy.save();
  EXPECT_EQ(uid, resource.getUID());
  // The flag changes in the shared record at once, but reaches the database only with the next
  // save, which may come from either handle. It is stored with the registry object, not in the
  // resource row.
  resource.disable();
  EXPECT_FALSE(copy.isEnabled());
  copy.save();
  EXPECT_EQ("n", registry.queryText("SELECT enabled FROM xib_registry_object"));
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_FALSE(loaded.isEnabled());
  loaded.enable();
  loaded.save();
  EXPECT_EQ("y", registry.queryText("SELECT enabled FROM xib_registry_object"));
  // Three saves through different handles, one of them freshly loaded, still make one row: only
  // the first inserts.
  EXPECT_EQ(1, count("xib_resource"));
}

// A load that finds nothing reports it by returning false, not by an exception. The handle then
// refuses work that needs a stored resource.
TEST_F(ResourceTest, LoadOfAnUnknownUIDLeavesTheObjectTransient) {
  Resource resource(configuration);
  EXPECT_FALSE(resource.load(createGUID()));
  EXPECT_EQ(kTransient, xibMessageOf([&] { resource.getProperties(); }));
  EXPECT_EQ(kTransient, xibMessageOf([&] { resource.getResourceReferences(); }));
  EXPECT_EQ(kTransient, xibMessageOf([&] { resource.getTags(); }));
  EXPECT_EQ(kTransient,
            xibMessageOf([&] { resource.addResourceReference(ResourceReference("u", "t")); }));
  // The UID of an object of another kind is no resource either.
  const std::string application = makeApplication(metafile);
  // This UID does exist in xib_registry_object, but with the type of an application, so finding
  // the UID there is not enough for a load.
  EXPECT_FALSE(resource.load(application));
}

TEST_F(ResourceTest, AccessorSetsTheUIDAndRefusesOtherText) {
  Resource resource(configuration);
  ResourceAccessor accessor;
  // The text is checked when it is set, before any save, and the message quotes it unchanged.
  EXPECT_EQ("Invalid UUID 'x' OR '1'='1'.",
            xibMessageOf([&] { accessor.setUID(resource, "x' OR '1'='1"); }));
  const std::string uid = createGUID();
  accessor.setUID(resource, uid);
  // A UID set beforehand is used by the insert in place of a generated one.
  EXPECT_EQ(uid, resource.save());
  EXPECT_EQ(uid, registry.queryText("SELECT uid FROM xib_registry_object"));
}

// Runs the same failure once through a missing application and once through a missing parent. Both
// must fail alike and leave nothing behind.
TEST_F(ResourceTest, UnknownApplicationOrParentIsRefusedAndLeavesNoRow) {
  const std::string missing = createGUID();
  struct Case {
    const char* name;
    bool parent;
  } cases[] = {{"application", false}, {"parent", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ResourceDBO> dbo = newDBO();
    if (c.parent) {
      dbo->setParentUID(missing);
    } else {
      dbo->setApplicationUID(missing);
    }
    dbo->setServiceID("db");
    // The UID was set on the database object. Wrapping it in a handle makes the save pass through
    // both layers, each of which logs the failure.
    Resource resource(configuration, dbo);
    LogCapture log;
    const std::string message = xibMessageOf([&] { resource.save(); });
    // Only the quoted UID is required here, so that one check serves both cases. The log lines
    // below then repeat the complete message.
    EXPECT_NE(std::string::npos, message.find("'" + missing + "'")) << message;
    const auto lines = log.lines();
    // The order shows the way of the exception: the database object logs it, rolls back its
    // session and passes it on, then the handle logs the same message and rolls back the
    // transaction. The size is asserted first because the lines are indexed.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("ResourceDBOImp::save catch Xib Controller exception:" + message, lines[0]);
    EXPECT_EQ("Session rollback", lines[1]);
    EXPECT_EQ("Resource::Impl::save catch Xib Controller exception:" + message, lines[2]);
    EXPECT_EQ("Transaction rollback", lines[3]);
    EXPECT_EQ(0, count("xib_resource"));
    EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.resource'"));
  }
}

// Saving a resource of an application needs the package's descriptor. An empty path and a path to
// a file that does not exist are refused with different messages, and neither leaves a row.
TEST_F(ResourceTest, ApplicationWhosePackageHasNoDescriptorIsRefused) {
  const std::string application = makeApplication("");
  Resource resource(configuration);
  resource.setApplicationUID(application);
  resource.setServiceID("db");
  EXPECT_EQ("Path to package meta file is empty.", xibMessageOf([&] { resource.save(); }));
  EXPECT_EQ(0, count("xib_resource"));
  const std::string unreadable = makeApplication(metafile + ".missing");
  // The same object is tried again after its first refusal. The second message names the new path,
  // so nothing of the first application was kept.
  resource.setApplicationUID(unreadable);
  EXPECT_EQ("Failed to open meta file " + metafile + ".missing for reading.",
            xibMessageOf([&] { resource.save(); }));
  // The count is limited to resources, because the two packages and two applications made here
  // have rows in the same table.
  EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.resource'"));
}

TEST_F(ResourceTest, RemovingAResourceWithChildrenIsRefused) {
  const std::string application = makeApplication(metafile);
  Resource top(configuration);
  top.setApplicationUID(application);
  top.setServiceID("web");
  top.save();
  Resource child(configuration, top, "db");
  child.save();

  // Capturing starts after the saves, so the log holds the lines of the refused removal alone.
  LogCapture log;
  const std::string message = xibMessageOf([&] { top.remove(); });
  EXPECT_EQ("Resource '" + top.getUID() + "' still has child resources and cannot be removed.",
            message);
  EXPECT_EQ(
      (std::vector<std::string>{"ResourceDBOImp::remove catch Xib Controller exception:" + message,
                                "Session rollback",
                                "Resource::Impl::remove catch Xib Controller exception:" + message,
                                "Transaction rollback"}),
      log.lines());
  // Both resources and their link are intact: the refusal has taken nothing away.
  EXPECT_EQ(2, count("xib_resource"));
  EXPECT_EQ(1, count("xib_resource_adjacency_list"));
  // The refused object still works: once the child is gone it goes too.
  child.remove();
  // Removing the child deletes its link to the parent, which is what had kept the parent from
  // being removed.
  EXPECT_EQ(0, count("xib_resource_adjacency_list"));
  top.remove();
  EXPECT_EQ(0, count("xib_resource"));
  EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.resource'"));
  // The removal stops at the resource: the application it belonged to stays.
  EXPECT_EQ(1, count("xib_application"));
  // A removed object refuses further work.
  EXPECT_EQ(kTransient, xibMessageOf([&] { top.remove(); }));
  EXPECT_EQ(kTransient, xibMessageOf([&] { top.save(); }));
}

// Here the resource is held by a plain reference and not by a child, which is refused with a
// message of its own.
TEST_F(ResourceTest, RemovingAReferencedResourceIsRefused) {
  Resource base(configuration);
  base.setResourceType("database");
  base.save();
  Resource user(configuration);
  // The referenced resource exists, so the save links to it and creates no placeholder. The count
  // of two resources below depends on this.
  user.setResourceReferences({ResourceReference(base.getUID(), "database")});
  user.save();
  EXPECT_EQ("Resource '" + base.getUID() +
                "' is still referenced by other resources and cannot be removed.",
            xibMessageOf([&] { base.remove(); }));
  EXPECT_EQ(2, count("xib_resource"));
  // The user goes with its links; then the base may go.
  user.remove();
  EXPECT_EQ(0, count("xib_resource_adjacency_list"));
  base.remove();
  EXPECT_EQ(0, count("xib_resource"));
}

// Two resources get the same dependent rows and one is removed, so the counts show both that its
// rows went and that those of the other stayed.
TEST_F(ResourceTest, RemovalTakesTheUsageReportAndLogsAlong) {
  Resource resource(configuration);
  resource.setTags({{"a", "b"}});
  PropertySet properties;
  properties.insert(property("p", {"v"}));
  resource.setProperties(properties);
  const std::string uid = resource.save();
  Resource other(configuration);
  other.save();
  // Counters hang on the report and parameters on the log entry, so each of those is inserted
  // before the rows that look up its id.
  for (const std::string& id :
       {std::to_string(resourceId(uid)), std::to_string(resourceId(other.getUID()))}) {
    registry.execute("INSERT INTO xib_resource_usage_report (resource_id, poll_interval) VALUES (" +
                     id + ", 60)");
    registry.execute(
        "INSERT INTO xib_resource_usage_counter (report_id, counter_id, value) "
        "SELECT id, 'disk', 5 FROM xib_resource_usage_report WHERE resource_id = " +
        id);
    registry.execute("INSERT INTO xib_resource_log (resource_id, uid, severity, content) VALUES (" +
                     id + ", '" + createGUID() + "', 1, 'made')");
    registry.execute(
        "INSERT INTO xib_log_param (resource_log_id, name, value) SELECT id, 'n', "
        "'v' FROM xib_resource_log WHERE resource_id = " +
        id);
  }
  resource.remove();
  for (const char* table :
       {"xib_resource", "xib_resource_usage_report", "xib_resource_usage_counter",
        "xib_resource_log", "xib_log_param", "xib_registry_object", "xib_registry_object_tag",
        "xib_registry_object_setting"}) {
    SCOPED_TRACE(table);
    // The names containing "registry_object_" are the tag and settings tables. Only the removed
    // resource had rows there, so 0 is expected. "xib_registry_object" lacks the final underscore
    // and, like the remaining tables, keeps 1 row for the other resource.
    EXPECT_EQ(std::string(table).find("registry_object_") != std::string::npos ? 0 : 1,
              count(table));
  }
}

// Builds a chain of three resources, so that rows of one table point to each other through the
// parent column, and then removes all of them in one call. Removed singly, the top one would be
// refused because of its child.
TEST_F(ResourceTest, RemoveAllClearsParentReferencesFirst) {
  const std::string application = makeApplication(metafile);
  Resource top(configuration);
  top.setApplicationUID(application);
  top.setServiceID("web");
  top.save();
  Resource child(configuration, top, "db");
  child.save();
  Resource grandchild(configuration, child, "db");
  // No resource has this UID, so the save creates a placeholder for it. That makes the fourth row
  // counted below.
  grandchild.setResourceReferences({ResourceReference(createGUID(), "mail")});
  grandchild.save();
  registry.execute(
      "INSERT INTO xib_resource_usage_report (resource_id) SELECT MIN(id) FROM "
      "xib_resource");
  EXPECT_EQ(4, count("xib_resource"));

  ResourceAccessor().removeAll(configuration);
  for (const char* table :
       {"xib_resource", "xib_resource_adjacency_list", "xib_resource_usage_report",
        "xib_registry_object WHERE type = 'xib.resource'"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(0, count(table));
  }
  EXPECT_EQ(1, count("xib_application"));
  // The two registry objects left are the package and the application.
  EXPECT_EQ(2, count("xib_registry_object"));
  // Nothing to remove is no error.
  ResourceAccessor().removeAll(configuration);
}

// Inside an open transaction, removing all resources takes part in it instead of committing by
// itself. The rollback therefore brings the resource back.
TEST_F(ResourceTest, RemoveAllInsideATransactionWaitsForItsCommit) {
  Resource resource(configuration);
  resource.save();
  {
    Xib::Controller::Transaction transaction(context.getStorageDescriptor());
    ResourceAccessor().removeAll(configuration);
    // The plain SQL query runs outside the transaction, so it still sees the resource although the
    // removal has been made.
    EXPECT_EQ(1, count("xib_resource"));
    transaction.rollback();
  }
  EXPECT_EQ(1, count("xib_resource"));
}

// A save inside an outer transaction commits nothing by itself: the row is invisible to the
// outside query until the outer commit.
TEST_F(ResourceTest, SaveInsideAnOuterTransactionCommitsWithIt) {
  Resource resource(configuration);
  {
    Xib::Controller::Transaction transaction(context.getStorageDescriptor());
    resource.save();
    EXPECT_EQ(0, count("xib_resource"));
    transaction.commit();
  }
  EXPECT_EQ(1, count("xib_resource"));
}

// Follows references through their whole life: a placeholder is created, shared by a second
// resource, its link is changed in place, another is added, and one is dropped.
TEST_F(ResourceTest, ReferencesArePlaceholdersLinksAndUpdatesInPlace) {
  const std::string missing = createGUID();
  ResourceReference unique(missing, "mysql");
  // An empty scope still makes the reference unique. It is stored as relation "e" with an empty
  // string as scope, where a reference that is not unique has "o" and NULL.
  unique.setUnique("");
  unique.setRequirementID("db-req");
  unique.setBranch("main");
  Resource first(configuration);
  first.setResourceReferences({unique});
  first.save();
  // A placeholder with the reference's UID and type, enabled, without service or application.
  EXPECT_EQ((Rows{{"mysql", "", ScratchRegistry::kNull(), ScratchRegistry::kNull(), "y"}}),
            registry.queryRows("SELECT r.resource_type, r.service_id, r.app_id, "
                               "r.parent_resource_id, o.enabled FROM xib_resource r JOIN "
                               "xib_registry_object o ON o.id = r.registry_object_id WHERE "
                               "o.uid = '" +
                               missing + "'"));
  EXPECT_EQ((Rows{{"e", "", "main", "db-req"}}),
            registry.queryRows("SELECT relation, uniqueness_scope, branch, requirement_id FROM "
                               "xib_resource_adjacency_list"));

  // A second resource referencing the same UID links to the same placeholder.
  ResourceReference shared(missing, "other-type");
  Resource second(configuration);
  second.setResourceReferences({shared});
  second.save();
  // The first resource, its placeholder and the second resource make three. A second placeholder
  // for the same UID would make four.
  EXPECT_EQ(3, count("xib_resource"));
  EXPECT_EQ(1, count("xib_resource_adjacency_list WHERE relation = 'o' AND branch IS NULL AND "
                     "uniqueness_scope IS NULL"));
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(DISTINCT base_resource_id) FROM "
                                 "xib_resource_adjacency_list"));

  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(first.getUID()));
  ResourceReferences references = loaded.getResourceReferences();
  ASSERT_EQ(1u, references.size());
  EXPECT_EQ(missing, references[0].getUID());
  // The second resource named the type "other-type" for this UID and was saved before this load.
  // The placeholder still has the type it was created with.
  EXPECT_EQ("mysql", references[0].getType());
  EXPECT_TRUE(references[0].isUnique());
  EXPECT_EQ("", references[0].getUniquenessScope());
  EXPECT_EQ("db-req", references[0].getRequirementID());
  EXPECT_EQ("main", references[0].getBranch());

  // Changed branch and requirement: the same link row, rewritten; unique flag unchanged.
  const long long linkId =
      registry.queryInt("SELECT id FROM xib_resource_adjacency_list WHERE relation = 'e'");
  // A branch set to an empty string is stored as such and not as NULL. The expected rows below
  // show both: empty for this link, NULL for the added one, whose branch was never set.
  references[0].setBranch("");
  references[0].setRequirementID("db-req-2");
  Resource extra(configuration);
  extra.save();
  ResourceReference added(extra.getUID(), "ignored");
  added.setUnique("scope");
  references.push_back(added);
  loaded.setResourceReferences(references);
  loaded.save();
  // The ids show what was rewritten and what was inserted. The first link keeps linkId, the link
  // of the second resource took the next number, and so the added one gets linkId + 2. Deleting
  // and inserting the first link again would have changed its id.
  EXPECT_EQ((Rows{{std::to_string(linkId), "e", "", "", "db-req-2"},
                  {std::to_string(linkId + 2), "e", "scope", ScratchRegistry::kNull(), ""}}),
            registry.queryRows("SELECT l.id, relation, uniqueness_scope, branch, requirement_id "
                               "FROM xib_resource_adjacency_list l WHERE dependent_resource_id = " +
                               std::to_string(resourceId(first.getUID())) + " ORDER BY l.id"));

  // A list without one of them deletes that link only; saving again changes nothing.
  loaded.setResourceReferences({added});
  loaded.save();
  loaded.save();
  EXPECT_EQ(1, count("xib_resource_adjacency_list WHERE dependent_resource_id = " +
                     std::to_string(resourceId(first.getUID()))));
  // The first resource, the placeholder, the second and the extra one. Dropping a link does not
  // remove the placeholder it led to.
  EXPECT_EQ(4, count("xib_resource"));
}

// The parent link is kept in the same table as the references, but replacing the list of
// references must not touch it, whether the new list is filled or empty.
TEST_F(ResourceTest, ParentLinkSurvivesEveryReferenceList) {
  Resource top(configuration);
  top.save();
  Resource child(configuration, top, "svc");
  Resource base(configuration);
  base.save();
  child.setResourceReferences({ResourceReference(base.getUID(), "t")});
  child.save();
  // One link to the parent and one to the base, although the list that was set names the base
  // alone.
  EXPECT_EQ(2, count("xib_resource_adjacency_list"));
  child.setResourceReferences({});
  child.save();
  EXPECT_EQ((Rows{{"p"}}), registry.queryRows("SELECT relation FROM xib_resource_adjacency_list"));
  // After the insert the references are read back from the links.
  Resource again(configuration);
  ASSERT_TRUE(again.load(child.getUID()));
  // The one reference is the parent, which a loaded child lists among its references.
  ASSERT_EQ(1u, again.getResourceReferences().size());
  again.addResourceReference(ResourceReference(base.getUID(), "t"));
  again.save();
  // The list saved here contains the parent as it was read plus the base. Two links mean that the
  // parent was not linked a second time as an ordinary reference.
  EXPECT_EQ(2, count("xib_resource_adjacency_list"));
}

TEST_F(ResourceTest, AReferenceWithAnInvalidUIDFailsTheWholeSave) {
  Resource resource(configuration);
  // The reference accepts any text as its UID. The check comes only with the save, which is why
  // the setter stands outside the expected failure.
  resource.setResourceReferences({ResourceReference("not-a-guid", "t")});
  LogCapture log;
  EXPECT_EQ("Invalid UUID 'not-a-guid'.", xibMessageOf([&] { resource.save(); }));
  EXPECT_EQ((std::vector<std::string>{
                "ResourceDBOImp::save catch Xib Controller exception:Invalid UUID 'not-a-guid'.",
                "Session rollback",
                "Resource::Impl::save catch Xib Controller exception:Invalid UUID 'not-a-guid'.",
                "Transaction rollback"}),
            log.lines());
  EXPECT_EQ(0, count("xib_resource"));
  // No application is made in this test, so the table must be completely empty, without even the
  // registry object of the resource being saved.
  EXPECT_EQ(0, count("xib_registry_object"));
  // Mended list: the same object saves as a new resource.
  resource.setResourceReferences({});
  // The failed save has left the object new, so this one inserts it and does not look for an
  // existing row.
  const std::string uid = resource.save();
  EXPECT_EQ(1, count("xib_resource"));
  EXPECT_EQ(uid, registry.queryText("SELECT uid FROM xib_registry_object"));
}

// Uses the database object without a handle, so a failing save logs only its own two lines,
// without those of the handle and the transaction.
TEST_F(ResourceTest, DatabaseObjectGuardsAndProtocol) {
  ResourceDBOImp dbo(context);
  EXPECT_EQ("xib.resource", dbo.getType());
  // The id is 0 until a save has inserted the row.
  EXPECT_EQ(0, dbo.getId());
  EXPECT_EQ(kTransient, xibMessageOf([&] { dbo.getProperties(); }));
  {
    LogCapture log;
    EXPECT_EQ(kTransient, xibMessageOf([&] { dbo.remove(); }));
    // Removing an object that was not saved is refused without a log line, unlike the refused save
    // at the end of this test.
    EXPECT_TRUE(log.lines().empty());
  }
  const int id = dbo.save();
  EXPECT_GT(id, 0);
  EXPECT_EQ(id, dbo.getId());
  dbo.remove();
  LogCapture log;
  // A removed object cannot be saved as a new one. This refusal is logged, and the session is
  // rolled back.
  EXPECT_EQ(kTransient, xibMessageOf([&] { dbo.save(); }));
  EXPECT_EQ((std::vector<std::string>{std::string("ResourceDBOImp::save catch Xib Controller "
                                                  "exception:") +
                                          kTransient,
                                      "Session rollback"}),
            log.lines());
}

// Shows when a save writes the settings: once they have been read, the list in memory is taken to
// be the current one and replaces what is stored.
TEST_F(ResourceTest, ReadingPropertiesMarksThemForRewriting) {
  ResourceDBOImp dbo(context);
  dbo.addProperty(property("a", {"1"}));
  // The second property of the same name is ignored: the set keeps the first, so "1" is the value
  // stored.
  dbo.addProperty(property("a", {"2"}));
  // The comma operator fixes the order: the object is saved first and only then asked for its UID.
  const std::string uid = (dbo.save(), dbo.getUID());
  EXPECT_EQ("1", registry.queryText("SELECT value FROM xib_registry_object_setting"));
  ResourceDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ(1u, loaded.getProperties().size());
  // The row is changed behind the object's back. The save below puts "1" back over "changed",
  // which shows that it rewrites the settings it has read.
  registry.execute("UPDATE xib_registry_object_setting SET value = 'changed'");
  loaded.save();
  EXPECT_EQ("1", registry.queryText("SELECT value FROM xib_registry_object_setting"));
  loaded.clearProperties();
  loaded.save();
  EXPECT_EQ(0, count("xib_registry_object_setting"));
}

// The same properties are saved under two services of one application, of which only "db" declares
// a password. Encryption therefore follows the package's descriptor and not the name of the
// setting.
TEST_F(ResourceTest, PasswordSettingsOfTheServiceAreEncryptedAtRest) {
  installKey(7);
  const std::string application = makeApplication(metafile);
  PropertySet properties;
  // The password has two values, to show that each one is encrypted and that their order survives.
  properties.insert(property("db_password", {"s3cret", "older"}));
  properties.insert(property("db_name", {"shop"}));
  Resource db(configuration);
  db.setApplicationUID(application);
  db.setServiceID("db");
  db.setProperties(properties);
  const std::string dbUID = db.save();
  // The same names under a service without password settings stay clear.
  Resource web(configuration);
  web.setApplicationUID(application);
  web.setServiceID("web");
  web.setProperties(properties);
  const std::string webUID = web.save();

  // Sorting by name and then by order number fixes the positions used below: row 0 is the database
  // name, rows 1 and 2 are the password's values.
  auto stored = [&](const std::string& uid) {
    return registry.queryRows(
        "SELECT s.name, s.value FROM xib_registry_object_setting s JOIN "
        "xib_registry_object o ON o.id = s.registry_object_id WHERE o.uid "
        "= '" +
        uid + "' ORDER BY s.name, s.order_num");
  };
  const Rows rows = stored(dbUID);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"db_name", "shop"}), rows[0]);
  for (int i : {1, 2}) {
    EXPECT_EQ("db_password", rows[i][0]);
    // rfind with position 0 can match only at the start, so a result of 0 means that the value
    // begins with this prefix. It names the cipher in the stored value.
    EXPECT_EQ(0u, rows[i][1].rfind("$AES-128-CBC$", 0)) << rows[i][1];
    EXPECT_EQ(std::string::npos, rows[i][1].find("s3cret"));
  }
  EXPECT_EQ((Rows{{"db_name", "shop"}, {"db_password", "s3cret"}, {"db_password", "older"}}),
            stored(webUID));

  const auto clear = std::map<std::string, std::vector<std::string>>{
      {"db_name", {"shop"}}, {"db_password", {"s3cret", "older"}}};
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(dbUID));
  EXPECT_EQ(clear, valuesOf(loaded.getProperties()));
  // The read marks the values for rewriting: new IVs, the same clear text.
  loaded.save();
  const Rows again = stored(dbUID);
  // The clear text is the same, but encrypting it anew with a fresh IV gives other stored text.
  // Equal text would mean that the value was not rewritten.
  EXPECT_NE(rows[1][1], again[1][1]);
  Resource reloaded(configuration);
  ASSERT_TRUE(reloaded.load(dbUID));
  EXPECT_EQ(clear, valuesOf(reloaded.getProperties()));

  // Under another key the values cannot be read, and nothing is returned in their place.
  installKey(99);
  Resource otherKey(configuration);
  // The load succeeds even under the other key, because settings are decrypted only when they are
  // asked for.
  ASSERT_TRUE(otherKey.load(dbUID));
  EXPECT_THROW(otherKey.getProperties(), std::exception);
  // The failed read has not caused a rewrite: the stored values still are those of the first key.
  EXPECT_EQ(again, stored(dbUID));
}

TEST_F(ResourceTest, ValuesTooLongForTheirColumnAreRefusedByNameBeforeAnyRowIsWritten) {
  installKey(3);
  const std::string application = makeApplication(metafile);
  // Each of these 4001 characters takes two bytes in UTF-8, 8002 in all. The expected message says
  // 4001, so the limit is counted in characters and not in bytes.
  std::string twoByte;
  for (int i = 0; i < 4001; ++i) twoByte += "\xc3\xa9";
  struct Case {
    const char* name;
    const char* service;
    Property property;
    std::string message;  // the start of the error's text
  };
  // The cases lie on different sides of the limit: far over it, just over it, over it in the
  // second value only, and over it only after encryption. The password has 3000 characters and
  // would fit in clear. Its message is compared only up to the encrypted length, which is not
  // spelled out here.
  const Case cases[] = {
      {"5000 characters", "web", property("title", {std::string(5000, 't')}),
       "The value of setting 'title' is too long: it takes 5000 characters; the limit is 4000 "
       "characters."},
      {"the second value too long", "web", property("title", {"short", std::string(4001, 't')}),
       "The value of setting 'title' is too long: it takes 4001 characters; the limit is 4000 "
       "characters."},
      {"4001 two-byte characters", "web", property("title", {twoByte}),
       "The value of setting 'title' is too long: it takes 4001 characters; the limit is 4000 "
       "characters."},
      {"a password too long once encrypted", "db",
       property("db_password", {std::string(3000, 'p')}),
       "The value of setting 'db_password' is too long: encrypted, it takes "},
      {"a name of 65 characters", "web", property(std::string(65, 'n'), {"v"}),
       "The setting name '" + std::string(64, 'n') +
           "...' is 65 characters long; the limit is 64 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertySet properties;
    properties.insert(c.property);
    Resource resource(configuration);
    resource.setApplicationUID(application);
    resource.setServiceID(c.service);
    resource.setProperties(properties);
    // The exception is caught by hand, since its text has to be compared. FAIL ends the test if
    // the save goes through.
    try {
      resource.save();
      FAIL() << "saved";
    } catch (const Xib::Util::Exception& e) {
      // A position of 0 means that the message starts with the expected text; more may follow it.
      EXPECT_EQ(0u, std::string(e.what()).find(c.message)) << e.what();
    }
    EXPECT_EQ(0, count("xib_resource"));
    EXPECT_EQ(0, count("xib_registry_object WHERE type = 'xib.resource'"));
  }

  // A stored resource keeps its value when a longer one is refused; 4000 characters fit.
  PropertySet fits;
  // Exactly 4000 characters, the longest value that is accepted.
  fits.insert(property("title", {std::string(4000, 'f')}));
  Resource resource(configuration);
  resource.setApplicationUID(application);
  resource.setServiceID("web");
  resource.setProperties(fits);
  const std::string uid = resource.save();
  PropertySet tooLong;
  tooLong.insert(property("title", {std::string(5000, 'l')}));
  resource.setProperties(tooLong);
  EXPECT_THROW(resource.save(), Xib::Util::Exception);
  // The handle that failed still holds the long value, so a fresh one is loaded to see what the
  // database kept.
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ((std::map<std::string, std::vector<std::string>>{{"title", {std::string(4000, 'f')}}}),
            valuesOf(loaded.getProperties()));
}

// UIDs are generated in one spelling and used here in another. Loading, browsing, the application
// and the parent must all treat the two as the same.
TEST_F(ResourceTest, AnUpperCaseUIDNamesTheSameResourceEverywhere) {
  const std::string application = makeApplication(metafile);
  Resource top(configuration);
  top.setApplicationUID(application);
  top.setServiceID("web");
  const std::string uid = top.save();
  std::string upper = uid;
  // The character is taken as unsigned because toupper is undefined for negative values other than
  // EOF.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Makes sure the UID has letters at all. With digits only, both spellings would be equal and the
  // test would show nothing.
  ASSERT_NE(uid, upper);

  // Loaded, browsed and named as a parent under the upper-case UID alike.
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(upper));
  EXPECT_EQ("web", loaded.getServiceID());
  ResourceBrowser::Filter filter;
  filter.UID(upper);
  ResourceBrowser browser(configuration, filter);
  browser.browse();
  // The browser was given the upper-case UID but returns it as it is stored.
  EXPECT_EQ((std::vector<std::string>{uid}), browser.getUIDs());

  std::shared_ptr<ResourceDBO> child = newDBO();
  std::string upperApplication = application;
  std::transform(upperApplication.begin(), upperApplication.end(), upperApplication.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  child->setApplicationUID(upperApplication);
  child->setParentUID(upper);
  child->setServiceID("db");
  child->save();
  // The parent was named in upper case, yet the child's row holds the id of the existing resource,
  // so the UID was resolved and not refused as unknown.
  EXPECT_EQ(std::to_string(resourceId(uid)),
            registry.queryText("SELECT parent_resource_id FROM xib_resource WHERE service_id = "
                               "'db'"));
}

// A loaded resource whose application UID changed belongs, once saved, to that application;
// its settings are kept in clear and stored under the new package's passwords. An unknown
// application, or none, is refused and changes nothing.
TEST_F(ResourceTest, SavingAfterTheApplicationChangedMovesTheResource) {
  // A key is installed from the start, so whether a value is encrypted depends on the package
  // alone.
  installKey(11);
  // The first package declares "db_password" as plain text, the second as a password.
  std::string plain = kDescriptor;
  // The text type="password" is 15 characters long, quotes included. Only its first occurrence in
  // the descriptor is replaced.
  plain.replace(plain.find("type=\"password\""), 15, "type=\"string\"");
  const std::string plainMetafile = metafile + ".plain.xml";
  std::ofstream(plainMetafile) << plain;
  const std::string from = makeApplication(plainMetafile);
  const std::string to = makeApplication(metafile);
  const std::string unknown = createGUID();
  // The LEFT JOINs keep the resource's row in the result even if it has no application, so losing
  // the application would show up as a different value.
  auto applicationOfRow = [&](const std::string& uid) {
    return registry.queryText(
        "SELECT ao.uid FROM xib_resource r JOIN xib_registry_object o ON o.id = "
        "r.registry_object_id LEFT JOIN xib_application a ON a.id = r.app_id LEFT JOIN "
        "xib_registry_object ao ON ao.id = a.registry_object_id WHERE o.uid = '" +
        uid + "'");
  };
  auto storedRows = [&](const std::string& uid) {
    return registry.queryRows(
        "SELECT r.service_id, s.name, s.value FROM xib_resource r JOIN xib_registry_object o ON "
        "o.id = r.registry_object_id JOIN xib_registry_object_setting s ON "
        "s.registry_object_id = o.id WHERE o.uid = '" +
        uid + "' ORDER BY s.name");
  };
  const auto clear = std::map<std::string, std::vector<std::string>>{{"db_password", {"s3cret"}}};
  // A non-empty refusal marks the cases in which the save must fail, and is a part of the expected
  // message.
  struct Case {
    const char* name;
    std::string application;  // set on the loaded resource
    std::string refusal;      // empty: the move succeeds
  } cases[] = {
      {"another application", to, ""},
      {"an unknown application", unknown,
       "Application '" + unknown + "' of the resource does not exist."},
      {"no application", "", "cannot leave its application."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource made(configuration);
    made.setApplicationUID(from);
    made.setServiceID("db");
    PropertySet properties;
    properties.insert(property("db_password", {"s3cret"}));
    made.setProperties(properties);
    const std::string uid = made.save();
    const Rows before = storedRows(uid);
    // The first package declares the setting as plain text, so the value is stored in clear
    // although a key is installed.
    ASSERT_EQ((Rows{{"db", "db_password", "s3cret"}}), before);

    Resource loaded(configuration);
    ASSERT_TRUE(loaded.load(uid));
    loaded.setApplicationUID(c.application);
    // The service is changed together with the application. The stored rows include the service
    // ID, so the comparison after a refusal shows that no part of the change was written.
    loaded.setServiceID("web");
    if (!c.refusal.empty()) {
      const std::string message = xibMessageOf([&] { loaded.save(); });
      EXPECT_NE(std::string::npos, message.find(c.refusal)) << message;
      EXPECT_EQ(from, applicationOfRow(uid));
      EXPECT_EQ(before, storedRows(uid));
      continue;
    }
    // For the move that succeeds, the service goes back to "db", the one whose password setting is
    // checked.
    loaded.setServiceID("db");
    loaded.save();
    EXPECT_EQ(to, applicationOfRow(uid));
    const Rows after = storedRows(uid);
    ASSERT_EQ(1u, after.size());
    // The value was in clear before the move and is now encrypted, although the test did not read
    // or set the settings of the loaded resource. The move itself stores them anew under the
    // second package's rules.
    EXPECT_EQ(0u, after[0][2].rfind("$AES-128-CBC$", 0)) << after[0][2];
    Resource reloaded(configuration);
    ASSERT_TRUE(reloaded.load(uid));
    EXPECT_EQ(to, reloaded.getApplicationUID());
    EXPECT_EQ("database", reloaded.getResourceType());
    EXPECT_EQ(clear, valuesOf(reloaded.getProperties()));
    // The same application again moves nothing and keeps the stored values.
    Resource again(configuration);
    ASSERT_TRUE(again.load(uid));
    again.setApplicationUID(to);
    again.save();
    // Comparing the encrypted text is a strict check: writing the value again would use a new IV
    // and change it.
    EXPECT_EQ(after, storedRows(uid));
  }
  // The fixture's destructor removes only the descriptor it wrote itself, so this second file is
  // removed here.
  std::remove(plainMetafile.c_str());
}

// Sums one property over the resources of one service in one application. The values are chosen to
// show which texts count, what is left out, and what happens when the sum no longer fits in 64
// bits.
TEST_F(ResourceTest, TheApplicationSumsItsResourcesPropertyAndSaturates) {
  const std::string application = makeApplication(metafile);
  const std::string other = makeApplication(metafile);
  auto resourceOf = [&](const std::string& app, const std::string& service,
                        const std::vector<std::string>& quota) {
    Resource resource(configuration);
    resource.setApplicationUID(app);
    resource.setServiceID(service);
    PropertySet properties;
    properties.insert(property("quota", quota));
    resource.setProperties(properties);
    return resource.save();
  };
  resourceOf(application, "db", {"5", "x", "-3", "7"});
  const std::string second = resourceOf(application, "db", {"+30", " 1", "2.5", ""});
  resourceOf(application, "web", {"100"});
  resourceOf(other, "db", {"1000"});
  std::shared_ptr<Xib::Registry::ApplicationDBO> dbo =
      configuration.getDBOFactory()->newApplicationDBO();
  ASSERT_TRUE(dbo->load(application));
  // The first resource gives 5 + 7 = 12, as "x" and the negative "-3" are skipped. The second
  // gives 30, as " 1", "2.5" and the empty value are skipped, so the sum is 42. The 100 of the
  // service "web" and the 1000 of the other application do not count.
  EXPECT_EQ(42, dbo->getResourcePropertyAggregatedValue("db", "quota", ""));
  // The last argument names a resource to leave out, here the one that gives 30.
  EXPECT_EQ(12, dbo->getResourcePropertyAggregatedValue("db", "quota", second));
  EXPECT_EQ(0, dbo->getResourcePropertyAggregatedValue("db", "size", ""));

  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // 42 and max - 40 already make 2 more than the largest value, so the sum stops at the maximum
  // instead of wrapping round to a negative number. The object was loaded before this resource
  // existed, so the sum is not kept from the load.
  resourceOf(application, "db", {std::to_string(max - 40), "9223372036854775807"});
  EXPECT_EQ(max, dbo->getResourcePropertyAggregatedValue("db", "quota", ""));
  // This number is itself too large for 64 bits. It must not disturb the sum, which stays at the
  // maximum.
  resourceOf(application, "db", {"99999999999999999999"});
  EXPECT_EQ(max, dbo->getResourcePropertyAggregatedValue("db", "quota", ""));
  std::shared_ptr<Xib::Registry::ApplicationDBO> otherDBO =
      configuration.getDBOFactory()->newApplicationDBO();
  ASSERT_TRUE(otherDBO->load(other));
  EXPECT_EQ(1000, otherDBO->getResourcePropertyAggregatedValue("db", "quota", ""));
}

// Needs no registry: a reference is a handle in memory. Uniqueness is a flag apart from the scope,
// so setting an empty scope still makes it unique.
TEST(ResourceReferenceTest, ValueHandle) {
  ResourceReference empty;
  EXPECT_EQ("", empty.getUID());
  EXPECT_EQ("", empty.getType());
  EXPECT_EQ("", empty.getRequirementID());
  EXPECT_EQ("", empty.getBranch());
  EXPECT_FALSE(empty.isUnique());
  EXPECT_EQ("", empty.getUniquenessScope());
  empty.setUnique("");
  EXPECT_TRUE(empty.isUnique());

  ResourceReference reference("u", "t");
  // Copies share one state: what is set through the copy is read through the original. Code that
  // alters a reference taken from a list alters it for each holder of a copy.
  ResourceReference copy = reference;
  copy.setBranch("b");
  copy.setRequirementID("r");
  copy.setUnique("s");
  EXPECT_EQ("b", reference.getBranch());
  EXPECT_EQ("r", reference.getRequirementID());
  EXPECT_TRUE(reference.isUnique());
  EXPECT_EQ("s", reference.getUniquenessScope());
  ResourceReference other;
  // Assignment shares the state just as the copy constructor does, so a change through the
  // assigned handle reaches the original.
  other = reference;
  other.setBranch("c");
  EXPECT_EQ("c", reference.getBranch());
}

}  // namespace
