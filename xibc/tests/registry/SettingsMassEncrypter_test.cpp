// Rewriting every password setting of a registry at once, against the harness's server: a
// registry with applications, resources, package configurations and backups of two packages
// of one series and of a package without passwords, protected with a first key, moved to a
// second one, and runs that fail part-way leaving every row as it was.
#include "xib/Registry/SettingsMassEncrypter.h"

#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/ApplicationDBO.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace se = Velmora::SymmetricEncryption;
using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Application;
using Xib::Registry::ApplicationBackup;
using Xib::Registry::Package;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Resource;
using Xib::Registry::ResourceBackup;
using Xib::Registry::SettingsMassEncrypter;
using xibtest::LogCapture;
using xibtest::ScratchRegistry;

// A stored value that begins with this counts as protected, both in the comparisons and in the
// LIKE patterns below.
const char kPrefix[] = "$AES-128-CBC$";
// Compared character for character with the logged lines, so keep its spelling, which differs from
// the class name.
const char kLogPrefix[] = "[SettingMassEncrypter::encrypt]: ";
const char kNull[] = "<NULL>";

// Clear values that name a password setting of their place begin with "secret-": after a run
// they are protected; every other value stays byte for byte.
bool isSecretValue(const std::string& value) { return value.rfind("secret-", 0) == 0; }

// One series "urn:shop" in two versions: 2.0 adds the global password "api_token". Service
// "web" holds the password "shared"; its child "db" holds "db_password" and an ordinary
// "shared".
std::string shopDescriptor(const std::string& version, bool withToken) {
  // Only the type of api_token depends on the version. The same name is an ordinary value in 1.0
  // and a secret in 2.0, so an object's values must be judged by the descriptor of its own
  // package.
  korvel::testing::descriptors::Package p;
  p.spec = "1.1";
  p.id = "urn:shop";
  p.name = "Shop";
  p.version = version;
  p.presentation = "<summary>A shop</summary>";
  p.globals = std::string(
                  "<setting id=\"admin_name\" type=\"string\"><name>Admin</name></setting>"
                  "<setting id=\"admin_password\" type=\"password\"><name>Password</name>"
                  "</setting><setting id=\"api_token\" type=\"") +
              (withToken ? "password" : "string") + "\"><name>Token</name></setting>";
  // "shared" is a password in web and a string in the nested db, so a setting's name alone does
  // not tell whether its value is secret.
  p.services =
      "<service id=\"web\" class=\"service\"><presentation><name>Web</name></presentation>"
      "<settings><setting id=\"title\" type=\"string\"><name>Title</name></setting>"
      "<setting id=\"shared\" type=\"password\"><name>Shared</name></setting></settings>"
      "<service id=\"db\" class=\"service\"><presentation><name>Database</name></presentation>"
      "<settings><setting id=\"db_name\" type=\"string\"><name>Name</name></setting>"
      "<setting id=\"db_password\" type=\"password\"><name>Password</name></setting>"
      "<setting id=\"shared\" type=\"string\"><name>Shared</name></setting>"
      "</settings></service></service>";
  return korvel::testing::descriptors::text(p);
}

// A package that declares no password at all, with a global setting named like a password of
// the shop.
const std::string kPlainDescriptor = [] {
  korvel::testing::descriptors::Package p;
  p.spec = "1.1";
  p.id = "urn:plain";
  p.name = "Plain";
  p.presentation = "<summary>Plain</summary>";
  p.globals = "<setting id=\"admin_password\" type=\"string\"><name>Not a secret</name></setting>";
  // The service and setting ids repeat the shop's web and shared, a password there and a plain
  // string here.
  p.services =
      "<service id=\"web\" class=\"service\"><presentation><name>Web</name></presentation>"
      "<settings><setting id=\"shared\" type=\"string\"><name>Shared</name></setting>"
      "</settings></service>";
  return korvel::testing::descriptors::text(p);
}();

