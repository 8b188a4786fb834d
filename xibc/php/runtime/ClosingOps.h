// What the last wrappers add: the push of a plain hosting object into a list of shared pointers.
#pragma once

#include "Directors.h"
#include "xib/Util/SharedList.h"

#include <boost/shared_ptr.hpp>

namespace xibphp {

// Appends a shared pointer over the object that deletes nothing: the list never owns it.
template <typename T>
void pushBorrowedPointer(Xib::Util::SharedModifiableList<boost::shared_ptr<T>>& list, T& object) {
  list.push_back(borrowedPointer(object));
}

}  // namespace xibphp
