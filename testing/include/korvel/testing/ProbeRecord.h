// What process_probe recorded, read back by a test.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace korvel::process::testing {

// Holds the facts parsed from a text file of "key value" lines: read() walks the file and passes
// the hex-coded values through unhex(). A field whose key never occurs keeps its default.
struct ProbeRecord {
  bool found = false;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string cwd;
  std::string fds;
  std::string stdinData;
  bool stdinRead = false;
  long pid = 0;
  long pgid = 0;
  long nice = 0;
  std::string blocked;
  std::string ignored;
  std::string ids;     // ruid,euid,suid,rgid,egid,sgid
  std::string groups;  // supplementary groups in the system's order

  // Turns each pair of hex digits into one byte, so "6869" gives "hi". A last digit without a
  // partner is dropped, and a pair std::stoi cannot parse throws.
  static std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
      out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
  }

  static ProbeRecord read(const std::string& path) {
    ProbeRecord r;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      // Set by the first line read, so a file that is missing or empty leaves it false.
      r.found = true;
      const auto space = line.find(' ');
      const std::string key = line.substr(0, space);
      const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "arg") r.args.push_back(unhex(value));
      if (key == "env") r.env.push_back(unhex(value));
      if (key == "cwd") r.cwd = unhex(value);
      if (key == "fds") r.fds = value;
      // The flag tells an empty input from one with no "stdin" line.
      if (key == "stdin") r.stdinRead = true, r.stdinData = unhex(value);
      if (key == "pid") r.pid = std::stol(value);
      if (key == "pgid") r.pgid = std::stol(value);
      if (key == "nice") r.nice = std::stol(value);
      if (key == "blocked") r.blocked = value;
      if (key == "ignored") r.ignored = value;
      if (key == "ids") r.ids = value;
      if (key == "groups") r.groups = value;
    }
    return r;
  }
};

}  // namespace korvel::process::testing