// Every stored setting value of the registry, keyed by where it lives (owner kind, owner UID,
// service, name, order); NULL as kNull.
const char kAllValues[] =
    "SELECT CONCAT(o.type, '|', o.uid, '|', s.name, '|', COALESCE(s.order_num, '-')), "
    "COALESCE(s.value, '<NULL>') FROM xib_registry_object_setting s JOIN xib_registry_object o "
    "ON o.id = s.registry_object_id WHERE o.type <> 'xib.registry.key-check' "
    "UNION ALL SELECT CONCAT('configuration|', c.uid, '|', g.name, '|', g.order_num), "
    "COALESCE(g.value, '<NULL>') FROM xib_package_global_setting g JOIN "
    "xib_package_configuration c ON c.id = g.package_config_id "
    "UNION ALL SELECT CONCAT('configuration|', c.uid, '|', rc.service_id, '|', r.name, '|', "
    "r.order_num), COALESCE(r.value, '<NULL>') FROM xib_package_resource_setting r JOIN "
    "xib_package_resource_configuration rc ON rc.id = r.resource_config_id JOIN "
    "xib_package_configuration c ON c.id = rc.package_config_id";

using Values = std::map<std::string, std::string>;

// Sixteen bytes that count up from seed * 16: seed 1 gives 0x10 to 0x1f, seed 2 gives 0x20 to
// 0x2f. Seeds from 0 to 15 fit a byte and share no value with each other.
std::vector<std::uint8_t> keyBytes(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(16);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 16 + i);
  return bytes;
}

// Builds a key to check results with and leaves the process-wide key alone.
se::EncryptionKey keyOf(std::uint8_t seed) {
  const auto bytes = keyBytes(seed);
  return se::EncryptionKey("AES-128-CBC", bytes.data(), bytes.size());
}

// Sets the process-wide key. encrypt() without arguments protects with it and reencrypt() reads
// the old values with it, so it has to be in place before either runs.
void installKey(std::uint8_t seed) {
  const auto bytes = keyBytes(seed);
  se::setCurrentKey("AES-128-CBC", bytes.data(), bytes.size());
}

// An empty schema stands for no current key; reencrypt() then fails on protected values with
// NoCurrentKey.
void removeKey() { se::setCurrentKey("", nullptr, 0); }

// The pointer borrows the vector's bytes, so the vector must outlive the call. The bytes do not
// end in a zero and must not be read as a C string.
const char* keyText(const std::vector<std::uint8_t>& bytes) {
  return reinterpret_cast<const char*>(bytes.data());
}

Property property(const std::string& name, const std::vector<std::string>& values) {
  Property result(name);
  for (const std::string& value : values) result.appendValue(value);
  return result;
}

PropertySet properties(const std::vector<Property>& list) {
  PropertySet set;
  for (const Property& p : list) set.insert(p);
  return set;
}

// A property without values gets no entry, because the map is touched only in the inner loop.
// Looking up a missing name with [] then gives an empty list, which fails a comparison instead of
// throwing.
std::map<std::string, std::vector<std::string>> valuesOf(const PropertySet& set) {
  std::map<std::string, std::vector<std::string>> result;
  for (const Property& p : set) {
    for (unsigned i = 0; i < p.size(); ++i) result[p.getName()].push_back(p.getValue(i));
  }
  return result;
}

// The clear text under `key`, or "<undecryptable>".
std::string clearUnder(const std::string& stored, const se::EncryptionKey& key) {
  // A wrong key may raise or may yield other text; neither result equals the expected clear value.
  try {
    return se::decrypt(stored, key);
  } catch (const se::Exception&) {
    return "<undecryptable>";
  }
}

