// The common body of the string buffers: the caller-facing UTF-8 value plus a bound form
// that the subclasses keep in step with it.
#pragma once

#include "rdbms/values/buffer_base_imp.h"

#include <string>

namespace rdbms {

class StringBufferBase : public buffer_base_imp {
 public:
  // How the bound bytes encode the value; assignment between bodies copies bytes only when
  // both use the same form. kVariable: a block sized to each value (long text), exchanged
  // by value.
  enum class BoundForm { kUtf8, kUtf16, kEncrypted, kVariable };

  const std::string& value() const { return value_; }

  // Stores `value` (storeValue) and rebuilds the bound form. When the value does not fit,
  // the failure is raised and the buffer keeps its previous value, NULL state and bytes.
  virtual void assign(const std::string& value);
  // The same for `size` bytes at `text`; a body may take them without an intermediate copy.
  virtual void assignText(const char* text, std::size_t size) { assign(std::string(text, size)); }
  virtual void setBindingType(StrBinding_t binding) = 0;
  virtual BoundForm boundForm() const = 0;

 protected:
  StringBufferBase(const base_allocator_t& allocator, SQLSMALLINT cType, SQLSMALLINT sqlType);

  // Puts a new caller-facing value in place; the fixed-length body pads and cuts here.
  virtual void storeValue(const std::string& value) { value_ = value; }

  std::string value_;
};

}  // namespace rdbms
