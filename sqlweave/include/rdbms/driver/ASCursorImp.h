// The cursor body a driver derives from: the owning session (kept alive), the SELECT under
// construction, a union over it and the output buffers, one per result column, which the
// driver fills when it prepares the statement.
#pragma once

#include "rdbms/ASCursor.h"
#include "rdbms/ASProject.h"
#include "rdbms/ASSession.h"
#include "rdbms/ASUnionProject.h"
#include "rdbms/Reference.h"
#include "rdbms/base_buffer.h"
#include "rdbms/sqlweave_export.h"

#include <list>
#include <ostream>
#include <string>
#include <vector>

namespace rdbms {

class SQLWEAVE_EXPORT ASCursorImp : public Reference {
 public:
  explicit ASCursorImp(const ASSession& session);
  ~ASCursorImp() override;

  virtual void execute(ASCursor::FetchType type) = 0;
  virtual int Fetch() = 0;
  virtual void close() = 0;
  virtual void sqlColumns(const std::string& catalog, const std::string& schema,
                          const std::string& table, const std::string& column) = 0;
  virtual void sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                              const std::string& table) = 0;
  // The statement's SQL text, collecting its parameters.
  virtual void toStream(std::ostream& out, std::list<base_buffer>& parameters) const = 0;

  ASSession session;
  ASProject project;
  ASUnionProject unionProject;
  std::vector<base_buffer> outputs;
};

}  // namespace rdbms
