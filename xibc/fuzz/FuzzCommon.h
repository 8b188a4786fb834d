// What both grammar fuzzers do with a text that parsed: copy, print and match the model, and
// fill defaults from it. Only the documented failures may come out.
#pragma once

#include "xib/Matching/Matching.h"
#include "xib/Meta/Node.h"
#include "xib/Meta/ParsingException.h"
#include "xib/Meta/TypeLibrary.h"

#include <boost/lexical_cast.hpp>

#include <cstdlib>
#include <memory>
#include <string>

namespace xibfuzz {

inline const Xib::Matching::PropertyList& properties() {
  static const Xib::Matching::PropertyList list{
      {"os.type", {"linux"}},
      {"memory", {"512", "1024"}},
      {"php.safe_mode", {}},
      {"php.extensions", {"gd"}},
      {"test.attribute.float", {"1.5"}},
      {"test.attribute.boolean", {"1"}},
  };
  return list;
}

template <typename Parse>
void exercise(Parse parse, const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::unique_ptr<Xib::Meta::Node> model(parse("xib.environment", text));
    if (!model) return;
    std::unique_ptr<Xib::Meta::Node> copy(model->clone());
    if (copy->toString() != model->toString()) std::abort();
    try {
      Xib::Matching::matchResource(properties(), *model);
    } catch (const boost::bad_lexical_cast&) {
    }
    Xib::Matching::applyDefaultValues(properties(), *model);
  } catch (const Xib::Meta::ParsingException&) {
  } catch (const Xib::Meta::TypeLibrary::TypeLibraryException&) {
  }
}

}  // namespace xibfuzz
