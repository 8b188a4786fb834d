// Value buffers: one typed value of a column or statement parameter with its SQL NULL state,
// in the form the ODBC layer binds.
//
// base_buffer is a handle (Reference.h) over a body derived from buffer_base_imp, which lives
// inside the library. Copying a handle shares the value: a change made through one copy is
// seen through every copy; clone() makes an independent one. The typed handles (Buffer_t,
// DBVStr, DBStr, DBBlob) derive from base_buffer, add no data, and check the body's type code
// when they are made from a base_buffer.
//
// The length indicator is what the driver writes through: -1 (SQL_NULL_DATA) means NULL,
// -4 (SQL_NO_TOTAL) a value whose length is not recorded, 0 or more the data length in bytes.
// The bound memory of numeric, timestamp and string buffers keeps its address for the life
// of the body; binary buffers move theirs and ask to be bound again (needBindingEveryTime).
//
// A secret value (a password, the clear text of an encrypted column) shows as "<hidden>" in
// log lines. The mark belongs to the value and is shared like it; clone() and assign() carry
// it on, and nothing takes it off.
//
// Thread safety: only the sharing is thread-safe (see Reference.h). A value and every handle
// sharing it are used by one thread at a time.
// Failures are raised with raiseError (Errors.h), code 1000, and leave the value unchanged
// unless an operation says otherwise.
#pragma once

#include "rdbms/DBType.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <sqltypes.h>

#include <iosfwd>

namespace rdbms {

class buffer_base_imp;

class SQLWEAVE_EXPORT base_buffer {
 public:
  // Takes a share of `body` (a body made with `new` and not yet shared starts at count 0).
  explicit base_buffer(buffer_base_imp& body);
  base_buffer(const base_buffer& other);
  base_buffer(base_buffer&& other) noexcept;
  base_buffer& operator=(const base_buffer& other);
  base_buffer& operator=(base_buffer&& other) noexcept;
  ~base_buffer();

  bool IsNull() const;
  // The value bytes keep their old content.
  void SetNull();
  // The type code of the value: 1 for both string buffers.
  DBType getRDBMSType() const;

  // ODBC C type, SQL type and decimal digits announced when the buffer is bound.
  SQLSMALLINT sqlValueType() const;
  SQLSMALLINT parameterType() const;
  SQLSMALLINT sqlDecimalDigits() const;
  // Address of the length indicator; stays valid for the life of the value.
  SQLLEN* getStrLen_or_IndPtr() const;
  // The length indicator; raises when the value is NULL or its length is not recorded.
  SQLLEN getDataLength() const;

  // True when the value is read after each fetched row instead of being bound.
  bool getDataNeeded() const;
  // True when the memory may move, so a parameter is bound again before every execution.
  bool needBindingEveryTime() const;
  // Bytes of memory the driver may use.
  SQLLEN bufferSize() const;
  SQLULEN size() const;
  SQLULEN maxSize() const;
  SQLULEN columnSize() const;
  // Memory at which the driver may write `n` bytes; may resize the value or refuse.
  void* getMemoryOfNBytes(SQLULEN n);
  void* getDataPtr() const;
  // fromBound true: rebuild the value from what the driver wrote into the bound memory;
  // false: rebuild the bound memory from the value.
  void syncValues(bool fromBound);

  // Marks the value secret for good; see the header comment.
  void markSecret();
  bool isSecret() const;

  // A new, independent buffer of the same class holding a copy of the value (or NULL).
  base_buffer clone() const;
  // Copies the other buffer's value, NULL included, into this value; both must have the same
  // type code ("Incompatible types in assignment").
  base_buffer& assign(const base_buffer& other);

  // Two values of one type code; NULL equals NULL and sorts before every value. A non-NULL
  // pair of different type codes raises "Incompatible Buffer conversion.".
  bool operator==(const base_buffer& other) const;
  bool operator<(const base_buffer& other) const;

  // The body, for the library's ODBC layer and typed handles.
  buffer_base_imp* body() const { return ref_.get(); }

 private:
  CountedRef<buffer_base_imp> ref_;
};

// The text form used in log lines: "<NULL>", 'text' for strings (no escaping), numbers in
// the stream's format, "<BLOB>", a timestamp's seconds; "<hidden>" for a secret value and
// for an encrypted column's value.
SQLWEAVE_EXPORT std::ostream& operator<<(std::ostream& out, const base_buffer& buffer);

}  // namespace rdbms
