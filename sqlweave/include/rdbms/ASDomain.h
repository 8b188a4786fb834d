// A table instance: one use of a table in a statement, with its own alias and one value
// buffer per column, so a row is read into it or written from it.
//
// A handle (Reference.h): copies share the instance (its alias and buffers); clone() makes an
// independent one. Instances come from a database (ASDatabase::domain). An instance, its
// columns and buffers belong to one thread at a time.
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/ASExpression.h"
#include "rdbms/JoinHelper.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class ASInserter;
class ASUpdater;
class ASDeleter;

class ASDomainImp;
class ASDomainMeta;
class ASDatabase;
class ASProject;

class SQLWEAVE_EXPORT ASDomain {
 public:
  ASDomain(const ASDomain& other);
  ASDomain(ASDomain&& other) noexcept;
  ASDomain& operator=(const ASDomain& other);
  ASDomain& operator=(ASDomain&& other) noexcept;
  ~ASDomain();
  explicit ASDomain(ASDomainImp& body);

  // The table name (of the metadata).
  const std::string& Name() const;
  const std::string& Label() const;
  // "T" and a process-wide serial number unless replaced; statements print the alias current
  // when they are printed. Any text is accepted; uniqueness is the caller's affair.
  const std::string& Alias() const;
  void Alias(const std::string& alias);
  ASDomainMeta getMeta() const;
  ASDatabase database() const;
  unsigned int size() const;
  // Statement builders of this instance, made by its database's driver.
  ASInserter inserter() const;
  ASInserter inserter(const ASProject& select) const;
  ASUpdater updater() const;
  ASDeleter deleter() const;

  // A new instance of the same table and database with a new alias and copies of the
  // current values.
  ASDomain clone() const;
  void SetNull();
  // The column sharing the instance's buffer, so values written through it land here. A
  // missing name raises "Table \"<table>\" does not have attribute \"<name>\"."; an index
  // out of range "[ASDomainImp]: index is out of range.".
  ASAttribute operator[](const std::string& name) const;
  ASAttribute operator[](unsigned int index) const;
  ASAttribute operator[](int index) const { return (*this)[static_cast<unsigned int>(index)]; }
  // Different tables order by name; instances of one table by their key values, in key
  // order; equal keys (or no key) are not ordered.
  bool operator<(const ASDomain& other) const;

  // COUNT(*) over this instance.
  ASExpression Count() const;

  // This instance on the left, `right` on the right; completed by JoinHelper::on.
  JoinHelper innerJoin(const JoinedTable& right) const;
  JoinHelper leftJoin(const JoinedTable& right) const;
  JoinHelper rightJoin(const JoinedTable& right) const;
  JoinHelper fullJoin(const JoinedTable& right) const;
  Join crossJoin(const JoinedTable& right) const;

  ASDomainImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASDomainImp> ref_;
};

}  // namespace rdbms
