/*
 * Checks how rdbms type codes, ODBC's SQL types and the buffers that carry values map to one
 * another. One getDBTypePair overload starts from a code, the other from a column's native type,
 * size and digits; createBufferForType turns a code into a null buffer, and the parameter
 * functions tell what a bound value announces. The tests share no state. The functions do not
 * accept the same codes: 2, 85 and 96 have a buffer but no pair, 86 has a pair but no buffer.
 */
#include "rdbms/TypeMapping.h"

#include "rdbms/Buffer_t.h"
#include "rdbms/DBBlob.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sqlext.h>

namespace {

using rdbms::DBTypePair;
using sqlweave_test::failureOf;

TEST(TypeMappingTest, PairOfATypeCode) {
  const std::pair<int, int> cases[] = {
      {1, SQL_WVARCHAR}, {3, SQL_INTEGER}, {4, SQL_DOUBLE},     {5, SQL_VARCHAR},
      {16, SQL_BIGINT},  {86, SQL_GUID},   {95, SQL_VARBINARY}, {100, SQL_TYPE_TIMESTAMP},
  };
  for (const auto& [code, sqlType] : cases) {
    EXPECT_EQ(DBTypePair(code, sqlType), rdbms::getDBTypePair(static_cast<rdbms::DBType>(code)));
  }
  // failureOf catches only std::logic_error, so an exception of another type would escape and fail
  // the test. The message carries the code as a number, 0 included.
  for (int code : {2, 85, 96, 0}) {
    EXPECT_EQ("[getDBTypePair]: unsupported DBType type: " + std::to_string(code),
              failureOf([&] { rdbms::getDBTypePair(static_cast<rdbms::DBType>(code)); }));
  }
}

TEST(TypeMappingTest, PairOfANativeType) {
  const struct {
    // size and digits vary only for SQL_DECIMAL and SQL_NUMERIC. Without digits, sizes up to 9
    // give code 3, 10 to 19 give 16, and 20 gives 4. With digits the code is 4 too, so a DECIMAL
    // of size 5 with 2 digits becomes a double although 5 is in the first range. The decimal rows
    // for 3 and 16 keep the native type as the pair's second half instead of a C type.
    int sqlType, size, digits;
    DBTypePair expected;
  } cases[] = {
      {SQL_CHAR, 0, 0, {5, SQL_C_CHAR}},
      {SQL_VARCHAR, 0, 0, {1, SQL_C_CHAR}},
      {SQL_LONGVARCHAR, 0, 0, {1, SQL_C_CHAR}},
      {SQL_WCHAR, 0, 0, {5, SQL_C_WCHAR}},
      {SQL_WVARCHAR, 0, 0, {1, SQL_C_WCHAR}},
      {SQL_WLONGVARCHAR, 0, 0, {1, SQL_C_WCHAR}},
      {SQL_INTEGER, 0, 0, {3, SQL_C_LONG}},
      {SQL_SMALLINT, 0, 0, {3, SQL_C_LONG}},
      {SQL_TINYINT, 0, 0, {3, SQL_C_LONG}},
      {-16, 0, 0, {3, SQL_C_LONG}},
      {SQL_BIGINT, 0, 0, {16, -5}},
      {-25, 0, 0, {16, -5}},
      {SQL_FLOAT, 0, 0, {4, SQL_C_DOUBLE}},
      {SQL_REAL, 0, 0, {4, SQL_C_DOUBLE}},
      {SQL_DOUBLE, 0, 0, {4, SQL_C_DOUBLE}},
      {SQL_DECIMAL, 9, 0, {3, SQL_DECIMAL}},
      {SQL_NUMERIC, 0, 0, {3, SQL_NUMERIC}},
      {SQL_DECIMAL, 10, 0, {16, SQL_DECIMAL}},
      {SQL_DECIMAL, 18, 0, {16, SQL_DECIMAL}},
      {SQL_NUMERIC, 19, 0, {16, SQL_NUMERIC}},
      {SQL_NUMERIC, 20, 0, {4, SQL_C_DOUBLE}},
      {SQL_DECIMAL, 5, 2, {4, SQL_C_DOUBLE}},
      {SQL_DATE, 0, 0, {100, SQL_C_TYPE_TIMESTAMP}},
      {SQL_TIME, 0, 0, {100, SQL_C_TYPE_TIMESTAMP}},
      {SQL_TIMESTAMP, 0, 0, {100, SQL_C_TYPE_TIMESTAMP}},
      {SQL_TYPE_DATE, 0, 0, {100, SQL_C_TYPE_TIMESTAMP}},
      {SQL_TYPE_TIME, 0, 0, {100, SQL_C_TYPE_TIMESTAMP}},
      {SQL_TYPE_TIMESTAMP, 0, 0, {100, SQL_C_TYPE_TIMESTAMP}},
      {SQL_GUID, 0, 0, {86, SQL_C_GUID}},
      {SQL_BINARY, 0, 0, {95, SQL_C_BINARY}},
      {SQL_VARBINARY, 0, 0, {95, SQL_C_BINARY}},
      {SQL_LONGVARBINARY, 0, 0, {95, SQL_C_BINARY}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sqlType) + "/" + std::to_string(c.size));
    EXPECT_EQ(c.expected, rdbms::getDBTypePair(c.sqlType, c.size, c.digits));
  }
  EXPECT_EQ("[getDBTypePair]: unsupported SQL native type: -7",
            failureOf([] { rdbms::getDBTypePair(SQL_BIT, 0, 0); }));
}

