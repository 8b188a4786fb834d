// The ODBC providers' statement text: dialect translation, escaping, masking, connection strings.
#include "dbprovider/AdoSqlText.h"

#include "dbprovider/JetDatabaseProvider.h"
#include "dbprovider/MSSQLDatabaseProvider.h"

#include <gtest/gtest.h>

namespace korvel_util {
namespace {

// Both dialects turn backticks into brackets and double-quoted strings into single-quoted ones,
// and SQL Server literals gain the N prefix. A dot inside one pair of backticks splits the name
// for SQL Server, [db].[t], but stays part of it for the local file, [db.t]. An unterminated
// literal gets no closing quote.
TEST(TranslateSql, SqlServerAndLocalFileDialects) {
  struct Case {
    const char* sql;
    const char* sqlServer;
    const char* localFile;
  };
  const Case cases[] = {
      {"select * from `t`", "select * from [t]", "select * from [t]"},
      {"select 'a''b'", "select N'a''b'", "select 'a''b'"},
      {"select \"c\"", "select N'c'", "select 'c'"},
      {"select `db`.`t`", "select [db].[t]", "select [db].[t]"},
      {"select `db.t`", "select [db].[t]", "select [db.t]"},
      {"select 'abc", "select N'abc", "select 'abc"},
      {"select \"say \"\"hi\"\"\"", "select N'say \"hi\"'", "select 'say \"hi\"'"},
      {"select 'it''s \"x\"'", "select N'it''s \"x\"'", "select 'it''s \"x\"'"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MSSQLDatabaseProvider::translate(c.sql), c.sqlServer) << c.sql;
    EXPECT_EQ(JetDatabaseProvider::translate(c.sql), c.localFile) << c.sql;
  }
}

TEST(TranslateSql, EscapedLiteralsSurviveTheTranslation) {
  MSSQLDatabaseProvider p;
  const std::string value = "a'b\"c''d";
  const std::string escaped = p.escape(value);
  // Quotes of both kinds are doubled, since the caller may put the text between either kind: '
  // becomes '' and " becomes "".
  EXPECT_EQ(escaped, "a''b\"\"c''''d");
  // Both delimiters must give the same literal. The doubled " folds to one, while '' stays doubled
  // because the result is single-quoted, so the server reads back the original value.
  EXPECT_EQ(MSSQLDatabaseProvider::translate("select '" + escaped + "'"), "select N'a''b\"c''''d'");
  EXPECT_EQ(MSSQLDatabaseProvider::translate("select \"" + escaped + "\""),
            "select N'a''b\"c''''d'");
}

TEST(ReplaceAll, InsertedTextIsNotSearchedAgain) {
  // Each of the three letters is replaced once, giving six; searching the inserted text again
  // would never end.
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replaceAll("x''y''", "''", "'"), "x'y'");
  // An empty search text matches nothing and leaves the input as it is.
  EXPECT_EQ(replaceAll("abc", "", "z"), "abc");
}

TEST(MaskSqlPasswords, PasswordLiteralsBecomeOneStar) {
  struct Case {
    const char* sql;
    const char* shown;
  };
  // One star stands for a literal of whatever length, so the length is hidden too. A doubled quote
  // does not end the literal: N'o''ld' is masked whole. NULL and the 'sa' without N stay readable,
  // and an unterminated literal is masked to the end of the statement.
  const Case cases[] = {
      {"select 1", "select 1"},
      {"SP_PASSWORD N'old', N'new'", "SP_PASSWORD N'*', N'*'"},
      {"exec sp_password NULL, N'new' , 'sa'", "exec sp_password NULL, N'*' , 'sa'"},
      {"sp_password N'o''ld', N'n''ew'", "sp_password N'*', N'*'"},
      {"ALTER LOGIN x WITH password = N'p''w' OLD_PASSWORD = N'q'",
       "ALTER LOGIN x WITH password = N'*' OLD_PASSWORD = N'*'"},
      {"sp_password N'unterminated", "sp_password N'*"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskSqlPasswords(c.sql), c.shown) << c.sql;
  // Each literal is listed twice, as written and with its doubled quotes folded. For x the two
  // forms are equal.
  EXPECT_EQ(sqlPasswordLiterals("sp_password N'o''ld', N'x'"),
            (std::vector<std::string>{"o''ld", "o'ld", "x", "x"}));
}

TEST(ConnectionStrings, ValuesAreBracedAndJetIsLocalOnly) {
  // The closing character is doubled inside the value, so it cannot end the quoting early.
  EXPECT_EQ(bracketed("a]b"), "[a]]b]");
  EXPECT_EQ(braced("p;w}d"), "{p;w}}d}");
  MSSQLDatabaseProvider sqlServer;
  // An empty database name selects master.
  EXPECT_EQ(sqlServer.connectionString("db.example", ""),
            "Driver={FreeTDS};Server={db.example};Database={master};ClientCharset={UTF-8}");
  // The host's own } becomes }} and the closing brace follows, which makes three; its "Driver="
  // therefore stays part of the server value.
  EXPECT_EQ(sqlServer.connectionString("h;Driver={x}", "d}b"),
            "Driver={FreeTDS};Server={h;Driver={x}}};Database={d}}b};ClientCharset={UTF-8}");
  JetDatabaseProvider local;
  EXPECT_EQ(local.connectionString("", "/var/db/my file.db"),
            "Driver={SQLite3};Database=/var/db/my file.db");
  EXPECT_EQ(local.connectionString("localhost", "x.db"), "Driver={SQLite3};Database=x.db");
  // The local path is written without braces, so a path holding a semicolon or a brace must be
  // refused.
  for (const char* path : {"a;Driver=x", "a{b", "a}b"}) {
    EXPECT_THROW(local.connectionString("", path), winutil::vexception) << path;
  }
  // The host is compared exactly: "localhost" passes above, but its upper-case form and the
  // loopback address do not.
  for (const char* host : {"LOCALHOST", "127.0.0.1", "db.example"}) {
    try {
      local.connectionString(host, "x.db");
      ADD_FAILURE() << host;
    } catch (const winutil::vexception& e) {
      EXPECT_EQ(e.text(), "Jet support only local databases") << host;
      EXPECT_EQ(e.locations().at(0).function, "JetDatabaseProvider::connectionString");
    }
  }
}

}  // namespace
}  // namespace korvel_util
