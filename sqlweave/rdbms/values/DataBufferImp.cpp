// The numeric bodies and their handles Buffer_t<T, T>.
#include "rdbms/values/DataBufferImp.h"

#include "rdbms/Buffer_t.h"
#include "rdbms/Errors.h"

namespace rdbms {

template <typename T>
DataBufferImp<T, T>::DataBufferImp()
    : buffer_base_imp(allocator_t<T>::instance(), Traits::kType, Traits::kCType, Traits::kSqlType,
                      0) {}

template <typename T>
DataBufferImp<T, T>::DataBufferImp(const T& value)
    : buffer_base_imp(allocator_t<T>::instance(), Traits::kType, Traits::kCType, Traits::kSqlType,
                      0, &value) {}

template <typename T>
base_buffer DataBufferImp<T, T>::clone() const {
  // A body built without a value stands for NULL, so the copy of a NULL buffer is made without
  // reading the number.
  if (isNull()) return base_buffer(*new DataBufferImp());
  return base_buffer(*new DataBufferImp(value()));
}

template <typename T>
bool DataBufferImp<T, T>::operator<(const base_buffer& other) const {
  bool result;
  if (nullLess(*this, other, result)) return result;
  // Building the Buffer_t passes the other operand through requireType before its number is read;
  // different numeric types are not converted to a common one here.
  return value() < Buffer_t<T, T>(other).value();
}

template <typename T>
bool DataBufferImp<T, T>::operator==(const base_buffer& other) const {
  bool result;
  if (nullEquals(*this, other, result)) return result;
  return value() == Buffer_t<T, T>(other).value();
}

// The members are defined here and not in the header, so each type used elsewhere must be
// instantiated here. A further numeric type also needs a NumericTraits specialization and a
// Buffer_t instantiation below.
template class DataBufferImp<int, int>;
template class DataBufferImp<double, double>;
template class DataBufferImp<long long, long long>;

namespace {
// The cast is unchecked: T must match the body, which the Buffer_t constructors arrange by
// creating it or calling requireType.
template <typename T>
DataBufferImp<T, T>& numericBody(const base_buffer& buffer) {
  return *static_cast<DataBufferImp<T, T>*>(buffer.body());
}
}  // namespace

template <typename T>
Buffer_t<T, T>::Buffer_t() : base_buffer(*new DataBufferImp<T, T>()) {}

template <typename T>
Buffer_t<T, T>::Buffer_t(const T& value) : base_buffer(*new DataBufferImp<T, T>(value)) {}

template <typename T>
Buffer_t<T, T>::Buffer_t(const base_buffer& other) : base_buffer(other) {
  requireType(*this, NumericTraits<T>::kType);
}

template <typename T>
Buffer_t<T, T>& Buffer_t<T, T>::operator=(const T& value) {
  DataBufferImp<T, T>& body = numericBody<T>(*this);
  body.value() = value;
  // Writing the number does not touch the NULL state, so without this call a buffer that was NULL
  // would still count as NULL after the assignment.
  body.setNull(false);
  return *this;
}

// The reference leads into the body's storage, so a later assignment through this handle shows
// through it.
template <typename T>
const T& Buffer_t<T, T>::value() const {
  const DataBufferImp<T, T>& body = numericBody<T>(*this);
  requireValue(body);
  return body.value();
}

template class Buffer_t<int, int>;
template class Buffer_t<double, double>;
template class Buffer_t<long long, long long>;

}  // namespace rdbms