TEST(TypeMappingTest, BufferForAResultColumn) {
  const struct {
    int code;
    rdbms::DBType reported;
  } cases[] = {
      {1, rdbms::DBT_VARCHAR},     {2, rdbms::DBT_DOUBLE},  {3, rdbms::DBT_INTEGER},
      {4, rdbms::DBT_DOUBLE},      {5, rdbms::DBT_VARCHAR}, {16, rdbms::DBT_BIGINT},
      {85, rdbms::DBT_BINARY},     {95, rdbms::DBT_BINARY}, {96, rdbms::DBT_VARCHAR},
      {100, rdbms::DBT_TIMESTAMP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The binding may change only the value type of text buffers; the other expectations hold
    // under both.
    for (auto binding : {rdbms::STR_BINDING_WIDE, rdbms::STR_BINDING_NARROW}) {
      const rdbms::base_buffer buffer =
          rdbms::createBufferForType(static_cast<rdbms::DBType>(c.code), 12, binding);
      EXPECT_EQ(c.reported, buffer.getRDBMSType());
      EXPECT_TRUE(buffer.IsNull());
      if (c.reported == rdbms::DBT_VARCHAR) {
        EXPECT_EQ(binding == rdbms::STR_BINDING_WIDE ? SQL_C_WCHAR : SQL_C_CHAR,
                  buffer.sqlValueType());
        EXPECT_EQ(12u, buffer.columnSize());
      }
      // A binary buffer does not take over the size of 12 passed above: its maxSize is 0.
      if (c.reported == rdbms::DBT_BINARY) {
        EXPECT_EQ(0u, buffer.maxSize());
      }
    }
  }
  EXPECT_EQ("Unsupported database type: 86", failureOf([] {
              rdbms::createBufferForType(rdbms::DBT_GUID, 12, rdbms::STR_BINDING_NARROW);
            }));
}

TEST(TypeMappingTest, WhatAParameterAnnounces) {
  EXPECT_EQ(53u, rdbms::parameterColumnSize(rdbms::Buffer_t<double, double>(1.0)));
  EXPECT_EQ(23u, rdbms::parameterColumnSize(rdbms::TimestampBuffer(0)));
  EXPECT_EQ(1u, rdbms::parameterColumnSize(rdbms::Buffer_t<int, int>(1)));
  EXPECT_EQ(1u, rdbms::parameterColumnSize(rdbms::Buffer_t<long long, long long>(1)));
  EXPECT_EQ(7u, rdbms::parameterColumnSize(rdbms::DBVStr(7)));
  // An empty string announces 1, not 0, and so does DBBlob(0) below; longer values announce their
  // own length, as 7 and 3 show.
  EXPECT_EQ(1u, rdbms::parameterColumnSize(rdbms::DBVStr(std::string())));
  EXPECT_EQ(3u, rdbms::parameterColumnSize(rdbms::DBBlob(Platform::Types::Binary(3))));
  EXPECT_EQ(1u, rdbms::parameterColumnSize(rdbms::DBBlob(0)));

  // 8000 is the largest size that keeps the type: at 8001 SQL_VARCHAR already turns into its LONG
  // form. A type that is LONG to begin with passes through unchanged.
  EXPECT_EQ(SQL_WVARCHAR, rdbms::parameterSqlType(SQL_WVARCHAR, 8000));
  EXPECT_EQ(SQL_WLONGVARCHAR, rdbms::parameterSqlType(SQL_WVARCHAR, 9000));
  EXPECT_EQ(SQL_VARCHAR, rdbms::parameterSqlType(SQL_VARCHAR, 8000));
  EXPECT_EQ(SQL_LONGVARCHAR, rdbms::parameterSqlType(SQL_VARCHAR, 8001));
  EXPECT_EQ(SQL_LONGVARBINARY, rdbms::parameterSqlType(SQL_LONGVARBINARY, 9000));
}

}  // namespace
