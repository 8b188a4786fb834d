// The result of the declaration-list requirement language: one declaration per listed
// attribute, turned into the expression model by buildModel.
#pragma once

#include "xib/Meta/Node.h"
#include "xib/Meta/ParsingException.h"
#include "xib/Meta/TypeLibrary.h"
#include "xib/xib_export.h"

#include <string>
#include <vector>

namespace Xib {
namespace Meta {

class RCDeclaration {
 public:
  // ANY: the attribute alone; EQUALS: "=" with one value or a list; ALTERNATIVES: "->" with
  // at least two values.
  enum Kind { ANY = 0, EQUALS = 1, ALTERNATIVES = 2 };

  RCDeclaration(int kind, const std::string& attribute, const std::vector<std::string>& values);

  int kind() const { return kind_; }
  const std::string& attribute() const { return attribute_; }
  const std::vector<std::string>& values() const { return values_; }

  // "a {ANY}", "a = v", "a = [v, w]", "a -> v | w".
  std::string toString() const;
  Node* buildModel(const TypeLibrary::ResourceType& type, ParsingException& problems) const;

 private:
  int kind_;
  std::string attribute_;
  std::vector<std::string> values_;
};

class RCDeclarationList : public std::vector<RCDeclaration> {
 public:
  RCDeclarationList() = default;
  explicit RCDeclarationList(const std::vector<RCDeclaration>& declarations);
  // The declarations' texts joined by ",\n".
  std::string toString() const;
  // The declarations' models joined left to right by AND; null for an empty list.
  Node* buildModel(const TypeLibrary::ResourceType& type, ParsingException& problems) const;
};

}  // namespace Meta
}  // namespace Xib