// Gives each test its own registry and descriptor directory. build() fills the registry with clear
// values, "clear" keeps a picture of them, and the tests compare later states with that picture.
class SettingsMassEncrypterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key belongs to the process, not to the fixture, so one left by an earlier test has to go
    // first.
    removeKey();
    // mkdtemp writes the final name into this buffer, so it has to be a writable array.
    char pattern[] = "/tmp/xib-mass-encrypt-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    directory = pattern;
    build();
    // Taken only after build() has turned the protected rows back into clear text; every later
    // check relies on that.
    clear = values();
  }
  void TearDown() override {
    // Runs while the registry member still exists, since members are destroyed after TearDown().
    Xib::Controller::resetTransactionContext();
    removeKey();
    const int status = std::system(("rm -rf '" + directory + "'").c_str());
    (void)status;
  }

  // Registers a package along with its descriptor file. The file has to stay in place for the
  // whole test, because a run reads the descriptors again and stops when one is gone.
  Package registerPackage(const std::string& text) {
    const Xib::Meta::PackageInfo info(text);
    Package package(configuration, info);
    // A fresh GUID keeps the descriptors apart in the one directory. The .zip path passed below is
    // only a name; no such file is created.
    const std::string path = directory + "/" + createGUID() + ".xml";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the package is saved.
    std::ofstream(path) << text;
    package.relocate(directory, path + ".zip", path);
    package.save();
    return package;
  }

  // Saves the application first, because its settings are then written through a DBO that is
  // loaded by the saved UID.
  Application application(const Package& package, const std::string& configurationUID,
                          const PropertySet& settings) {
    Application result(configuration, package);
    result.setDefaultConfiguration(configurationUID);
    result.save();
    auto dbo = configuration.getDBOFactory()->newApplicationDBO();
    // An ASSERT macro returns without a value and cannot be used in a function that returns an
    // Application, hence EXPECT.
    EXPECT_TRUE(dbo->load(result.getUID()));
    dbo->setProperties(settings);
    dbo->save();
    return result;
  }

  // Gives the id as text, ready to be joined into another statement. The condition is raw SQL and
  // should single out one row.
  std::string id(const std::string& table, const std::string& condition) {
    return std::to_string(registry.queryInt("SELECT id FROM " + table + " WHERE " + condition));
  }

  // A configuration with no settings adds no row to values(), which suits the application that has
  // nothing to protect.
  std::string emptyPackageConfiguration(std::int32_t series) {
    const std::string uid = createGUID();
    registry.execute(
        "INSERT INTO xib_package_configuration (uid, series_id, is_primary) VALUES ('" + uid +
        "', " + std::to_string(series) + ", 'y')");
    return uid;
  }

  // A package configuration of the shop's series, written as its handle stores it.
  std::string packageConfiguration(std::int32_t series) {
    // Adds five secrets: two global ones and three of resources. api_token is one of them although
    // 1.0 declares it a string, because the configuration serves both versions of the series and
    // 2.0 declares it a password.
    const std::string uid = emptyPackageConfiguration(series);
    const std::string config = id("xib_package_configuration", "uid = '" + uid + "'");
    registry.execute(
        "INSERT INTO xib_package_global_setting (package_config_id, name, value, order_num) "
        "VALUES (" +
        config + ", 'admin_password', 'secret-cfg', 0), (" + config +
        ", 'admin_name', 'cfg admin', 0), (" + config + ", 'api_token', 'secret-cfg-token', 0)");
    registry.execute(
        "INSERT INTO xib_package_resource_configuration (package_config_id, service_id, "
        "resource_type) VALUES (" +
        config + ", 'web', 'environment'), (" + config + ", 'db', 'database')");
    const std::string web = id("xib_package_resource_configuration",
                               "service_id = 'web' AND package_config_id = " + config);
    const std::string db = id("xib_package_resource_configuration",
                              "service_id = 'db' AND package_config_id = " + config);
    // db_password has two values, with order numbers 0 and 1, so a run that handled only the first
    // value of a setting would be noticed.
    registry.execute(
        "INSERT INTO xib_package_resource_setting (resource_config_id, name, value, order_num) "
        "VALUES (" +
        web + ", 'shared', 'secret-cfg-shared', 0), (" + web + ", 'title', 'cfg title', 0), (" +
        db + ", 'shared', 'cfg shared db', 0), (" + db + ", 'db_password', 'secret-cfg-db', 0), (" +
        db + ", 'db_password', 'secret-cfg-db-2', 1)");
    return uid;
  }

  // Registries made before passwords were always protected hold them in clear text. The
  // handles no longer store such rows: they are saved under a passing key and turned back into
  // clear text here.
  void turnIntoClearText(const se::EncryptionKey& key) {
    for (const std::string table : {"xib_registry_object_setting", "xib_package_global_setting",
                                    "xib_package_resource_setting"}) {
      // DISTINCT is enough, because the update below matches by stored text and so changes all
      // rows that hold the same protected value at once.
      for (const auto& row : registry.queryRows("SELECT DISTINCT value FROM " + table +
                                                " WHERE value LIKE '" + kPrefix + "%'")) {
        const std::string clearText = se::decrypt(row.at(0), key);
        static const char kHex[] = "0123456789abcdef";
        // Two hex digits for each byte, so 's' (0x73) becomes "73". Quotes in a value, such as
        // those in the database password, then need no escaping in the statement.
        std::string hex;
        for (unsigned char c : clearText) {
          hex += kHex[c >> 4];
          hex += kHex[c & 15];
        }
        // UNHEX gives binary data; CONVERT makes it utf8mb4 text again for the column.
        registry.execute("UPDATE " + table + " SET value = CONVERT(UNHEX('" + hex +
                         "') USING utf8mb4) WHERE value = '" + row.at(0) + "'");
      }
    }
  }

  // The registry every case starts from, all values in clear text.
  void build() {
    // This key serves only while the registry is built. The handles save under it,
    // turnIntoClearText() undoes it, and it is removed at the end.
    installKey(9);
    Package v1 = registerPackage(shopDescriptor("1.0", false));
    Package v2 = registerPackage(shopDescriptor("2.0", true));
    Package plain = registerPackage(kPlainDescriptor);
    // Both shop versions belong to one series, so this configuration is used by the application of
    // each of them.
    const std::string shopConfiguration = packageConfiguration(v1.getSeries());

    // Two values for one password, and an api_token that has to stay readable because this
    // application is of version 1.0.
    Application shop =
        application(v1, shopConfiguration,
                    properties({property("admin_name", {"root"}),
                                property("admin_password", {"secret-a1", "secret-a1 second"}),
                                property("api_token", {"token of 1.0 is no secret"})}));
    shopUID = shop.getUID();
    Resource web(configuration, shop, "web");
    web.setProperties(
        properties({property("title", {"My shop"}), property("shared", {"secret-shared-web"})}));
    webUID = web.save();
    Resource db(configuration, web, "db");
    // The password contains both kinds of quote, to show that they survive encryption, storage and
    // the way back.
    db.setProperties(
        properties({property("db_name", {"shop"}), property("db_password", {"secret-db 'pw\""}),
                    property("shared", {"shared of db is no secret"})}));
    dbUID = db.save();

    Application newer = application(v2, shopConfiguration,
                                    properties({property("admin_password", {"secret-a2"}),
                                                property("api_token", {"secret-token-2.0"})}));
    // A NULL password value holds nothing to protect.
    registry.execute(
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, order_num) "
        "SELECT id, 'admin_password', NULL, 7 FROM xib_registry_object WHERE uid = '" +
        newer.getUID() + "'");

    // The setting names match passwords of the shop, but this package declares them as strings, so
    // they must come through unchanged.
    Application other =
        application(plain, emptyPackageConfiguration(plain.getSeries()),
                    properties({property("admin_password", {"plain is no secret"})}));
    Resource otherWeb(configuration, other, "web");
    otherWeb.setProperties(properties({property("shared", {"plain shared is no secret"})}));
    otherWeb.save();

    ApplicationBackup backup(configuration, shop);
    backup.setBackupID("ext-1");
    backupUID = backup.save();
    // A resource backup of its own, without an application backup.
    ResourceBackup lone(configuration, db);
    loneBackupUID = lone.save();
    // Has to follow the last save. A row still protected under this key would be skipped by
    // encrypt() and could not be read with any key the tests use.
    turnIntoClearText(keyOf(9));
    removeKey();
  }

  // Reads the database afresh on each call. The query leaves out the key check's object, so a
  // check written by a run does not disturb comparisons between two pictures.
  Values values() {
    Values result;
    for (const auto& row : registry.queryRows(kAllValues)) result[row.at(0)] = row.at(1);
    return result;
  }

  // Every value of `clear` that is a secret reads back under `key` and is protected; every
  // other value is unchanged.
  void expectProtectedUnder(const Values& now, const se::EncryptionKey& key) {
    // With fewer or more rows the comparison by place makes no sense, so the helper stops here.
    ASSERT_EQ(clear.size(), now.size());
    int secrets = 0;
    for (const auto& entry : clear) {
      SCOPED_TRACE(entry.first);
      const std::string& stored = now.at(entry.first);
      if (isSecretValue(entry.second)) {
        ++secrets;
        EXPECT_EQ(0u, stored.find(kPrefix)) << stored;
        EXPECT_EQ(entry.second, clearUnder(stored, key));
      } else {
        EXPECT_EQ(entry.second, stored);
      }
    }
    // Application, resources, two backups' copies, the lone backup, configurations.
    EXPECT_EQ(16, secrets);
  }

  // Runs `action`, which must fail with `message`; nothing stored changes, and the log has the
  // failure after the run's prefix and no secret.
  template <typename Failure>
  void expectFailureChangesNothing(const std::function<void()>& action,
                                   const std::string& message) {
    // Taken just before the action, so damage that a test did on purpose beforehand is part of the
    // state to be kept. An exception of a type other than Failure leaves this helper and fails the
    // test.
    const Values before = values();
    LogCapture log;
    try {
      action();
      // Records the failure without leaving the function, so the stored values and the log are
      // still checked.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(message, e.what());
    }
    EXPECT_EQ(before, values());
    bool logged = false;
    for (const std::string& line : log.lines()) {
      // The whole line has to match: the prefix, then the message of the exception, and nothing
      // else.
      if (line == kLogPrefix + message) logged = true;
      for (const auto& entry : clear) {
        if (isSecretValue(entry.second)) {
          EXPECT_EQ(std::string::npos, line.find(entry.second)) << line;
        }
      }
    }
    EXPECT_TRUE(logged);
  }

  // Declared before the configuration, which is initialised from it; members are set up in the
  // order of their declaration.
  ScratchRegistry registry;
  RegistryConfiguration configuration = xibtest::configurationFor(registry);
  std::string directory;
  // Filled by build(), for tests that load or damage one particular object.
  std::string shopUID, webUID, dbUID, backupUID, loneBackupUID;
  Values clear;
};

