// The administrator password check against an account database of the test's own (never the
// machine's).
#include "korvel_util/Passwords.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace korvel_util {
namespace {

namespace fs = std::filesystem;

// The prefix selects the hash method. With no random bytes given, libcrypt fetches its own, so the
// salt differs from run to run, and a count of 0 means the default cost. The hash lies inside the
// crypt_data block, so it has to be copied into the returned string before that block is freed.
std::string hashOf(const std::string& password, const char* prefix) {
  auto data = std::make_unique<crypt_data>();
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn(prefix, 0, nullptr, 0, salt, sizeof salt), nullptr);
  const char* hash = crypt_rn(password.c_str(), salt, data.get(), sizeof(crypt_data));
  EXPECT_NE(hash, nullptr);
  return hash;
}

// Writes a fresh shadow file before each test and removes its folder afterwards, also when a check
// has failed.
class ShadowFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kutil-shadow-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The shadow format counts expiry in days since 1 January 1970, hence the division by 86400
    // seconds. The account dated yesterday is expired, and the one dated 30 days ahead is still
    // valid.
    const long today = static_cast<long>(std::time(nullptr) / 86400);
    std::ofstream out(file());
    // "first" stands before root with another password, so a check that took the first line
    // without comparing names would be noticed. The expiry date is the eighth of the nine fields.
    out << "first:" << hashOf("other", "$6$") << ":19000:0:99999:7:::\n"
        << "root:" << hashOf("s3cret", "$6$") << ":19000:0:99999:7:::\n"
        << "yes:" << hashOf("p\xC3\xA4ss w", "$y$") << ":19000:0:99999:7:::\n"
        << "locked:!" << hashOf("s3cret", "$6$") << ":19000:0:99999:7:::\n"
        << "nologin:*:19000:0:99999:7:::\n"
        << "blank::19000:0:99999:7:::\n"
        << "expired:" << hashOf("s3cret", "$6$") << ":19000:0:99999:7::" << today - 1 << ":\n"
        << "later:" << hashOf("s3cret", "$6$") << ":19000:0:99999:7::" << today + 30 << ":\n"
        << "md5:" << hashOf("s3cret", "$1$") << ":19000:0:99999:7:::\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file() const { return (dir_ / "shadow").string(); }

  fs::path dir_;
};

// The password with a zero byte inside is the subtle row: crypt reads up to the first zero, so
// "s3cret\0x" would hash just like "s3cret" and must be refused on its full length. An empty hash
// field lets nobody in, not even with an empty password, and the "!" before an otherwise matching
// hash locks the account.
TEST_F(ShadowFile, PasswordsAgainstAccounts) {
  const struct {
    const char* account;
    std::string password;
    bool expected;
  } cases[] = {
      {"root", "s3cret", true},   {"root", "s3cre", false},
      {"root", "s3cret ", false}, {"root", "S3CRET", false},
      {"root", "other", false},   {"root", std::string("s3cret\0x", 8), false},
      {"first", "other", true},   {"yes", "p\xC3\xA4ss w", true},
      {"yes", "pass w", false},   {"locked", "s3cret", false},
      {"nologin", "*", false},    {"blank", "", false},
      {"blank", "x", false},      {"expired", "s3cret", false},
      {"later", "s3cret", true},  {"md5", "s3cret", true},
      {"md5", "s3cret99", false}, {"nobody-here", "s3cret", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkShadowPassword(file(), c.account, c.password), c.expected)
        << c.account << " / " << c.password;
  }
}

// A database that cannot be read raises an error, which callers can tell from the plain false of a
// wrong password.
TEST_F(ShadowFile, UnreadableDatabaseRaises) {
  try {
    checkShadowPassword((dir_ / "missing").string(), "root", "s3cret");
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Unable to read the account database"), std::string::npos) << text;
    // The error text may end up in logs, so it must not repeat the password.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

// Strings of different length are unequal even when one begins with the other, and a zero byte
// counts like any other character instead of ending the comparison.
TEST(ConstantTime, Equality) {
  const struct {
    std::string a;
    std::string b;
    bool expected;
  } cases[] = {{"", "", true},
               {"abc", "abc", true},
               {"abc", "abd", false},
               {"abc", "ab", false},
               {"ab", "abc", false},
               {std::string("a\0b", 3), "a", false},
               {std::string("a\0b", 3), std::string("a\0b", 3), true}};
  for (const auto& c : cases) EXPECT_EQ(constantTimeEquals(c.a, c.b), c.expected) << c.a;
}

}  // namespace
}  // namespace korvel_util
