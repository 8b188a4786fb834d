// Declaration-list requirement texts.
#include "FuzzCommon.h"
#include "xib/Meta/ExpressionParsing.h"

// Hands the raw bytes to the parser through exercise; the constant 0 lets libFuzzer keep rejected
// texts in its corpus too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xibfuzz::exercise(&Xib::Meta::parseRCLExpression, data, size);
  return 0;
}