TEST_F(SettingsMassEncrypterTest, EncryptProtectsEveryPasswordOfEveryPlaceAndNothingElse) {
  const auto first = keyBytes(1);
  // No current key is set here, so the key passed in is the only one the run can use.
  SettingsMassEncrypter(configuration).encrypt(keyText(first));
  const Values once = values();
  expectProtectedUnder(once, keyOf(1));
  // The process-wide key is not touched.
  EXPECT_EQ("", se::currentKey().schema());

  // Protected values stay as they are, whichever key protects them.
  const auto second = keyBytes(2);
  // Runs through an object that was copy-constructed and then assigned, so that both ways of
  // copying are exercised.
  SettingsMassEncrypter copy(configuration);
  copy = SettingsMassEncrypter(configuration);
  // A second key is given, yet the values must equal those of the first run: encrypt() passes over
  // what is already protected and does not move it to another key.
  copy.encrypt(keyText(second), second.size());
  EXPECT_EQ(once, values());

  // Without a key anywhere every value is written back unchanged.
  const Values before = values();
  SettingsMassEncrypter(configuration).encrypt();
  EXPECT_EQ(before, values());
}

TEST_F(SettingsMassEncrypterTest, EncryptWithoutArgumentsUsesTheCurrentKey) {
  installKey(3);
  SettingsMassEncrypter(configuration).encrypt();
  expectProtectedUnder(values(), keyOf(3));
}

