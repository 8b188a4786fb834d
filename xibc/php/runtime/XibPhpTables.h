// What the generated source hands the module: its functions, integer constants and request
// globals.
#pragma once

extern "C" {
#include <php.h>
}

#include <cstddef>
#include <string>

namespace xibphp {

struct ConstantRow {
  const char* name;  // null ends the table
  zend_long value;
};

// An integer, or (text not null) a borrowed "_p_std__string" resource on a library constant.
struct GlobalRow {
  const char* key;  // null ends the table
  zend_long value;
  const std::string* text;
};

const zend_function_entry* moduleFunctions();
std::size_t moduleFunctionCount();
const ConstantRow* moduleConstants();
const GlobalRow* moduleGlobals();

}  // namespace xibphp
