/*
 * Turns a caller's object name into a one-component POSIX name: at most one leading prefix is
 * dropped, the rest is escaped, and a slash goes in front.
 */
#include "korvel/ipc/ShmName.h"

#include <cstdio>

namespace korvel::ipc {

namespace {

void escapeInto(const std::string& text, std::string& out) {
  for (char c : text) {
    if (c == '%' || c == '/' || c == '\\' || c == '\0') {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
      out += buffer;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string escapeComponent(const std::string& component) {
  // Escaping writes two hex digits after every %, so a lone % can stand for the empty name without
  // colliding.
  if (component.empty()) return "%";
  if (component == ".") return "%2E";
  if (component == "..") return "%2E%2E";
  std::string out;
  escapeInto(component, out);
  return out;
}

std::string posixObjectName(const std::string& name) {
  std::string rest = name;
  for (const char* prefix : {"Global\\", "Local\\"}) {
    const std::string p = prefix;
    if (rest.compare(0, p.size(), p) == 0) {
      rest.erase(0, p.size());
      break;
    }
  }
  return "/" + escapeComponent(rest);
}

}  // namespace korvel::ipc
