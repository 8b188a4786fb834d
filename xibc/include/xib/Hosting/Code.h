// The request to run one package script and what the execution environment reports back.
// Plain records: copies share the request's argument list, environment and secret-name list
// (a variable added through a copy is seen through the original), while texts and flags are
// copied.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Hosting {

struct XIB_EXPORT Code {
  Code();
  Code(const Code& other);
  Code& operator=(const Code& other);
  ~Code();

  std::string archiveURI;
  std::string fileName;
  std::string language;
  // Both flags start false, so a request that forgets them never asks for elevated rights.
  bool binaryExecutable;
  bool privilegedExecution;
  std::string methodName;
  Util::SharedList<std::string> arguments;
  Util::SharedModifiableMap<std::string, std::string> environment;
  // Names of the variables of `environment` whose values are secrets: they never reach a log
  // line or an exception text.
  Util::SharedModifiableList<std::string> secure_environment;
};

struct XIB_EXPORT CodeExecutionResult {
  // `successful` starts false: a result nobody filled in is a failure, never a success.
  CodeExecutionResult();
  CodeExecutionResult(const CodeExecutionResult& other);
  CodeExecutionResult& operator=(const CodeExecutionResult& other);
  ~CodeExecutionResult();

  bool successful;
  std::string returnValue;
  std::string outputStream;
  std::string errorStream;
};

}  // namespace Hosting
}  // namespace Xib
