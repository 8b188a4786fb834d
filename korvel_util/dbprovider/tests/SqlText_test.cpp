// Identifier quoting and the masked form of statements, on their own.
#include "dbprovider/SqlText.h"

#include <gtest/gtest.h>

namespace korvel_util {
namespace {

TEST(Backquoted, DoublesEveryBackquote) {
  EXPECT_EQ(backquoted("clients"), "`clients`");
  EXPECT_EQ(backquoted(""), "``");
  EXPECT_EQ(backquoted("a`b"), "`a``b`");
  EXPECT_EQ(backquoted("x`; DROP TABLE t; `"), "`x``; DROP TABLE t; ```");
}

TEST(MaskStatement, PasswordLiteralsBecomeOneStar) {
  struct Case {
    const char* sql;
    const char* shown;
  };
  const Case cases[] = {
      {"select 1", "select 1"},
      {"UPDATE user set Password=PASSWORD('s3cret') WHERE User='bob'",
       "UPDATE user set Password=PASSWORD('*') WHERE User='bob'"},
      // An escaped quote inside the password does not end the literal early.
      {"SET PASSWORD=PASSWORD('a\\'b''c') WHERE x", "SET PASSWORD=PASSWORD('*') WHERE x"},
      {"ALTER USER 'o\\'x'@'%' IDENTIFIED BY 'p\\'w'", "ALTER USER 'o\\'x'@'%' IDENTIFIED BY '*'"},
      {"GRANT ALL PRIVILEGES ON *.* TO 'u'@'%' IDENTIFIED BY 'pw' WITH GRANT OPTION",
       "GRANT ALL PRIVILEGES ON *.* TO 'u'@'%' IDENTIFIED BY '*' WITH GRANT OPTION"},
      {"create user u identified  by\n\"dq\"", "create user u identified  by\n\"*\""},
      {"CREATE USER u IDENTIFIED BY PASSWORD '*ABCDEF'",
       "CREATE USER u IDENTIFIED BY PASSWORD '*'"},
      {"set password = password ( 'x' )", "set password = password ( '*' )"},
      // Every occurrence, not only the first.
      {"PASSWORD('a') PASSWORD('b')", "PASSWORD('*') PASSWORD('*')"},
      // Unterminated: the rest is hidden.
      {"PASSWORD('abc", "PASSWORD('*"},
      // The keyword inside a literal or an identifier is data.
      {"insert into t values('IDENTIFIED BY ''x''')",
       "insert into t values('IDENTIFIED BY ''x''')"},
      {"select `PASSWORD('x')` from t", "select `PASSWORD('x')` from t"},
      {"select MYPASSWORD('x')", "select MYPASSWORD('x')"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maskStatement(c.sql).text, c.shown) << c.sql;
  }
}

TEST(MaskStatement, SecretsInBothFormsAndScrubbing) {
  const MaskedStatement m = maskStatement("ALTER USER 'u'@'h' IDENTIFIED BY 'p\\'w'");
  ASSERT_EQ(m.secrets.size(), 2u);
  EXPECT_EQ(m.secrets[0], "p\\'w");
  EXPECT_EQ(m.secrets[1], "p'w");
  EXPECT_EQ(scrubSecrets("near ''p\\'w'' at line 1 and p'w", m.secrets),
            "near ''*'' at line 1 and *");
  EXPECT_EQ(scrubSecrets("nothing", {""}), "nothing");
}

}  // namespace
}  // namespace korvel_util
