// The typed buffer bodies. DataBufferImp<T, V> holds a bound form T and shows the caller V:
//   <int, int>, <double, double>, <long long, long long>  numeric values, one form;
//   <TIMESTAMP_STRUCT, long long>                         date and time as 64-bit seconds;
//   <Platform::Types::Binary, Platform::Types::Binary>    binary data with a maximum size;
//   <CharArray<unsigned char, 1>, std::string>            an encrypted string.
// The plain string bodies are PlainTextBuffer's subclasses.
#pragma once

#include "platform/Binary.h"
#include "rdbms/CharArray.h"
#include "rdbms/Encrypter_t.h"
#include "rdbms/values/StringBufferBase.h"
#include "rdbms/values/buffer_base_imp.h"

#include <sqlext.h>

#include <string>

namespace rdbms {

template <typename T>
struct NumericTraits;
template <>
struct NumericTraits<int> {
  static constexpr DBType kType = DBT_INTEGER;
  static constexpr SQLSMALLINT kCType = SQL_C_SLONG;
  static constexpr SQLSMALLINT kSqlType = SQL_INTEGER;
};
template <>
struct NumericTraits<double> {
  static constexpr DBType kType = DBT_DOUBLE;
  static constexpr SQLSMALLINT kCType = SQL_C_DOUBLE;
  static constexpr SQLSMALLINT kSqlType = SQL_DOUBLE;
};
template <>
struct NumericTraits<long long> {
  static constexpr DBType kType = DBT_BIGINT;
  static constexpr SQLSMALLINT kCType = SQL_C_SBIGINT;
  static constexpr SQLSMALLINT kSqlType = SQL_BIGINT;
};

template <typename T, typename V>
class DataBufferImp;

template <typename T>
class DataBufferImp<T, T> final : public buffer_base_imp {
 public:
  using Traits = NumericTraits<T>;

  DataBufferImp();
  explicit DataBufferImp(const T& value);

  T& value() { return *static_cast<T*>(data()); }
  const T& value() const { return *static_cast<const T*>(data()); }

  base_buffer clone() const override;
  bool operator<(const base_buffer& other) const override;
  bool operator==(const base_buffer& other) const override;
};

template <>
class DataBufferImp<TIMESTAMP_STRUCT, long long> final : public buffer_base_imp {
 public:
  DataBufferImp();

  // Stores the seconds and rebuilds the fields; the buffer is no longer NULL. Raises code
  // 1000 and changes nothing when the seconds fall outside the years 1 to 9999.
  void assignSeconds(long long seconds);
  const long long& seconds() const { return seconds_; }
  const TIMESTAMP_STRUCT& fields() const { return *static_cast<const TIMESTAMP_STRUCT*>(data()); }

  base_buffer clone() const override;
  void syncValues(bool fromBound) override;
  bool operator<(const base_buffer& other) const override;
  bool operator==(const base_buffer& other) const override;

 private:
  long long seconds_ = 0;
};

template <>
class DataBufferImp<Platform::Types::Binary, Platform::Types::Binary> final
    : public buffer_base_imp {
 public:
  explicit DataBufferImp(std::uint32_t maxSize);
  explicit DataBufferImp(const Platform::Types::Binary& value);

  // Raises "Error: new blob size exceeds maximal size." when a maximum is set and exceeded.
  void assignValue(const Platform::Types::Binary& value);
  const Platform::Types::Binary& value() const {
    return *static_cast<const Platform::Types::Binary*>(data());
  }

  bool getDataNeeded() const override { return true; }
  SQLLEN bufferSize() const override { return static_cast<SQLLEN>(value().size()); }
  SQLULEN maxSize() const override { return maxSize_; }
  SQLULEN columnSize() const override { return static_cast<SQLULEN>(bufferSize()); }
  void* getMemoryOfNBytes(SQLULEN n) override;
  bool needBindingEveryTime() const override { return true; }
  base_buffer clone() const override;
  bool operator<(const base_buffer& other) const override;
  bool operator==(const base_buffer& other) const override;

 private:
  Platform::Types::Binary& binary() { return *static_cast<Platform::Types::Binary*>(data()); }

  std::uint32_t maxSize_;
};

template <>
class DataBufferImp<CharArray<unsigned char, 1>, std::string> final : public StringBufferBase {
 public:
  using Array = CharArray<unsigned char, 1>;

  // `encrypter` is not owned and must outlive the buffer.
  DataBufferImp(std::uint32_t capacity, const Encrypter_t& encrypter);

  SQLLEN bufferSize() const override { return array().bufferSize(); }
  SQLULEN size() const override { return array().length(); }
  SQLULEN maxSize() const override { return columnSize(); }
  SQLULEN columnSize() const override { return array().capacity(); }
  void* getMemoryOfNBytes(SQLULEN n) override;
  base_buffer clone() const override;
  void syncValues(bool fromBound) override;
  bool operator<(const base_buffer& other) const override;
  bool operator==(const base_buffer& other) const override;
  // The encrypted form is always exchanged as 8-bit text.
  void setBindingType(StrBinding_t) override {}
  BoundForm boundForm() const override { return BoundForm::kEncrypted; }

 private:
  Array& array() { return *static_cast<Array*>(data()); }
  const Array& array() const { return *static_cast<const Array*>(data()); }

  const Encrypter_t* encrypter_;
};

using EncryptedStringBuffer = DataBufferImp<CharArray<unsigned char, 1>, std::string>;

}  // namespace rdbms
