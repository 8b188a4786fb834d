/*
 * Checks the fixed-size buffers for int, double, long long and timestamps, and the text form of
 * buffers in general. Value, NULL state and length live in a body that handles share, so the tests
 * often write through one handle and read through another. NULL is nothing but the indicator value
 * SQL_NULL_DATA; the data bytes have no part in it. Copies that must be independent are made with
 * clone() or assign().
 */
#include "rdbms/Buffer_t.h"

#include "rdbms/DBBlob.h"
#include "rdbms/DBVStr.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cmath>
#include <sstream>

namespace {

using rdbms::base_buffer;
using IntBuffer = rdbms::Buffer_t<int, int>;
using DoubleBuffer = rdbms::Buffer_t<double, double>;
using BigintBuffer = rdbms::Buffer_t<long long, long long>;
using sqlweave_test::failureOf;

// Returns what operator<< writes for the buffer.
std::string text(const base_buffer& buffer) {
  std::ostringstream out;
  out << buffer;
  return out.str();
}

// The size is that of the C type the driver fills. For a timestamp that is the ODBC struct: six
// 2-byte fields and a 4-byte fraction, 16 bytes in total.
TEST(NumericBufferTest, ClassesAnnounceTheirOdbcTypes) {
  const struct {
    base_buffer buffer;
    rdbms::DBType type;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLLEN size;
  } cases[] = {
      {IntBuffer(), rdbms::DBT_INTEGER, SQL_C_SLONG, SQL_INTEGER, 4},
      {DoubleBuffer(), rdbms::DBT_DOUBLE, SQL_C_DOUBLE, SQL_DOUBLE, 8},
      {BigintBuffer(), rdbms::DBT_BIGINT, SQL_C_SBIGINT, SQL_BIGINT, 8},
      {rdbms::TimestampBuffer(), rdbms::DBT_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.type, c.buffer.getRDBMSType());
    EXPECT_EQ(c.cType, c.buffer.sqlValueType());
    EXPECT_EQ(c.sqlType, c.buffer.parameterType());
    EXPECT_EQ(0, c.buffer.sqlDecimalDigits());
    EXPECT_EQ(c.size, c.buffer.bufferSize());
    EXPECT_EQ(static_cast<SQLULEN>(c.size), c.buffer.size());
    // Fixed-size types report column size 1, not their byte count.
    EXPECT_EQ(1u, c.buffer.columnSize());
    EXPECT_FALSE(c.buffer.getDataNeeded());
    EXPECT_FALSE(c.buffer.needBindingEveryTime());
    EXPECT_TRUE(c.buffer.IsNull());
  }
}

TEST(NumericBufferTest, NullStateAndLengthIndicator) {
  IntBuffer buffer;
  EXPECT_TRUE(buffer.IsNull());
  EXPECT_EQ(SQL_NULL_DATA, *buffer.getStrLen_or_IndPtr());
  EXPECT_EQ("Error: null value fetch.", failureOf([&] { (void)buffer.value(); }));
  // A NULL buffer has no length, and neither has one whose length was not recorded, so both raise
  // the same error.
  EXPECT_EQ("Cannot use getDataLength. The result is either null or cannot be determined.",
            failureOf([&] { (void)buffer.getDataLength(); }));

  buffer = 5;
  EXPECT_FALSE(buffer.IsNull());
  EXPECT_EQ(5, buffer.value());
  // Assigning a value ends the NULL state but records no length, hence SQL_NO_TOTAL and not 4.
  EXPECT_EQ(SQL_NO_TOTAL, *buffer.getStrLen_or_IndPtr());
  EXPECT_EQ("Cannot use getDataLength. The result is either null or cannot be determined.",
            failureOf([&] { (void)buffer.getDataLength(); }));

  buffer = 7;
  buffer.SetNull();
  EXPECT_TRUE(buffer.IsNull());
  // The bound bytes keep the old value.
  EXPECT_EQ(7, *static_cast<const int*>(buffer.getDataPtr()));
}

TEST(NumericBufferTest, TypedHandlesShareTheBodyOfTheirOwnTypeOnly) {
  IntBuffer original;
  const base_buffer plain = original;
  // A typed handle made from an untyped one shares the body after its type code is checked, so 11
  // written here shows up in original.
  IntBuffer view(plain);
  view = 11;
  EXPECT_EQ(11, original.value());
  EXPECT_EQ(11, static_cast<int>(original));

  // Even a widening from int to long long is refused: the handle would read the same bytes as
  // another type.
  EXPECT_EQ("Incompatible Buffer conversion.", failureOf([&] { DoubleBuffer wrong(plain); }));
  EXPECT_EQ("Incompatible Buffer conversion.", failureOf([&] { BigintBuffer wrong(plain); }));
}

TEST(NumericBufferTest, ComparisonSortsNullFirst) {
  const IntBuffer null1, null2;
  const IntBuffer one(1), two(2);
  EXPECT_TRUE(null1 == null2);
  // Two NULLs are equal, so neither is less than the other.
  EXPECT_FALSE(null1 < null2);
  EXPECT_TRUE(null1 < one);
  EXPECT_FALSE(one < null1);
  EXPECT_FALSE(one == null1);
  EXPECT_TRUE(one < two);
  EXPECT_FALSE(two < one);
  EXPECT_TRUE(one == IntBuffer(1));

  // NULL sorts before a value of any type; values of different types do not compare.
  EXPECT_TRUE(null1 < DoubleBuffer(0.5));
  // DBVStr(3) is a NULL text buffer of size 3, not the value 3. NULL is settled before the types
  // are compared, so this does not raise.
  EXPECT_TRUE(rdbms::DBVStr(3) < one);
  EXPECT_EQ("Incompatible Buffer conversion.", failureOf([&] { (void)(one == DoubleBuffer(1)); }));
  EXPECT_EQ("Incompatible Buffer conversion.", failureOf([&] { (void)(one < BigintBuffer(1)); }));

  // Equality looks at the values, not at the body address, so NaN differs from itself even through
  // the same handle.
  const DoubleBuffer nan(std::nan(""));
  EXPECT_FALSE(nan == nan);
}

TEST(NumericBufferTest, AssignCopiesTheValueIntoTheTargetsOwnBody) {
  IntBuffer target(3);
  EXPECT_EQ("Incompatible types in assignment",
            failureOf([&] { target.assign(DoubleBuffer(2.5)); }));
  // The type check comes before the copy, so a refused assign leaves the old value in place.
  EXPECT_EQ(3, target.value());

  const IntBuffer nine(9);
  target.assign(nine);
  EXPECT_EQ(9, target.value());
  // assign() records the byte length, 4 for an int, whereas assigning a plain value leaves it
  // unrecorded.
  EXPECT_EQ(4, target.getDataLength());
  target = 10;
  EXPECT_EQ(9, nine.value());

  target.assign(IntBuffer());
  // Assigning a NULL buffer makes the target NULL; it does not raise.
  EXPECT_TRUE(target.IsNull());

  // 1 << 40 does not fit in 32 bits, so the test fails if fewer than eight bytes are copied.
  BigintBuffer big(1LL << 40);
  BigintBuffer other;
  other.assign(big);
  EXPECT_EQ(1LL << 40, other.value());
}

TEST(NumericBufferTest, CloneIsIndependent) {
  IntBuffer null;
  base_buffer nullCopy = null.clone();
  EXPECT_TRUE(nullCopy.IsNull());
  // Writing to the clone of a NULL buffer must not end the NULL state of the source.
  IntBuffer view(nullCopy);
  view = 4;
  EXPECT_TRUE(null.IsNull());

  DoubleBuffer value(1.5);
  DoubleBuffer copy(value.clone());
  EXPECT_EQ(1.5, copy.value());
  copy = 2.5;
  EXPECT_EQ(1.5, value.value());
}

// The memory is the value itself and cannot grow or move, because its address may be bound.
// Requests up to its 4 bytes return that same address, and 5 is refused.
TEST(NumericBufferTest, FixedSizeMemoryIsRefusedBeyondTheValue) {
  IntBuffer buffer(1);
  EXPECT_EQ(buffer.getDataPtr(), buffer.getMemoryOfNBytes(4));
  EXPECT_EQ(buffer.getDataPtr(), buffer.getMemoryOfNBytes(2));
  EXPECT_EQ("[base_allocator_t]: getMemoryOfNBytes cannot provide the required memory.",
            failureOf([&] { buffer.getMemoryOfNBytes(5); }));
}

TEST(NumericBufferTest, FetchedValueIsSeen) {
  IntBuffer buffer;
  const int fetched = -42;
  // Puts the value in place as a fetch would, without going through the handle's assignment.
  sqlweave_test::fetchInto(buffer, &fetched, sizeof fetched);
  EXPECT_EQ(-42, buffer.value());
  *buffer.getStrLen_or_IndPtr() = SQL_NULL_DATA;
  // A driver reports NULL through the indicator, so changing it alone must be enough; the bytes
  // still hold -42.
  EXPECT_TRUE(buffer.IsNull());
}

// NULL is written the same way for numbers and text. Text gets single quotes around it with inner
// quotes left as they are, and a blob shows a marker instead of its bytes.
TEST(BufferTextTest, WritesEachTypeItsWay) {
  rdbms::DBVStr quoted(std::string("it's"));
  const struct {
    base_buffer buffer;
    const char* expected;
  } cases[] = {
      {IntBuffer(), "<NULL>"},
      {rdbms::DBVStr(5), "<NULL>"},
      {IntBuffer(42), "42"},
      {DoubleBuffer(2.5), "2.5"},
      {BigintBuffer(-5000000000LL), "-5000000000"},
      {rdbms::DBVStr(std::string("abc")), "'abc'"},
      {quoted, "'it's'"},
      {rdbms::DBBlob(Platform::Types::Binary(3)), "<BLOB>"},
      {rdbms::TimestampBuffer(4102444800LL), "4102444800"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, text(c.buffer));
}

}  // namespace
