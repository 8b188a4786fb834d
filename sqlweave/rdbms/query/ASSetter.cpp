/*
 * Pairs a column with the expression to be assigned to it. The pair is built once, in the
 * constructor, and shared by copies of the setter.
 */
#include "rdbms/ASSetter.h"

#include "rdbms/ASAttributeMeta.h"
#include "rdbms/driver/ExpressionImp.h"

namespace rdbms {

class ASSetterImp : public Reference {
 public:
  ASSetterImp(const ASAttribute& c, const ASExpression& v) : column(c), value(v) {
    // The value written into a secret column is hidden from the log like the column's own.
    if (!column.meta().isSecret()) return;
    // The value member shares its node with the expression the caller passed in, so the mark is
    // also visible through the caller's handle. The cast yields null for nodes that are not plain
    // values.
    if (auto* node = dynamic_cast<BufferExpressionImp*>(value.body())) node->binding.markSecret();
  }

  ASAttribute column;
  ASExpression value;
};

ASSetter::ASSetter(const ASAttribute& column, const ASExpression& value)
    : ref_(*new ASSetterImp(column, value)) {}
ASSetter::ASSetter(const ASSetter& other) = default;
ASSetter::ASSetter(ASSetter&& other) noexcept = default;
ASSetter& ASSetter::operator=(const ASSetter& other) = default;
ASSetter& ASSetter::operator=(ASSetter&& other) noexcept = default;
ASSetter::~ASSetter() = default;

ASAttribute ASSetter::attrubute() const { return ref_->column; }
ASExpression ASSetter::expression() const { return ref_->value; }

}  // namespace rdbms