TEST_F(SettingsMassEncrypterTest, ReencryptMovesEveryPasswordToTheNewKeyBackupsIncluded) {
  installKey(1);
  SettingsMassEncrypter(configuration).encrypt();
  // Kept to show that each stored secret was really rewritten, which reading it under the new key
  // alone would not prove for the text itself.
  const Values old = values();

  const auto next = keyBytes(2);
  SettingsMassEncrypter(configuration).reencrypt(keyText(next), next.size());
  const Values now = values();
  expectProtectedUnder(now, keyOf(2));
  for (const auto& entry : clear) {
    if (!isSecretValue(entry.second)) continue;
    // Three things hold for each secret: the stored text differs, the new key reads it (checked
    // above) and the old key no longer does.
    EXPECT_NE(old.at(entry.first), now.at(entry.first)) << entry.first;
    EXPECT_NE(entry.second, clearUnder(now.at(entry.first), keyOf(1))) << entry.first;
  }
  // Still the old key until the caller installs the new one.
  EXPECT_EQ(keyOf(1).key(), se::currentKey().key());

  // Read through the registry with the new key: live objects and backups alike.
  installKey(2);
  Resource db(configuration);
  ASSERT_TRUE(db.load(dbUID));
  EXPECT_EQ((std::vector<std::string>{"secret-db 'pw\""}),
            valuesOf(db.getProperties())["db_password"]);
  ApplicationBackup backup(configuration);
  ASSERT_TRUE(backup.load(backupUID));
  // Both values return in the order in which they were set.
  EXPECT_EQ((std::vector<std::string>{"secret-a1", "secret-a1 second"}),
            valuesOf(backup.getProperties())["admin_password"]);
  ResourceBackup lone(configuration);
  ASSERT_TRUE(lone.load(loneBackupUID));
  EXPECT_EQ((std::vector<std::string>{"secret-db 'pw\""}),
            valuesOf(lone.getProperties())["db_password"]);
}

