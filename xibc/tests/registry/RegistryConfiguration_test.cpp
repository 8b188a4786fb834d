// The registry configuration file and setters, the connection parameters the factory passes on,
// and the storage descriptor's key.
#include "xib/Controller/RegistryConfiguration.h"

#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Xib::Controller::RegistryConfiguration;
using Parameters = std::map<std::string, std::string>;

// A configuration file of the test's own, removed at the end.
class ConfigFile {
 public:
  // The pid and the per-process counter make the path differ between objects and between test
  // processes that run at once. The stream is a temporary, so the text is flushed and the file
  // closed before the constructor returns and a reader can open it.
  explicit ConfigFile(const std::string& text) {
    static int counter = 0;
    path_ = ::testing::TempDir() + "xib_registry_config_" + std::to_string(getpid()) + "_" +
            std::to_string(++counter) + ".xml";
    std::ofstream(path_, std::ios::binary) << text;
  }
  // The file lives only as long as this object, so a test that needs the path later must keep the
  // object in scope.
  ~ConfigFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Builds the configuration from a temporary file that is deleted on return. The result is
// constructed before the file goes, so everything the tests check afterwards must have been taken
// in by the constructor; nothing may be read lazily from the path. A parse failure leaves as an
// exception, which the calling test does not catch.
RegistryConfiguration read(const std::string& body) {
  ConfigFile file(body);
  return RegistryConfiguration(file.path());
}

// Turns the constructor's outcome into text, so a test can compare the whole message. A file that
// is accepted by mistake gives "no exception", which shows up as a plain mismatch. Only
// Xib::Util::Exception is caught; another type escapes and fails the test.
std::string parseError(const std::string& path) {
  try {
    RegistryConfiguration configuration(path);
  } catch (const Xib::Util::Exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST(RegistryConfigurationTest, DefaultsWithoutAFile) {
  // Without a file there are no database parameters, yet a factory must still be there. The length
  // 1024 is also the value that unconvertible text falls back to in the cache length test.
  RegistryConfiguration configuration;
  EXPECT_EQ(configuration.getPackageRepositoryPath(), "");
  EXPECT_FALSE(configuration.packageReimportAllowed());
  EXPECT_EQ(configuration.maxAllowedMetaInfoCacheLength(), 1024u);
  EXPECT_TRUE(configuration.getDBParams().empty());
  EXPECT_NE(configuration.getDBOFactory(), nullptr);
}

TEST(RegistryConfigurationTest, ReadsRepositoryAndDatabaseUnderAnyRoot) {
  // Besides the values, the document carries things that must not disturb reading: an arbitrary
  // root name, an attribute, a comment, an unknown element and loose text between two children of
  // Database.
  const RegistryConfiguration c = read(
      "<?xml version='1.0'?>\n<AnyRoot attr='x'><!-- note -->\n"
      "  <PackagesRepositoryRoot>/var/lib/packages</PackagesRepositoryRoot>\n"
      "  <Database><Name>registry</Name><LoginName>reg</LoginName>"
      "<LoginPassword>s3cr&amp;t</LoginPassword><DriverLibrary>mysqlbridge</DriverLibrary>"
      "<Host>db.local</Host>text between<Port>3307</Port></Database>\n"
      "  <Unknown>ignored</Unknown>\n</AnyRoot>");
  EXPECT_EQ(c.getPackageRepositoryPath(), "/var/lib/packages");
  // Element names are not the parameter keys: Name becomes Database, LoginName becomes UserName
  // and LoginPassword becomes Password, while the other three keep their names. The password also
  // shows that the entity is resolved, "s3cr&amp;t" giving "s3cr&t".
  const Parameters expected = {{"Database", "registry"}, {"UserName", "reg"},
                               {"Password", "s3cr&t"},   {"DriverLibrary", "mysqlbridge"},
                               {"Host", "db.local"},     {"Port", "3307"}};
  EXPECT_EQ(c.getDBParams(), expected);
}

TEST(RegistryConfigurationTest, ReimportOnlyForExactTrueOrOne) {
  // The comparison is exact, with neither trimming nor case folding: "TRUE" and "true " both leave
  // reimport off.
  const struct {
    const char* text;
    bool allowed;
  } cases[] = {{"true", true},   {"1", true},      {"TRUE", false}, {"yes", false},
               {" true", false}, {"true ", false}, {"", false},     {"0", false}};
  for (const auto& c : cases) {
    const RegistryConfiguration configuration =
        read(std::string("<c><AllowPackageReimport>") + c.text + "</AllowPackageReimport></c>");
    EXPECT_EQ(configuration.packageReimportAllowed(), c.allowed) << '"' << c.text << '"';
  }
  // A later other text does not withdraw an earlier "true".
  EXPECT_TRUE(read("<c><AllowPackageReimport>1</AllowPackageReimport>"
                   "<AllowPackageReimport>no</AllowPackageReimport></c>")
                  .packageReimportAllowed());
}

TEST(RegistryConfigurationTest, CacheLengthConvertsLikeLexicalCast) {
  // "-1" is accepted and wraps to 2^32 - 1 = 4294967295, whereas "4294967296" is 2^32, does not
  // fit in 32 bits and leaves the default 1024. "0" is a real value, not a request for the
  // default, and the leading space in " 7" makes the conversion fail.
  const struct {
    const char* text;
    std::uint32_t length;
  } cases[] = {{"abc", 1024u}, {"", 1024u}, {"0", 0u},     {"-1", 4294967295u},
               {"+5", 5u},     {"12", 12u}, {" 7", 1024u}, {"4294967296", 1024u}};
  for (const auto& c : cases) {
    const RegistryConfiguration configuration =
        read(std::string("<c><MaxAllowedMetaInfoCacheLength>") + c.text +
             "</MaxAllowedMetaInfoCacheLength></c>");
    EXPECT_EQ(configuration.maxAllowedMetaInfoCacheLength(), c.length) << '"' << c.text << '"';
  }
  // An unconvertible text keeps what an earlier element set.
  EXPECT_EQ(read("<c><MaxAllowedMetaInfoCacheLength>9</MaxAllowedMetaInfoCacheLength>"
                 "<MaxAllowedMetaInfoCacheLength>x</MaxAllowedMetaInfoCacheLength></c>")
                .maxAllowedMetaInfoCacheLength(),
            9u);
}

TEST(RegistryConfigurationTest, TextIsTheFirstTextChildUntrimmed) {
  // Surrounding blanks are part of the value, so a path indented in the file would keep its
  // indentation.
  EXPECT_EQ(read("<c><PackagesRepositoryRoot>  /spaced/  </PackagesRepositoryRoot></c>")
                .getPackageRepositoryPath(),
            "  /spaced/  ");
  // The comment node splits the content into two text nodes, and only the first one, "/before", is
  // used; the pieces are not joined.
  EXPECT_EQ(read("<c><PackagesRepositoryRoot>/before<!-- x -->/after</PackagesRepositoryRoot></c>")
                .getPackageRepositoryPath(),
            "/before");
  // CDATA is not a text child; a later element replaces an earlier one.
  EXPECT_EQ(read("<c><PackagesRepositoryRoot><![CDATA[/cdata]]></PackagesRepositoryRoot></c>")
                .getPackageRepositoryPath(),
            "");
  EXPECT_EQ(read("<c><PackagesRepositoryRoot>/a</PackagesRepositoryRoot>"
                 "<PackagesRepositoryRoot>/b</PackagesRepositoryRoot></c>")
                .getPackageRepositoryPath(),
            "/b");
}

TEST(RegistryConfigurationTest, EmptyDatabaseElementAddsNothingAndLaterKeysWin) {
  // Neither an element without children nor one holding only blanks may leave a key behind.
  EXPECT_TRUE(read("<c><Database/><Database>  </Database></c>").getDBParams().empty());
  // Both Database elements feed one map. The second Host overwrites "a" with "b", and the second
  // Database element adds to the map instead of clearing it. An empty Name still sets its key, so
  // Database is present with an empty value.
  const RegistryConfiguration c =
      read("<c><Database><Host>a</Host><Host>b</Host></Database><Database><Name/></Database></c>");
  const Parameters expected = {{"Host", "b"}, {"Database", ""}};
  EXPECT_EQ(c.getDBParams(), expected);
}

TEST(RegistryConfigurationTest, UnreadableOrMalformedFilesFailNamingTheFileAndWhy) {
  // The messages have two openings: "Cannot read" when the path does not lead to a regular file,
  // and "Failed to parse" when the file was read but its content is no XML document. The full text
  // is compared, so a change of wording in the reader has to be made here too.
  const std::string missing = ::testing::TempDir() + "no-such-registry-config.xml";
  EXPECT_EQ(parseError(missing), "Cannot read the Xib registry configuration file " + missing +
                                     ": there is no such file.");
  {
    ConfigFile broken("<c><PackagesRepositoryRoot>/x</c>");
    EXPECT_EQ(parseError(broken.path()), "Failed to parse the Xib registry configuration file " +
                                             broken.path() +
                                             ": it is not a well-formed XML document.");
  }
  {
    ConfigFile text("Host=db\nName=registry\n");
    EXPECT_EQ(parseError(text.path()), "Failed to parse the Xib registry configuration file " +
                                           text.path() + ": it is not a well-formed XML document.");
  }
  {
    // Zero bytes get a message of their own, apart from the one for malformed text.
    ConfigFile empty("");
    EXPECT_EQ(parseError(empty.path()), "Failed to parse the Xib registry configuration file " +
                                            empty.path() + ": it is empty, not an XML document.");
  }
  EXPECT_EQ(parseError(::testing::TempDir()), "Cannot read the Xib registry configuration file " +
                                                  ::testing::TempDir() +
                                                  ": it is a folder, not a file.");
  {
    // An existing regular file is used as if it were a folder, so the lookup fails at a middle
    // part of the path. This must be reported differently from a missing file.
    ConfigFile file("<c/>");
    const std::string below = file.path() + "/registry.xml";
    EXPECT_EQ(parseError(below), "Cannot read the Xib registry configuration file " + below +
                                     ": a part of its path is not a folder.");
  }
  // A FIFO is not read (it would hold the reader until someone writes to it).
  const std::string fifo = ::testing::TempDir() + "xib_registry_fifo_" + std::to_string(getpid());
  // The FIFO has no writer, so a reader that opened it in the ordinary blocking way would hang
  // this test instead of failing it.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(parseError(fifo), "Cannot read the Xib registry configuration file " + fifo +
                                  ": it is not a regular file.");
  ::unlink(fifo.c_str());
}

// Reading never fetches anything and leaves libxml2's process-wide state to its other users.
TEST(RegistryConfigurationTest, ExternalEntitiesAreNotLoadedAndTheParserStaysUsable) {
  // Plain text is valid content for an external entity, so if the parser did load the file, the
  // word would turn up in the element's value. The object stays in scope during the read, so the
  // file does exist when the entity is referenced.
  ConfigFile secret("TOPSECRET");
  const RegistryConfiguration c = read("<!DOCTYPE c [<!ENTITY x SYSTEM 'file://" + secret.path() +
                                       "'>]><c><PackagesRepositoryRoot>&x;</PackagesRepositoryRoot>"
                                       "<Database><DSN>&x;</DSN></Database></c>");
  EXPECT_EQ(c.getPackageRepositoryPath().find("TOPSECRET"), std::string::npos);
  // Another user of the library parses on afterwards: its parser state was not torn down.
  const std::string other = "<doc>still works</doc>";
  // The document returned here belongs to the caller, hence the xmlFreeDoc below.
  xmlDoc* doc = xmlReadMemory(other.data(), static_cast<int>(other.size()), nullptr, nullptr,
                              XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
}

TEST(RegistryConfigurationTest, ConnectionSettersReplaceEachOther) {
  RegistryConfiguration c;
  // Sets Driver, Host and Port, none of which may survive the next call: a source name and a host
  // describe two different ways to connect. Going back to a host below must drop DSN in the same
  // way.
  c.setDBConnectionInfo("MySQL", "mysqlbridge", "h", "3306", "db");
  c.setDBSourceInfo("mysqlbridge", "dsn", "db2");
  EXPECT_EQ(c.getDBParams(),
            (Parameters{{"DriverLibrary", "mysqlbridge"}, {"DSN", "dsn"}, {"Database", "db2"}}));
  // An empty port is stored as an empty value, not left out of the map.
  c.setDBConnectionInfo("MySQL", "mysqlbridge", "h", "", "db");
  EXPECT_EQ(c.getDBParams(), (Parameters{{"Driver", "MySQL"},
                                         {"DriverLibrary", "mysqlbridge"},
                                         {"Host", "h"},
                                         {"Port", ""},
                                         {"Database", "db"}}));
  c.setDBAuthInfo("u", "");
  EXPECT_EQ(c.getDBParams().at("UserName"), "u");
  EXPECT_EQ(c.getDBParams().at("Password"), "");
}

TEST(RegistryConfigurationTest, FactoryIsRebuiltOnlyWhenTheParametersChange) {
  RegistryConfiguration c;
  const auto* before = c.getDBOFactory().get();
  // No template was set, so this reset leaves the parameters as they were and the factory must be
  // the same object.
  c.resetIdentitySequenceNameTemplate();
  EXPECT_EQ(c.getDBOFactory().get(), before);
  // The repository path and the reimport flag are not database parameters, so changing them must
  // not cost a new factory.
  c.setPackageRepositoryPath("/p");
  c.setPackageReimportAllowed(true);
  EXPECT_EQ(c.getDBOFactory().get(), before);
  // Adds a parameter, so the factory is replaced. The reset below removes the key altogether
  // instead of emptying it, which is a change again and gives another factory.
  c.setIdentitySequenceNameTemplate("%t_seq");
  const auto* rebuilt = c.getDBOFactory().get();
  EXPECT_NE(rebuilt, before);
  c.resetIdentitySequenceNameTemplate();
  EXPECT_NE(c.getDBOFactory().get(), rebuilt);
  EXPECT_EQ(c.getDBParams().count("IdentitySequenceNameTemplate"), 0u);

  // The caller owns what newDBOFactory returns, and it is separate from the factory the
  // configuration holds.
  std::unique_ptr<Xib::Registry::DBOAbstractFactory> own(c.newDBOFactory());
  EXPECT_NE(own.get(), c.getDBOFactory().get());
}

TEST(RegistryConfigurationTest, CopiesShareOneConfiguration) {
  RegistryConfiguration a;
  // Copying yields a second handle, not a snapshot: what is set through b is seen through a, and
  // both give out the same factory. Code that needs an independent configuration cannot get it by
  // copying.
  RegistryConfiguration b = a;
  b.setPackageRepositoryPath("/shared");
  b.setDBAuthInfo("user", "pw");
  EXPECT_EQ(a.getPackageRepositoryPath(), "/shared");
  EXPECT_EQ(a.getDBParams().at("UserName"), "user");
  EXPECT_EQ(a.getDBOFactory(), b.getDBOFactory());
}

TEST(ConnectionParametersTest, KeepsConnectionKeysOnlyAndForcesAutoCommitOff) {
  using Xib::Registry::DBAccess::RdbmsDBOFactory;
  // The input mixes the cases: Driver and Host are empty and get dropped, ConnStr,
  // ForcePrepareOnExec and Unknown are not passed on, and AutoCommit asks for "ON" but must come
  // out as "OFF".
  const Parameters configuration = {{"DriverLibrary", "mysqlbridge"},
                                    {"Driver", ""},
                                    {"DSN", "registry"},
                                    {"Host", ""},
                                    {"Port", "3306"},
                                    {"UserName", "u"},
                                    {"Password", "p"},
                                    {"Database", "db"},
                                    {"LogLevel", "40"},
                                    {"AutoCommit", "ON"},
                                    {"ConnStr", "X=1;"},
                                    {"ForcePrepareOnExec", "on"},
                                    {"Unknown", "v"}};
  // The template is missing from the input, so the default "%t_%c_seq" is filled in.
  const Parameters expected = {{"DriverLibrary", "mysqlbridge"},
                               {"DSN", "registry"},
                               {"Port", "3306"},
                               {"UserName", "u"},
                               {"Password", "p"},
                               {"Database", "db"},
                               {"LogLevel", "40"},
                               {"AutoCommit", "OFF"},
                               {"IdentitySequenceNameTemplate", "%t_%c_seq"}};
  EXPECT_EQ(RdbmsDBOFactory::connectionParameters(configuration), expected);

  // An empty template is kept as given.
  const Parameters withTemplate = {{"IdentitySequenceNameTemplate", ""}};
  // The default applies only when the key is absent. Unlike an empty Driver or Host, an empty
  // template is passed on.
  EXPECT_EQ(RdbmsDBOFactory::connectionParameters(withTemplate).at("IdentitySequenceNameTemplate"),
            "");
}

// The configuration keeps one descriptor over its current parameters; handles share it.
TEST(RegistryConfigurationTest, DescriptorFollowsTheParameters) {
  RegistryConfiguration c;
  // Compares the kept descriptor with one built afresh from the current parameters, so a setter
  // that changes the parameters without renewing the descriptor is caught. The capture is by
  // reference, so each call sees the latest state of c.
  const auto matches = [&c] {
    return c.getStorageDescriptor().getDatabaseParameters() ==
           Xib::Controller::Registry::StorageDescriptor(c.getDBParams()).getDatabaseParameters();
  };
  EXPECT_TRUE(matches());
  c.setDBConnectionInfo("", "lib", "host-1", "3306", "db");
  EXPECT_TRUE(matches());
  EXPECT_EQ(c.getStorageDescriptor().id(), "host-1");
  // A descriptor taken earlier keeps its values.
  const Xib::Controller::Registry::StorageDescriptor before = c.getStorageDescriptor();
  // The source name replaces the host, so the id moves from "host-1" to "dsn-1", while the copy
  // taken above still answers "host-1".
  c.setDBSourceInfo("lib", "dsn-1", "db");
  EXPECT_TRUE(matches());
  EXPECT_EQ(c.getStorageDescriptor().id(), "dsn-1");
  EXPECT_EQ(before.id(), "host-1");
  c.setDBAuthInfo("u", "p");
  c.setIdentitySequenceNameTemplate("%t");
  EXPECT_TRUE(matches());
  c.resetIdentitySequenceNameTemplate();
  EXPECT_TRUE(matches());
  EXPECT_EQ(c.getStorageDescriptor().connectionKey().count("IdentitySequenceNameTemplate"), 0u);
}

TEST(StorageDescriptorTest, IdAndConnectionKey) {
  using Descriptor = Xib::Controller::Registry::StorageDescriptor;
  const Descriptor none(Parameters{{"Database", "d"}});
  // The descriptor adds an empty Host when none is given, so its parameters can differ from the
  // map it was built from.
  EXPECT_EQ(none.getDatabaseParameters(), (Parameters{{"Database", "d"}, {"Host", ""}}));
  EXPECT_EQ(none.id(), "");
  // DSN takes precedence over Host as the id; with neither, as above, the id is empty.
  EXPECT_EQ(Descriptor(Parameters{{"DSN", "x"}, {"Host", "h"}}).id(), "x");
  EXPECT_EQ(Descriptor(Parameters{{"Host", "h"}}).id(), "h");
  // Empty values do not tell connections apart; every other parameter does.
  EXPECT_EQ(none.connectionKey(), (Parameters{{"Database", "d"}}));
  // A port on one side only is enough to make the keys differ, so these two descriptors do not
  // count as the same connection.
  EXPECT_NE(Descriptor(Parameters{{"Database", "d"}, {"Port", "1"}}).connectionKey(),
            none.connectionKey());
}

}  // namespace
