/*
 * Checks how a table's column metadata is assembled, looked up and guarded. Columns arrive either
 * one at a time through addAttribute or as an array of records through setVornMeta, which builds
 * the columns of a table that has none and only matches names on a table that already has some.
 * Key columns are kept in a separate index, and identity columns are announced to the connection
 * body. The last tests go through the database object, which caches a table's metadata once it has
 * been found.
 */
#include "QueryFixture.h"
#include "rdbms/ASAttributeMeta.h"
#include "rdbms/ASDomainMeta.h"
#include "rdbms/TypeMapping.h"

#include <gtest/gtest.h>

namespace {

using rdbms::ASAttributeMeta;
using rdbms::ASDomainMeta;
using rdbms::VornColumnMeta;
using sqlweave_test::failureOf;

const char kEncryptionRefused[] =
    "Unsupported type for encryption. Only variable length strings are supported and varchar "
    "encryption shall be explicitly allowed. Blobs encryption is still not supported!!!";

// The first false withholds permission to encrypt and the last 0 is the flags, so the column is
// neither encrypted nor a key.
ASAttributeMeta column(const std::string& name, rdbms::DBType type = rdbms::DBT_INTEGER) {
  return ASAttributeMeta(name, rdbms::getDBTypePair(type), false, true, 0, 0, 0);
}

TEST(ASAttributeMetaTest, EncryptionRule) {
  // Flag bit 0x02 asks for encryption. It is accepted only for DBT_VARCHAR with allowed set; 0x11
  // leaves the bit clear, so a DBT_CHAR passes without permission.
  struct Case {
    rdbms::DBType type;
    bool allowed;
    int flags;
    bool accepted;
  } cases[] = {
      {rdbms::DBT_VARCHAR, true, 0x02, true},  {rdbms::DBT_VARCHAR, false, 0x02, false},
      {rdbms::DBT_CHAR, true, 0x02, false},    {rdbms::DBT_BINARY, true, 0x02, false},
      {rdbms::DBT_INTEGER, true, 0x02, false}, {rdbms::DBT_CHAR, false, 0x11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << c.flags);
    // If the constructor throws, the check inside the lambda is skipped and the message is
    // returned; without an exception failureOf returns "<no failure>".
    std::string failure = failureOf([&] {
      ASAttributeMeta meta("c", rdbms::getDBTypePair(c.type), c.allowed, true, 10, 0, c.flags);
      EXPECT_EQ(meta.isEncrypted(), (c.flags & 0x02) != 0);
    });
    EXPECT_EQ(failure, c.accepted ? "<no failure>" : kEncryptionRefused);
  }
}

TEST(ASDomainMetaTest, ColumnsAreUniqueAndLookedUpExactly) {
  ASDomainMeta meta("t");
  meta.addAttribute(column("id"));
  EXPECT_EQ(failureOf([&] { meta.addAttribute(column("id")); }),
            "Table \"t\" already has attribute \"id\".");
  EXPECT_EQ(meta.attributesAmount(), 1u);
  EXPECT_EQ(failureOf([&] { meta["ID"]; }), "Table \"t\" does not have attribute \"ID\".");
  EXPECT_EQ(meta["id"].name(), "id");
  // One column makes 0 the only valid index. The key index is empty because "id" was added without
  // the key flag, so even key 0 is out of range.
  EXPECT_EQ(failureOf([&] { meta[1u]; }), "Index is out of range");
  EXPECT_EQ(failureOf([&] { meta.getKeyMeta(0); }), "Index is out of range");
}

class VornMetaTest : public sqlweave_test::QueryTest {};

TEST_F(VornMetaTest, RecordsBuildColumnsKeysAndIdentity) {
  ASDomainMeta meta = db_.domain("pkg").getMeta();
  // Stops the test here on a mismatch, since the indexed reads below rely on three columns.
  ASSERT_EQ(meta.attributesAmount(), 3u);
  EXPECT_EQ(meta[0u].name(), "id");
  EXPECT_EQ(meta[0u].IsKey(), 1);
  EXPECT_TRUE(meta[0u].isIdentity());
  EXPECT_EQ(meta[0u].label(), "Id");
  EXPECT_EQ(meta[0u].precision(), 0);
  EXPECT_EQ(meta[1u].precision(), 64);
  EXPECT_EQ(meta[1u].dbType(), rdbms::DBT_VARCHAR);
  ASSERT_EQ(meta.getKeyAttributesAmount(), 1u);
  EXPECT_EQ(meta.getKeyMeta(0).name(), "id");
  ASSERT_EQ(body_->identities.size(), 1u);
  EXPECT_EQ(body_->identities[0], std::make_pair(std::string("pkg"), std::string("id")));
  // Cached: a second instance shares the metadata and announces nothing again.
  db_.domain("pkg");
  EXPECT_EQ(body_->identities.size(), 1u);
}

TEST_F(VornMetaTest, AppliedOnceAndEmptyArraysCount) {
  // A record with a null name ends the array, so this one describes no columns. It still counts as
  // applied, which is why the second call adds nothing.
  const VornColumnMeta empty[] = {{nullptr, nullptr, 0, 0, 0}};
  ASDomainMeta meta("t");
  meta.setVornMeta(empty, *body_);
  EXPECT_TRUE(meta.isVornMetaApplied());
  EXPECT_EQ(meta.attributesAmount(), 0u);
  meta.setVornMeta(sqlweave_test::kPkgColumns, *body_);
  EXPECT_EQ(meta.attributesAmount(), 0u);
}

TEST_F(VornMetaTest, DuplicateAndEncryptedRecordsAreRefused) {
  const VornColumnMeta duplicate[] = {{"a", "A", 0, rdbms::DBT_INTEGER, 1},
                                      {"a", "A", 0, rdbms::DBT_INTEGER, 0},
                                      {nullptr, nullptr, 0, 0, 0}};
  ASDomainMeta meta("t");
  EXPECT_EQ(failureOf([&] { meta.setVornMeta(duplicate, *body_); }),
            "Table \"t\" already has attribute \"a\".");
  EXPECT_FALSE(meta.isVornMetaApplied());
  // The first record was already added, with its key, when the second one failed. A failed call is
  // thus not rolled back; it only leaves the metadata unmarked as applied.
  EXPECT_EQ(meta.getKeyAttributesAmount(), 1u);

  // Even a varchar is refused when the encryption bit arrives through a record.
  const VornColumnMeta encrypted[] = {{"s", "S", 10, rdbms::DBT_VARCHAR, 0x02},
                                      {nullptr, nullptr, 0, 0, 0}};
  ASDomainMeta other("u");
  EXPECT_EQ(failureOf([&] { other.setVornMeta(encrypted, *body_); }), kEncryptionRefused);
}

TEST_F(VornMetaTest, RecordsOnDescribedColumnsOnlyReindex) {
  ASDomainMeta meta("t");
  meta.addAttribute(
      ASAttributeMeta("a", rdbms::getDBTypePair(rdbms::DBT_INTEGER), false, true, 0, 0, 0x01));
  const VornColumnMeta records[] = {{"a", "Label", 99, rdbms::DBT_VARCHAR, 0},
                                    {nullptr, nullptr, 0, 0, 0}};
  meta.setVornMeta(records, *body_);
  // Label, precision and the cleared key flag of the record are all ignored: the column keeps its
  // own description, and its own flag 0x01 still makes it a key.
  EXPECT_EQ(meta[0u].label(), "");
  EXPECT_EQ(meta[0u].precision(), 0);
  EXPECT_EQ(meta.getKeyAttributesAmount(), 1u);

  // On a table that already has columns an unknown name is an error and not a new column.
  const VornColumnMeta missing[] = {{"zz", "", 0, 3, 0}, {nullptr, nullptr, 0, 0, 0}};
  ASDomainMeta other("u");
  other.addAttribute(column("a"));
  EXPECT_EQ(failureOf([&] { other.setVornMeta(missing, *body_); }),
            "Table \"u\" does not have attribute \"zz\".");
}

TEST_F(VornMetaTest, UnregisteredTableIsNotCached) {
  // The failed lookup must leave nothing behind, or the metadata added next would not be found.
  EXPECT_EQ(failureOf([&] { db_.domain("nothing"); }), "No column metadata for table \"nothing\".");
  rdbms::VornColumnMeta late[] = {{"x", "X", 0, rdbms::DBT_INTEGER, 0},
                                  {nullptr, nullptr, 0, 0, 0}};
  db_.addMeta("nothing", late);
  EXPECT_EQ(db_.domain("nothing").size(), 1u);
}

}  // namespace
