// A cursor: a SELECT under construction on a session, executed and fetched into output
// buffers. A handle (Reference.h) over the driver's ASCursorImp; the body keeps its session.
// Used by one thread at a time.
#pragma once

#include "rdbms/ASOrder.h"
#include "rdbms/ASProject.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class ASCursorImp;
class ASExpression;
class ASSession;

class SQLWEAVE_EXPORT ASCursor {
 public:
  ASCursor(const ASCursor& other);
  ASCursor(ASCursor&& other) noexcept;
  ASCursor& operator=(const ASCursor& other);
  ASCursor& operator=(ASCursor&& other) noexcept;
  ~ASCursor();
  // How execute reads the result: the first row only, every row into the cursor's storage,
  // every row counted without keeping them, or none: with FETCH_EACH each Fetch reads the next
  // row straight into the output buffers and nothing is stored (the statement's result stays
  // open until the last row or close, so the session runs nothing else on this cursor's
  // statement meanwhile). FETCH_ALL reads that way too where the driver keeps the whole result
  // on the client when the statement runs (the MySQL driver): other statements, commits and
  // rollbacks of the session leave it as it was; a value that does not fit its buffer then
  // fails the Fetch of its row instead of execute.
  enum FetchType : int { FETCH_FIRST = 0, FETCH_ALL = 1, FETCH_COUNT = 2, FETCH_EACH = 3 };

  // A new cursor of the session.
  explicit ASCursor(ASSession session);
  explicit ASCursor(ASSession* session);
  explicit ASCursor(ASCursorImp& body);

  ASProject& Project();
  const ASProject& Project() const;
  ASProject& DistinctProject();
  ASCursor& Set(const ASExpression& condition);
  ASCursor& Having(const ASExpression& condition);
  ASCursor& Order(const ASOrder& order);
  ASCursor& Union(const ASProject& select);
  ASCursor& UnionAll(const ASProject& select);
  void execute(FetchType type);
  // 1 when the next row stands in the output buffers, 0 at the end.
  int Fetch();
  void close();
  unsigned columns() const;
  // A share of the output buffer of a column; an index at or past columns() fails with
  // code 1000.
  base_buffer operator[](unsigned index) const;
  void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                  const std::string& column);
  void sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                      const std::string& table);

  ASCursorImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASCursorImp> ref_;
};

}  // namespace rdbms
