// Pieces of script variable names built from outside identifiers (requirement ids, mapped URLs,
// engine names): only letters, digits and "_" survive, so no identifier can end a name early or
// add a variable of its own.
#pragma once

#include <string>

namespace Xib {
namespace Provision {

inline bool isVariableNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

inline std::string variableNamePiece(std::string text) {
  for (char& c : text) {
    if (!isVariableNameCharacter(c)) c = '_';
  }
  return text;
}

}  // namespace Provision
}  // namespace Xib
