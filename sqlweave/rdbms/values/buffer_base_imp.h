// The common body of every value buffer (see base_buffer.h for the model).
//
// The ODBC layer binds the body's data, length indicator and type codes directly, so the
// data object's address and the indicator's address never change for the life of the body.
#pragma once

#include "rdbms/DBType.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/values/base_allocator_t.h"

#include <sqltypes.h>

namespace rdbms {

class buffer_base_imp : public Reference {
 public:
  // Length indicator values.
  static constexpr SQLLEN kNull = -1;     // SQL_NULL_DATA
  static constexpr SQLLEN kNoTotal = -4;  // SQL_NO_TOTAL: not NULL, length not recorded

  // An empty data object: the buffer is NULL.
  buffer_base_imp(const base_allocator_t& allocator, DBType type, SQLSMALLINT cType,
                  SQLSMALLINT sqlType, SQLSMALLINT decimalDigits);
  // A copy of `initial`: the buffer is not NULL, length not recorded.
  buffer_base_imp(const base_allocator_t& allocator, DBType type, SQLSMALLINT cType,
                  SQLSMALLINT sqlType, SQLSMALLINT decimalDigits, const void* initial);
  buffer_base_imp(const buffer_base_imp&) = delete;
  buffer_base_imp& operator=(const buffer_base_imp&) = delete;
  ~buffer_base_imp() override;

  virtual void setNull(bool null);
  virtual bool getDataNeeded() const { return false; }
  virtual SQLLEN bufferSize() const;
  virtual SQLULEN size() const { return static_cast<SQLULEN>(bufferSize()); }
  virtual SQLULEN maxSize() const { return size(); }
  virtual SQLULEN columnSize() const { return 1; }
  virtual void* getMemoryOfNBytes(SQLULEN n);
  virtual void* getDataPtr() const;
  virtual base_buffer clone() const = 0;
  virtual void syncValues(bool /*fromBound*/) {}
  virtual bool needBindingEveryTime() const { return false; }
  virtual bool operator<(const base_buffer& other) const = 0;
  virtual bool operator==(const base_buffer& other) const = 0;

  bool isNull() const { return lengthIndicator_ == kNull; }
  SQLLEN* indicatorPtr() { return &lengthIndicator_; }
  SQLLEN lengthIndicator() const { return lengthIndicator_; }
  void setLengthIndicator(SQLLEN value) { lengthIndicator_ = value; }
  // The indicator; raises code 1000 when it is NULL or not recorded.
  SQLLEN getDataLength() const;

  bool isSecret() const { return secret_; }
  void markSecret() { secret_ = true; }

  DBType type() const { return type_; }
  SQLSMALLINT cType() const { return cType_; }
  SQLSMALLINT sqlType() const { return sqlType_; }
  SQLSMALLINT decimalDigits() const { return decimalDigits_; }

 protected:
  void setTypes(SQLSMALLINT cType, SQLSMALLINT sqlType) {
    cType_ = cType;
    sqlType_ = sqlType;
  }
  const base_allocator_t& allocator() const { return *allocator_; }
  void* data() const { return data_; }

 private:
  SQLLEN lengthIndicator_ = kNull;
  const base_allocator_t* allocator_;
  DBType type_;
  void* data_;
  SQLSMALLINT cType_;
  SQLSMALLINT sqlType_;
  SQLSMALLINT decimalDigits_;
  bool secret_ = false;
};

// The same NULL rules for every class: NULL equals NULL and sorts before every value.
// Each returns true when the answer is settled, with the answer in `result`.
bool nullEquals(const buffer_base_imp& self, const base_buffer& other, bool& result);
bool nullLess(const buffer_base_imp& self, const base_buffer& other, bool& result);

// Raises code 1000 "Incompatible Buffer conversion." unless `buffer` has type code `type`.
void requireType(const base_buffer& buffer, DBType type);
// Raises code 1000 "Error: null value fetch.".
[[noreturn]] void nullValueFetched();
// Raises code 1000 "Error: null value fetch." when `body` is NULL.
inline void requireValue(const buffer_base_imp& body) {
  if (body.isNull()) nullValueFetched();
}

}  // namespace rdbms
