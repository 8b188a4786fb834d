// The statement-builder bodies a driver derives from. Every change that alters the
// statement's text sets `changed`; the driver prints and prepares again only then and clears
// it. execute and toStream are the driver's.
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASExpression.h"
#include "rdbms/ASProject.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <list>
#include <optional>
#include <ostream>
#include <vector>

namespace rdbms {

class ASSession;

class SQLWEAVE_EXPORT ASInserterImp : public Reference {
 public:
  explicit ASInserterImp(const ASDomain& table);
  // INSERT ... SELECT: the rows come from `select`.
  ASInserterImp(const ASDomain& table, const ASProject& select);
  ~ASInserterImp() override;

  virtual unsigned execute(ASSession& session) = 0;
  virtual void toStream(std::ostream& out, std::list<base_buffer>& parameters) = 0;

  // Appends a column; an identity column's buffer becomes the identity binding.
  void addAttribute(const ASAttribute& column);
  // Keeps copies of the values an execution would send now as one more row; see
  // ASInserter::addRow.
  void addRow();
  ASDomain domain() const { return domain_; }

  std::list<ASAttribute> attributes;
  bool changed = true;
  // The rows addRow kept, each the values of the columns in order; the driver inserts them
  // in one statement and clears them.
  std::vector<std::vector<base_buffer>> rows;

 protected:
  // True when an identity column was added and either its buffer holds a value now or the
  // rows come from a SELECT: the caller supplies the identity, nothing is read back.
  bool isIdentityInsert() const;

  ASDomain domain_;
  ASExpression selectSource;
  std::optional<base_buffer> identityBinding;
  bool identityWasNull = false;
};

class SQLWEAVE_EXPORT ASUpdaterImp : public Reference {
 public:
  explicit ASUpdaterImp(const ASDomain& table);
  ~ASUpdaterImp() override;

  virtual unsigned execute(ASSession& session) = 0;
  virtual void toStream(std::ostream& out, ASDatabase& database,
                        std::list<base_buffer>& parameters) = 0;

  std::list<ASAttribute> attributes;
  std::list<ASExpression> values;
  ASExpression where;
  bool changed = true;
  ASDomain domain;
};

class SQLWEAVE_EXPORT ASDeleterImp : public Reference {
 public:
  explicit ASDeleterImp(const ASDomain& table);
  ~ASDeleterImp() override;

  virtual unsigned execute(ASSession& session) = 0;
  virtual void toStream(std::ostream& out, ASDatabase& database,
                        std::list<base_buffer>& parameters) = 0;

  bool changed = true;
  ASExpression where;
  ASDomain domain;
};

}  // namespace rdbms
