// The INSERT, UPDATE and DELETE builders of ODBC drivers, over a printer class of the
// driver's dialect (Printer, an ODBCExpressionPrintingVisitor) and its identifier quoting
// (Quoter, an IdentifierQouter). Each keeps its statement prepared on the connection it last
// ran on and prints and prepares again only when the text or the connection changed, or the
// statement asks for it. Values are read from the bound buffers at every execution.
//
// A builder is used by one thread, on sessions of that thread. Failures raise rdbms::Error.
#pragma once

#include "rdbms/ASSession.h"
#include "rdbms/Errors.h"
#include "rdbms/JoinedTable.h"
#include "rdbms/driver/ASStatementImp.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitor.h"
#include "rdbms/odbc/ODBCFromTablesCollectorVisitor.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/ODBCSession.h"

#include <list>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace rdbms {

namespace statement {

// The ODBC session behind a session handle; another kind of body raises std::bad_cast.
inline ODBCSessionImp& odbcSession(ASSession& session) {
  return dynamic_cast<ODBCSessionImp&>(*session.body());
}

// True when `statement` must be prepared (again) before it runs on `session`.
inline bool needsPrepare(const std::optional<STMTHandle>& statement, bool changed,
                         ODBCSessionImp& session) {
  return !statement || changed || statement->dbcHandle().hdbc() != session.dbcHandle().hdbc() ||
         statement->needPrepare();
}

// Binds `parameters` in order unless the statement has them bound already: a kept statement
// may have been bound by another builder of the same text since.
inline void bindParameters(STMTHandle& statement, const std::list<base_buffer>& parameters) {
  if (!statement.hasInputParameters(parameters)) statement.setInputParameters(parameters);
}

// The session's kept statement of `text`, `parameters` bound in order.
inline STMTHandle prepared(ODBCSessionImp& session, const std::string& text,
                           const std::list<base_buffer>& parameters) {
  STMTHandle statement = session.keptStatement(text);
  statement.setInputParameters(parameters);
  return statement;
}

// Runs `run`; a lost connection also forgets the session's kept statements, whose server side
// went with it.
template <typename Run>
auto onSession(ODBCSessionImp& session, Run&& run) -> decltype(run()) {
  try {
    return run();
  } catch (const Error& error) {
    if (error.code() == kErrorConnectionLost) session.dropKeptStatements();
    throw;
  }
}

// Runs the statement and answers its affected-row count; its results are discarded also when
// the execution fails, so the statement stays usable.
inline unsigned executeCounting(STMTHandle& statement) {
  SQLLEN rows = 0;
  try {
    statement.execute();
    rows = statement.affectedRows();
    statement.discardResults();
  } catch (...) {
    try {
      statement.discardResults();
    } catch (...) {
    }
    throw;
  }
  return rows < 0 ? 0u : static_cast<unsigned>(rows);
}

// The FROM elements a condition names, by alias. The condition is printed from the copy the
// collector rewrote, which is returned; the caller's tree is left as it is. A marked-column
// join in it raises "[Error]: Vorn-specific JOIN expression may not take place in <kind>
// statement.".
inline ASExpression collectTables(const ASExpression& condition, FromTableMap& tables,
                                  const char* kind) {
  ODBCFromTablesCollectorVisitor collector(tables);
  ASExpression rewritten = condition.copy().visit(collector);
  if (!collector.getVornJoins().empty()) {
    reportError(kErrorGeneric, std::string("[Error]: Vorn-specific JOIN expression may not take "
                                           "place in ") +
                                   kind + " statement.");
  }
  return rewritten;
}

}  // namespace statement

template <typename Printer, typename Quoter>
class ODBCInserterImp : public ASInserterImp {
 public:
  explicit ODBCInserterImp(const ASDomain& table) : ASInserterImp(table) {}
  ODBCInserterImp(const ASDomain& table, const ASProject& select) : ASInserterImp(table, select) {}

  void toStream(std::ostream& out, std::list<base_buffer>& parameters) override {
    prefixToStream(out);
    insertToStream(out, parameters);
    suffixToStream(out);
  }

 protected:
  virtual void beforePrepare(ODBCSessionImp& session) = 0;
  virtual void prefixToStream(std::ostream& out) = 0;
  virtual void suffixToStream(std::ostream& out) = 0;
  virtual void emptyRowToStream(std::ostream& out) { out << " DEFAULT VALUES "; }

  void insertToStream(std::ostream& out, std::list<base_buffer>& parameters) {
    const bool plain = selectSource.isEmpty();
    const bool explicitIdentity = isIdentityInsert();
    out << "INSERT INTO " << Quoter(domain_.Name()) << " ";
    if (!attributes.empty()) {
      std::string values;
      bool written = false;
      for (const ASAttribute& column : attributes) {
        const bool identity = column.isIdentity();
        if (identity && !explicitIdentity) continue;
        out << (written ? ", " : "(");
        if (written) values += ", ";
        out << Quoter(column.Name());
        values += "?";
        if (plain && rows.empty() && !(identity && identityBinding && identityBinding->IsNull())) {
          parameters.push_back(column.getBinding());
        }
        written = true;
      }
      if (written) out << ") ";
      if (!plain) {
        selectToStream(out, parameters);
      } else if (!written) {
        emptyRowToStream(out);
      } else if (!rows.empty()) {
        // The kept rows, one parameter per column each, instead of the bound values.
        out << " VALUES ";
        bool first = true;
        for (const std::vector<base_buffer>& row : rows) {
          out << (first ? "(" : ", (") << values << ")";
          parameters.insert(parameters.end(), row.begin(), row.end());
          first = false;
        }
      } else {
        out << " VALUES (" << values << ")";
      }
    } else if (plain) {
      emptyRowToStream(out);
    } else {
      selectToStream(out, parameters);
    }
    returningToStream(out);
    out << ";\n";
  }

