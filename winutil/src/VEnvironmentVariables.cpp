/*
 * Fills a map of names and values from the process environment or from a block of zero-terminated
 * strings, and writes it back as a block or as a list of NAME=value strings. Names sort without
 * regard to ASCII case, yet names differing only in case stay separate.
 */
#include "winutil/VEnvironmentVariables.h"

#include "winutil/vexception.h"

#include <cstring>

extern char** environ;

namespace winutil {
namespace {

inline unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

void addEntry(VEnvironmentVariables& env, const char* entry, std::size_t length) {
  // The first '=' splits the entry, so "A=b=c" gives the name A and the value "b=c".
  const char* eq = static_cast<const char*>(std::memchr(entry, '=', length));
  if (eq == nullptr) {
    env[std::string(entry, length)];
    return;
  }
  env[std::string(entry, static_cast<std::size_t>(eq - entry))] =
      std::string(eq + 1, static_cast<std::size_t>(entry + length - eq - 1));
}

}  // namespace

bool VEnvironmentVariables::NameOrder::operator()(const std::string& a,
                                                  const std::string& b) const {
  // The folded common part decides first, then the length, so PATH sorts before PATHEXT. PATH and
  // Path tie on both and fall through to the exact comparison.
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Equal but for case: still two names.
  return a < b;
}

void VEnvironmentVariables::load() {
  if (environ == nullptr) return;
  for (char** entry = environ; *entry != nullptr; ++entry)
    addEntry(*this, *entry, std::strlen(*entry));
}

void VEnvironmentVariables::load(const char* block) {
  if (block == nullptr) {
    throw vexception("Parameter is null", WINUTIL_LOCATION("", "VEnvironmentVariables::load"));
  }
  // An empty string ends the block, so the caller must supply two zeros after the last entry.
  while (*block != '\0') {
    const std::size_t length = std::strlen(block);
    addEntry(*this, block, length);
    block += length + 1;
  }
}

std::string VEnvironmentVariables::toBlock() const {
  std::string block;
  for (const auto& entry : map_) {
    block += entry.first;
    block += '=';
    block += entry.second;
    block += '\0';
  }
  // The extra zero is the end mark that load looks for; an empty map gives this zero alone.
  block += '\0';
  return block;
}

std::vector<std::string> VEnvironmentVariables::toEnvp() const {
  std::vector<std::string> envp;
  envp.reserve(map_.size());
  for (const auto& entry : map_) envp.push_back(entry.first + '=' + entry.second);
  return envp;
}

}  // namespace winutil