TEST_F(SettingsMassEncrypterTest, ReencryptOfClearValuesProtectsThem) {
  // A current key exists but protects nothing: the values are still clear, so they go straight
  // under key 5 with nothing to decrypt first.
  installKey(4);
  const auto next = keyBytes(5);
  SettingsMassEncrypter(configuration).reencrypt(keyText(next));
  expectProtectedUnder(values(), keyOf(5));
}

TEST_F(SettingsMassEncrypterTest, AFailureAnywhereLeavesEveryValueAsItWas) {
  installKey(1);
  // Protects everything under key 1, so that the failing runs below have to decrypt each secret
  // before they can rewrite it.
  SettingsMassEncrypter(configuration).encrypt();
  const auto next = keyBytes(2);
  const SettingsMassEncrypter encrypter(configuration);
  const auto reencrypt = [&] { encrypter.reencrypt(keyText(next), next.size()); };

  // A damaged value in the last place the run visits: everything before it is rolled back.
  {
    SCOPED_TRACE("malformed value in the lone resource backup");
    registry.execute(
        "UPDATE xib_registry_object_setting SET value = '$AES-128-CBC$!!$**' WHERE name = "
        "'db_password' AND registry_object_id = (SELECT id FROM xib_registry_object WHERE uid = '" +
        loneBackupUID + "')");
    // The damaged value keeps the prefix, so the run takes it for a protected one and fails when
    // it reads the rest.
    expectFailureChangesNothing<se::BadFormat>(reencrypt, "Malformed encrypted message format");
  }
  {
    SCOPED_TRACE("protected values while no current key is set");
    removeKey();
    expectFailureChangesNothing<se::NoCurrentKey>(reencrypt, "No current key specified");
    // The next block needs the key again; without it the run would stop with the error just
    // tested.
    installKey(1);
  }
  {
    SCOPED_TRACE("a clear value that would not fit its column once protected");
    // The value fits its column now, but the 13-character prefix alone would bring 3990 characters
    // to 4003, over the limit of 4000. The row is chosen among protected values, so it belongs to
    // a password. The damaged backup value is still stored, but the run meets this row before it.
    registry.execute("UPDATE xib_package_resource_setting SET value = '" + std::string(3990, 'x') +
                     "' WHERE value LIKE '$AES%' LIMIT 1");
    // Taken after the update, since the overlong value itself must also survive the failed run.
    const Values before = values();
    LogCapture log;
    try {
      encrypter.reencrypt(keyText(next), next.size());
      ADD_FAILURE() << "no failure";
    } catch (const Xib::Util::Exception& e) {
      // Only a part of the message is compared, which is why this case does not use
      // expectFailureChangesNothing().
      EXPECT_NE(std::string::npos, std::string(e.what()).find("would be longer than 4000"));
    }
    EXPECT_EQ(before, values());
  }
}