  // Text that asks for the generated identity back as a result, before the statement's end.
  virtual void returningToStream(std::ostream& out) { (void)out; }

  void selectToStream(std::ostream& out, std::list<base_buffer>& parameters) {
    const ODBCExpressionPrintingVisitor::SelectOrder order;
    ODBCExpressionPrintingVisitor::GroupByList groupBy;
    Printer printer(out, parameters, order, groupBy, false, 0);
    selectSource.copy().visit(printer);
  }

  bool needsPrepare(ODBCSessionImp& session) {
    // The kept rows are new buffers each time, and their number shapes the text.
    if (!rows.empty()) return true;
    if (selectSource.isEmpty() && identityBinding) {
      const bool isNull = identityBinding->IsNull();
      if (isNull != identityWasNull) {
        identityWasNull = isNull;
        return true;
      }
    }
    return statement::needsPrepare(statement, changed, session);
  }

  void prepareStatement(ODBCSessionImp& session) {
    beforePrepare(session);
    std::ostringstream text;
    std::list<base_buffer> parameters;
    toStream(text, parameters);
    statement = statement::onSession(
        session, [&] { return statement::prepared(session, text.str(), parameters); });
    parameters_ = std::move(parameters);
    // A text of kept rows is printed again for the next rows.
    changed = !rows.empty();
  }

  std::optional<STMTHandle> statement;
  std::list<base_buffer> parameters_;
};

template <typename Printer, typename Quoter>
class ODBCUpdaterImp : public ASUpdaterImp {
 public:
  explicit ODBCUpdaterImp(const ASDomain& table) : ASUpdaterImp(table) {}

  unsigned execute(ASSession& session) override {
    ODBCSessionImp& odbc = statement::odbcSession(session);
    if (statement::needsPrepare(statement, changed, odbc)) prepareStatement(odbc);
    statement::bindParameters(*statement, parameters_);
    return statement::onSession(odbc, [&] { return statement::executeCounting(*statement); });
  }

  // UPDATE name SET column = (value), ... [further tables] WHERE condition.
  void toStream(std::ostream& out, ASDatabase&, std::list<base_buffer>& parameters) override {
    if (attributes.empty()) reportError(kErrorGeneric, "UPDATE query shall contain attributes.");
    out << "UPDATE " << Quoter(domain.Name()) << " SET ";
    const ODBCExpressionPrintingVisitor::SelectOrder order;
    ODBCExpressionPrintingVisitor::GroupByList groupBy;
    Printer printer(out, parameters, order, groupBy, false, 0);
    auto value = values.begin();
    bool first = true;
    for (auto column = attributes.begin(); column != attributes.end() && value != values.end();
         ++column, ++value) {
      if (!first) out << ", ";
      out << Quoter(column->Name()) << " = (";
      value->visit(printer);
      out << ")";
      first = false;
    }
    if (where.isEmpty()) return;
    FromTableMap tables;
    const ASExpression condition = statement::collectTables(where, tables, "UPDATE");
    if (!tables.empty()) extraTablesToStream(out, printer, tables);
    out << " WHERE ";
    condition.visit(printer);
  }

 protected:
  virtual void extraTablesToStream(std::ostream& out, ODBCExpressionPrintingVisitor& printer,
                                   FromTableMap& tables) = 0;

  void prepareStatement(ODBCSessionImp& session) {
    std::ostringstream text;
    std::list<base_buffer> parameters;
    ASDatabase database = session.database();
    toStream(text, database, parameters);
    statement = statement::onSession(
        session, [&] { return statement::prepared(session, text.str(), parameters); });
    parameters_ = std::move(parameters);
    changed = false;
  }

  std::optional<STMTHandle> statement;
  std::list<base_buffer> parameters_;
};

template <typename Printer, typename Quoter>
class ODBCDeleterImp : public ASDeleterImp {
 public:
  explicit ODBCDeleterImp(const ASDomain& table) : ASDeleterImp(table) {}

  unsigned execute(ASSession& session) override {
    ODBCSessionImp& odbc = statement::odbcSession(session);
    if (statement::needsPrepare(statement, changed, odbc)) prepareStatement(odbc);
    statement::bindParameters(*statement, parameters_);
    return statement::onSession(odbc, [&] { return statement::executeCounting(*statement); });
  }

  // DELETE FROM name [further tables] WHERE condition.
  void toStream(std::ostream& out, ASDatabase&, std::list<base_buffer>& parameters) override {
    out << "DELETE FROM " << Quoter(domain.Name());
    if (where.isEmpty()) return;
    FromTableMap tables;
    const ASExpression condition = statement::collectTables(where, tables, "DELETE");
    const ODBCExpressionPrintingVisitor::SelectOrder order;
    ODBCExpressionPrintingVisitor::GroupByList groupBy;
    Printer printer(out, parameters, order, groupBy, false, 0);
    if (!tables.empty()) extraTablesToStream(out, printer, tables);
    out << " WHERE ";
    condition.visit(printer);
  }

 protected:
  virtual void extraTablesToStream(std::ostream& out, ODBCExpressionPrintingVisitor& printer,
                                   FromTableMap& tables) = 0;

  void prepareStatement(ODBCSessionImp& session) {
    std::ostringstream text;
    std::list<base_buffer> parameters;
    ASDatabase database = session.database();
    toStream(text, database, parameters);
    statement = statement::onSession(
        session, [&] { return statement::prepared(session, text.str(), parameters); });
    parameters_ = std::move(parameters);
    changed = false;
  }

  std::optional<STMTHandle> statement;
  std::list<base_buffer> parameters_;
};

}  // namespace rdbms
