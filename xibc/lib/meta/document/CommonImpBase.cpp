#include "meta/document/CommonImpBase.h"

namespace Xib {
namespace Meta {

CommonImpBase::~CommonImpBase() = default;

}  // namespace Meta
}  // namespace Xib