TEST_F(SettingsMassEncrypterTest, AWrongCurrentKeyIsRefusedAndEverySecretStaysReadable) {
  const std::string checks =
      "SELECT COUNT(*) FROM xib_registry_object WHERE type = 'xib.registry.key-check'";
  EXPECT_EQ(0, registry.queryInt(checks));
  // The first run that leaves every secret under one key writes the registry's key check.
  installKey(1);
  SettingsMassEncrypter(configuration).encrypt();
  EXPECT_EQ(1, registry.queryInt(checks));

  // One secret left, as in a registry with a single password: a wrong key then gets past the
  // padding check about once in 256 tries. Found here by search, one that yields no text.
  for (const std::string table : {"xib_package_global_setting", "xib_package_resource_setting"}) {
    registry.execute("DELETE FROM " + table + " WHERE value LIKE '" + kPrefix + "%'");
  }
  // The secret that stays, picked by the lowest object id so that the choice is the same in each
  // run.
  const std::string kept = registry.queryText(
      "SELECT value FROM xib_registry_object_setting WHERE value LIKE '$AES-128-CBC$%' AND name "
      "= 'db_password' ORDER BY registry_object_id LIMIT 1");
  // The key check's own setting is spared, because the first refusal below depends on it.
  registry.execute(
      "DELETE FROM xib_registry_object_setting WHERE value LIKE '$AES-128-CBC$%' AND name <> "
      "'key_check' AND value <> '" +
      kept + "'");
  const std::string secret = se::decrypt(kept, keyOf(1));
  // A fixed seed makes the search try the same keys in the same order each time.
  std::mt19937 random(77);
  std::vector<std::uint8_t> wrong;
  // At about one key in 256 past the padding check, 200000 tries give some 780 candidates. The
  // loop ends at the first whose result contains a byte that UTF-8 does not allow.
  for (int attempt = 0; attempt < 200000 && wrong.empty(); ++attempt) {
    std::vector<std::uint8_t> bytes(16);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    try {
      // Most keys raise here and are passed over; only a key that decrypts without an error
      // reaches the test of its bytes.
      const std::string text =
          se::decrypt(kept, se::EncryptionKey("AES-128-CBC", bytes.data(), bytes.size()));
      // Bytes that never occur in UTF-8.
      if (text.find_first_of("\xc0\xc1\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff") !=
          std::string::npos) {
        wrong = bytes;
      }
    } catch (const se::Exception&) {
    }
  }
  ASSERT_FALSE(wrong.empty());

  const auto next = keyBytes(2);
  const auto reencrypt = [&] { SettingsMassEncrypter(configuration).reencrypt(keyText(next)); };
  // From here on the current key is one that decrypts the secret without an error but to the wrong
  // bytes, so the padding alone cannot expose it.
  se::setCurrentKey("AES-128-CBC", wrong.data(), wrong.size());
  {
    SCOPED_TRACE("against the key check");
    // The key check is still stored, so the run is refused by it before the secret itself has to
    // tell.
    expectFailureChangesNothing<Xib::Util::Exception>(
        reencrypt,
        "The current encryption key is not the key the registry's secrets are protected with "
        "(it does not match the registry's key check). Install the registry's key before "
        "re-encrypting; nothing was changed.");
  }
  {
    SCOPED_TRACE("a registry made before the key check");
    // Without the check, the run has only the secret to go by, and refuses because the decrypted
    // bytes are not text.
    registry.execute("DELETE FROM xib_registry_object WHERE type = 'xib.registry.key-check'");
    expectFailureChangesNothing<Xib::Util::Exception>(
        reencrypt,
        "The current encryption key does not decrypt a stored secret to text: it is not the key "
        "the registry's secrets are protected with. Nothing was changed.");
  }
  // After both refusals the secret still opens with key 1.
  EXPECT_EQ(secret, clearUnder(registry.queryText("SELECT value FROM xib_registry_object_setting "
                                                  "WHERE value LIKE '$AES-128-CBC$%'"),
                               keyOf(1)));

  // With the right key the run goes through and leaves the check of the new key.
  installKey(1);
  // The check was deleted above, so the count of one that follows shows that this run wrote a new
  // one.
  reencrypt();
  EXPECT_EQ(1, registry.queryInt(checks));
  // The name is part of the condition because the new key check is also stored with the prefix.
  EXPECT_EQ(secret, clearUnder(registry.queryText(
                                   "SELECT value FROM xib_registry_object_setting WHERE name = "
                                   "'db_password' AND value LIKE '$AES-128-CBC$%'"),
                               keyOf(2)));
  // Key 1 was right before the last run and is out of date now: the secrets and the check are
  // under key 2, so the same refusal is expected.
  installKey(1);
  const auto third = keyBytes(3);
  expectFailureChangesNothing<Xib::Util::Exception>(
      [&] { SettingsMassEncrypter(configuration).reencrypt(keyText(third)); },
      "The current encryption key is not the key the registry's secrets are protected with "
      "(it does not match the registry's key check). Install the registry's key before "
      "re-encrypting; nothing was changed.");
}

