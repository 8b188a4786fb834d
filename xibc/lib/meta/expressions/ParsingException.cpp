/*
 * Carries a message together with the type library problems added to it, so that one throw can
 * report several.
 */
#include "xib/Meta/ParsingException.h"

namespace Xib {
namespace Meta {

ParsingException::ParsingException(const std::string& message) : std::logic_error(message) {}

ParsingException::~ParsingException() = default;

void ParsingException::addProblem(
    const boost::shared_ptr<TypeLibrary::TypeLibraryException>& problem) {
  problems_.push_back(problem);
}

}  // namespace Meta
}  // namespace Xib
