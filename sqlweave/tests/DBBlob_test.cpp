/*
 * Checks the binary buffer, whose size is not fixed: memory is obtained when a value is assigned
 * or the driver asks for it. Two ways in are covered, assigning a Binary and filling memory from
 * getMemoryOfNBytes(), and both enforce the maximum size given at construction. A refused call
 * must leave the earlier state as it was.
 */
#include "rdbms/DBBlob.h"

#include "rdbms/Buffer_t.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>

namespace {

using Platform::Types::Binary;
using rdbms::DBBlob;
using sqlweave_test::failureOf;

// Makes a value of `size` equal bytes, so tests can tell values apart by length or fill.
Binary bytes(std::size_t size, std::uint8_t fill = 0xAB) {
  Binary binary(size);
  std::memset(binary.writablePtr(), fill, size);
  return binary;
}

TEST(DBBlobTest, AnnouncesAReadAfterFetchBuffer) {
  const DBBlob blob(10);
  EXPECT_EQ(rdbms::DBT_BINARY, blob.getRDBMSType());
  EXPECT_EQ(SQL_C_BINARY, blob.sqlValueType());
  EXPECT_EQ(SQL_LONGVARBINARY, blob.parameterType());
  // The data is read after the fetch and bound anew each time, so a fresh buffer reports size 0
  // although up to 10 bytes are allowed.
  EXPECT_TRUE(blob.getDataNeeded());
  EXPECT_TRUE(blob.needBindingEveryTime());
  EXPECT_TRUE(blob.IsNull());
  EXPECT_EQ(10u, blob.maxSize());
  EXPECT_EQ(0, blob.bufferSize());
}

// A maximum of 0 means no limit, so 100000 bytes fit there. With a maximum of 10, 10 bytes are
// accepted and 11 refused, and an empty value has length 0.
TEST(DBBlobTest, MaximumSizeLimitsAssignment) {
  const struct {
    unsigned maxSize;
    std::size_t size;
    bool accepted;
  } cases[] = {
      {10, 10, true},
      {10, 11, false},
      {0, 100000, true},
      {1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxSize) + " <- " + std::to_string(c.size));
    DBBlob blob(c.maxSize);
    if (c.accepted) {
      blob = bytes(c.size);
      EXPECT_EQ(bytes(c.size), blob.value());
      EXPECT_EQ(static_cast<SQLLEN>(c.size), blob.getDataLength());
    } else {
      EXPECT_EQ("Error: new blob size exceeds maximal size.",
                failureOf([&] { blob = bytes(c.size); }));
      EXPECT_TRUE(blob.IsNull());
    }
  }

  // A buffer made from a value is limited to that value's size.
  DBBlob fromValue(bytes(4, 1));
  // The constructor leaves the length unrecorded, although the four bytes set the maximum.
  EXPECT_EQ(SQL_NO_TOTAL, *fromValue.getStrLen_or_IndPtr());
  EXPECT_EQ("Error: new blob size exceeds maximal size.", failureOf([&] { fromValue = bytes(5); }));
  EXPECT_EQ(bytes(4, 1), fromValue.value());
}

TEST(DBBlobTest, DriverMemoryFollowsTheRequest) {
  DBBlob blob(8);
  // Asking for no bytes gives no memory and does not end the NULL state of a fresh buffer.
  EXPECT_EQ(nullptr, blob.getMemoryOfNBytes(0));
  EXPECT_TRUE(blob.IsNull());

  void* memory = blob.getMemoryOfNBytes(6);
  std::memset(memory, 7, 6);
  // The request itself records the length and ends the NULL state; the caller then only fills in
  // the bytes.
  EXPECT_EQ(6, blob.getDataLength());
  EXPECT_EQ(bytes(6, 7), blob.value());

  EXPECT_EQ(nullptr, blob.getMemoryOfNBytes(0));
  // After an earlier value, a request for 0 bytes leaves an empty value and not NULL;
  // getDataLength() would raise on NULL.
  EXPECT_EQ(0, blob.getDataLength());

  EXPECT_EQ("Error: requested memory size exceeds maximal blob size.",
            failureOf([&] { blob.getMemoryOfNBytes(9); }));
  EXPECT_EQ(0, blob.getDataLength());
}

TEST(DBBlobTest, CloneCompareAndAssign) {
  const DBBlob null(4);
  EXPECT_TRUE(null.clone().IsNull());
  // The clone of a NULL buffer keeps the size limit too.
  EXPECT_EQ(4u, null.clone().maxSize());

  DBBlob value(bytes(3, 1));
  DBBlob copy(value.clone());
  EXPECT_TRUE(copy == value);
  copy = bytes(2, 9);
  EXPECT_EQ(bytes(3, 1), value.value());
  // Leaves the order itself to Binary and requires only that the buffers agree with it.
  EXPECT_EQ(bytes(2, 9) < bytes(3, 1), copy < value);
  EXPECT_TRUE(null < value);
  EXPECT_FALSE(value < null);
  EXPECT_EQ("Incompatible Buffer conversion.",
            failureOf([&] { (void)(value == rdbms::Buffer_t<int, int>(1)); }));
  EXPECT_EQ("Error: null value fetch.", failureOf([&] { (void)null.value(); }));

  DBBlob target(0);
  target.assign(value);
  EXPECT_EQ(bytes(3, 1), target.value());
  // assign() records the length, 3, though the source had none recorded.
  EXPECT_EQ(3, target.getDataLength());
  DBBlob small(2);
  // Three bytes exceed the maximum of 2. assign() reports this with the memory request's message,
  // not the one for assigning a Binary.
  EXPECT_EQ("Error: requested memory size exceeds maximal blob size.",
            failureOf([&] { small.assign(value); }));
  EXPECT_TRUE(small.IsNull());
}

}  // namespace
