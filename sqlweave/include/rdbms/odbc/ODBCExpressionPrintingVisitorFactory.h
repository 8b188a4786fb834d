// How cursors obtain SQL printers of their driver's dialect.
#pragma once

#include "rdbms/odbc/ODBCExpressionPrintingVisitor.h"
#include "rdbms/sqlweave_export.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace rdbms {

class SQLWEAVE_EXPORT ODBCExpressionPrintingVisitorFactoryBase {
 public:
  virtual ~ODBCExpressionPrintingVisitorFactoryBase();
  // A new outermost printer over `out`, appending to `bindings` and `groupBy`.
  virtual std::unique_ptr<ODBCExpressionPrintingVisitor> createVisitor(
      std::ostream& out, ODBCExpressionPrintingVisitor::Bindings& bindings,
      ODBCExpressionPrintingVisitor::GroupByList& groupBy) const = 0;
};

// Printers of class P. `selectOrder` is referred to, not copied: it must outlive the factory.
template <typename P>
class ODBCExpressionPrintingVisitorFactory : public ODBCExpressionPrintingVisitorFactoryBase {
 public:
  explicit ODBCExpressionPrintingVisitorFactory(
      const ODBCExpressionPrintingVisitor::SelectOrder& selectOrder)
      : selectOrder_(selectOrder) {}

  std::unique_ptr<ODBCExpressionPrintingVisitor> createVisitor(
      std::ostream& out, ODBCExpressionPrintingVisitor::Bindings& bindings,
      ODBCExpressionPrintingVisitor::GroupByList& groupBy) const override {
    return std::make_unique<P>(out, bindings, selectOrder_, groupBy, false, 0);
  }

 private:
  const ODBCExpressionPrintingVisitor::SelectOrder& selectOrder_;
};

}  // namespace rdbms
