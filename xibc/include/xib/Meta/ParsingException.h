// What a requirement text that cannot become an expression model raises: the message, and the
// type library problems found while the model was built, in text order.
#pragma once

#include "xib/Meta/TypeLibrary.h"
#include "xib/xib_export.h"

#include <boost/shared_ptr.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace Xib {
namespace Meta {

class XIB_EXPORT ParsingException : public std::logic_error {
 public:
  using Problems = std::vector<boost::shared_ptr<TypeLibrary::TypeLibraryException>>;

  explicit ParsingException(const std::string& message);
  ~ParsingException() override;

  const Problems& problems() const { return problems_; }
  void addProblem(const boost::shared_ptr<TypeLibrary::TypeLibraryException>& problem);

 private:
  Problems problems_;
};

}  // namespace Meta
}  // namespace Xib
