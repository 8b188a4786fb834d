// Statement builders: INSERT (ASInserter), UPDATE (ASUpdater) and DELETE (ASDeleter) over a
// table instance, filled once and executed any number of times in sessions of its database.
// Handles (Reference.h) over bodies the driver makes (driver/ASStatementImp.h); a builder
// keeps its table instance, and through it the database, alive. One thread at a time.
#pragma once

#include "rdbms/ASExpression.h"
#include "rdbms/Reference.h"
#include "rdbms/sqlweave_export.h"

#include <cstddef>

namespace rdbms {

class ASAttribute;
class ASDomain;
class ASSession;
class ASSetter;
class ASInserterImp;
class ASUpdaterImp;
class ASDeleterImp;

class SQLWEAVE_EXPORT ASInserter {
 public:
  ASInserter(const ASInserter& other);
  ASInserter(ASInserter&& other) noexcept;
  ASInserter& operator=(const ASInserter& other);
  ASInserter& operator=(ASInserter&& other) noexcept;
  ~ASInserter();
  explicit ASInserter(ASInserterImp& body);
  // Adds one column; its bound buffer gives the value.
  ASInserter& operator<<(const ASAttribute& column);
  // Adds every column of the table instance, in column order.
  ASInserter& operator<<(const ASDomain& table);
  // Keeps a copy of the columns' values as they are now as one row. While rows are kept,
  // execute inserts all of them in one statement instead of the bound values, and forgets
  // them (also when it fails). Not with INSERT ... SELECT; the identity is not read back.
  ASInserter& addRow();
  std::size_t rowCount() const;
  // The number of inserted rows.
  unsigned execute(ASSession& session);
  ASDomain domain() const;
  ASInserterImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASInserterImp> ref_;
};

class SQLWEAVE_EXPORT ASUpdater {
 public:
  ASUpdater(const ASUpdater& other);
  ASUpdater(ASUpdater&& other) noexcept;
  ASUpdater& operator=(const ASUpdater& other);
  ASUpdater& operator=(ASUpdater&& other) noexcept;
  ~ASUpdater();
  explicit ASUpdater(ASUpdaterImp& body);
  ASUpdater& operator<<(const ASSetter& setter);
  // Replaces the condition.
  ASUpdater& where(const ASExpression& condition);
  ASExpression where() const;
  unsigned Execute(ASSession& session);
  ASUpdaterImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASUpdaterImp> ref_;
};

class SQLWEAVE_EXPORT ASDeleter {
 public:
  ASDeleter(const ASDeleter& other);
  ASDeleter(ASDeleter&& other) noexcept;
  ASDeleter& operator=(const ASDeleter& other);
  ASDeleter& operator=(ASDeleter&& other) noexcept;
  ~ASDeleter();
  explicit ASDeleter(ASDeleterImp& body);
  ASDeleter& where(const ASExpression& condition);
  ASExpression where() const;
  unsigned Execute(ASSession& session);
  ASDeleterImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASDeleterImp> ref_;
};

}  // namespace rdbms
