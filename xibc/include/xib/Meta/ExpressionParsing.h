// The front door of the requirement language: a requirement text, checked against the
// attributes of a resource type, becomes an expression model (Node.h) owned by the caller.
//
// Throw ParsingException "Parsing failed: <rest of the text>" when the text does not parse to
// its end (also for nesting or length beyond the parsers' limits), ParsingException
// "Problem(s) occurred while building expression model" listing every unknown attribute, and
// TypeLibrary::TypeLibraryException for an unknown resource type. Thread-safe: nothing is
// shared between calls.
#pragma once

#include "xib/Meta/Node.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Meta {

// Declaration list: "memory, os.type = linux, php.extensions = [gd, mysql], os.distro -> a | b".
XIB_EXPORT Node* parseRCLExpression(const std::string& resourceTypeId, const std::string& text);
// Boolean expression: "os.type == linux | os.type == windows, !(memory < 256)".
XIB_EXPORT Node* parseRDLExpression(const std::string& resourceTypeId, const std::string& text);

}  // namespace Meta
}  // namespace Xib
