// Metadata of one table: its name, its columns in order (names unique, byte-exact) and its
// key columns in key order.
//
// A handle (Reference.h): a database caches one per table and every table instance of that
// table shares it. It is built under the database's lock and only read afterwards.
#pragma once

#include "rdbms/ASAttributeMeta.h"
#include "rdbms/Reference.h"
#include "rdbms/VornColumnMeta.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class ASDomainMetaImp;
class ASDatabaseImp;

class SQLWEAVE_EXPORT ASDomainMeta {
 public:
  ASDomainMeta(const ASDomainMeta& other);
  ASDomainMeta(ASDomainMeta&& other) noexcept;
  ASDomainMeta& operator=(const ASDomainMeta& other);
  ASDomainMeta& operator=(ASDomainMeta&& other) noexcept;
  ~ASDomainMeta();
  // No columns, no key columns, records not applied.
  explicit ASDomainMeta(const std::string& tableName);

  const std::string& name() const;
  // Appends a column (sharing it); a name present already raises
  // "Table \"<table>\" already has attribute \"<column>\"." and changes nothing.
  void addAttribute(const ASAttributeMeta& column);
  unsigned int attributesAmount() const;
  // By name (byte-exact, first match); none raises
  // "Table \"<table>\" does not have attribute \"<name>\".". The reference stays valid until
  // the next addAttribute.
  const ASAttributeMeta& operator[](const std::string& name) const;
  // By position; out of range raises "Index is out of range".
  const ASAttributeMeta& operator[](unsigned int index) const;
  ASAttributeMeta& operator[](unsigned int index);

  void clearIndex();
  // Appends to the key list; no check for duplicates or membership.
  void addIndex(const ASAttributeMeta& column);
  ASAttributeMeta getKeyMeta(unsigned int index) const;
  unsigned int getKeyAttributesAmount() const;

  // Applies a registered record array (ended by a record whose name is null) once; later
  // calls, and a null array, change nothing. On metadata without columns the records build
  // the columns, with the type pairs `database` maps them to, and each identity record is
  // announced to `database`; on metadata with columns they only check and re-index them.
  // The key list follows the columns' key flags in record order. A failure keeps what was
  // done so far and leaves the metadata not applied.
  void setVornMeta(const VornColumnMeta* records, ASDatabaseImp& database);
  bool isVornMetaApplied() const;

 private:
  CountedRef<ASDomainMetaImp> ref_;
};

}  // namespace rdbms