TEST_F(SettingsMassEncrypterTest, AnUnreadableDescriptorStopsTheRunBeforeAnythingChanges) {
  // Plain declares no password, yet its missing descriptor must stop the whole run and not be
  // skipped, because without it nobody can tell which of its values are secret.
  registry.execute("UPDATE xib_package SET metafile_uri = '" + directory +
                   "/missing.xml' WHERE name = 'Plain'");
  const Values before = values();
  LogCapture log;
  const auto key = keyBytes(1);
  EXPECT_THROW(SettingsMassEncrypter(configuration).encrypt(keyText(key)), std::exception);
  EXPECT_EQ(before, values());
  bool logged = false;
  // Only the prefix is compared, so the test does not depend on the wording of the read error.
  for (const std::string& line : log.lines()) logged |= line.rfind(kLogPrefix, 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(SettingsMassEncrypterTest, KeysOfAnyOtherSizeAreRefusedBeforeTheRegistryIsRead) {
  // 32 bytes, so that each size in the table stays within the buffer.
  const std::vector<char> bytes(32, 'k');
  struct Case {
    const char* key;
    std::size_t size;
    const char* message;
  };
  // The null pointer comes with the right size, which shows that a missing key is reported as such
  // and not as a wrong length.
  const Case cases[] = {
      {nullptr, 16, "No encryption key was given."},
      {bytes.data(), 0, "An encryption key must be 16 bytes long, not 0."},
      {bytes.data(), 15, "An encryption key must be 16 bytes long, not 15."},
      {bytes.data(), 17, "An encryption key must be 16 bytes long, not 17."},
      {bytes.data(), 32, "An encryption key must be 16 bytes long, not 32."},
  };
  // A registry that cannot be reached: a refused key never gets that far.
  RegistryConfiguration unreachable;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const SettingsMassEncrypter encrypter(unreachable);
    EXPECT_EQ(c.message, xibtest::xibMessageOf([&] { encrypter.encrypt(c.key, c.size); }));
    // Both methods must refuse with the same message.
    EXPECT_EQ(c.message, xibtest::xibMessageOf([&] { encrypter.reencrypt(c.key, c.size); }));
  }
  const SettingsMassEncrypter encrypter(configuration);
  // A null key is an error, unlike encrypt() with no arguments, which uses the current key.
  EXPECT_EQ("No encryption key was given.",
            xibtest::xibMessageOf([&] { encrypter.encrypt(nullptr); }));
  EXPECT_EQ(clear, values());
}

TEST_F(SettingsMassEncrypterTest, AValueSavedWhileTheRunWaitsIsTheOneItRewrites) {
  installKey(1);
  SettingsMassEncrypter(configuration).encrypt();
  // Starts at FROM so that it can follow any SELECT; the update below takes the part from WHERE
  // on.
  const std::string rows =
      "FROM xib_registry_object_setting WHERE name = 'admin_password' AND registry_object_id = "
      "(SELECT id FROM xib_registry_object WHERE uid = '" +
      shopUID + "')";

  // Another client holds the rows, as a save in progress does.
  xibtest::OdbcConnection other(registry.connectionString());
  // Without autocommit the row locks last until commit().
  other.setAutoCommit(false);
  // The two rows are the two values of the shop's admin_password.
  ASSERT_EQ(2u, other.queryRows("SELECT value " + rows + " FOR UPDATE").size());

  // Read here while the thread runs, so it has to be atomic. The failure text is a plain string
  // and is read only after join().
  std::atomic<bool> finished{false};
  std::string failure;
  const auto next = keyBytes(2);
  std::thread run([&] {
    try {
      SettingsMassEncrypter(configuration).reencrypt(keyText(next), next.size());
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Set after an error as well, so a run that fails early is also caught by the check below.
    finished = true;
  });
  // Gives the run time to reach the locked rows. It has to be waiting there when the flag is read.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // EXPECT, not ASSERT: returning here would destroy a thread that has not been joined, which ends
  // the process.
  EXPECT_FALSE(finished);
  // The save ends with a new value under the key then current.
  other.execute("UPDATE xib_registry_object_setting SET value = '" +
                se::toString(se::encrypt("secret-saved meanwhile", keyOf(1))) + "' " +
                rows.substr(rows.find("WHERE")));
  // Releases the rows, and the waiting run goes on.
  other.commit();
  run.join();
  EXPECT_EQ("", failure);

  for (const auto& row : registry.queryRows("SELECT value " + rows)) {
    // Had the run used values read before it waited, the rows would hold secret-a1 again and the
    // other client's save would be lost.
    EXPECT_EQ("secret-saved meanwhile", clearUnder(row.at(0), keyOf(2)));
  }
}

}  // namespace
