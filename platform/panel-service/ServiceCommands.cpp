/*
 * Turns binary requests into binary answers, working from a store that a text configuration file
 * fills at the start. A request payload goes through answer(), which reads a 16-byte identifier,
 * finds the handler in a table and lets it read its own arguments from the same Request. Handlers
 * append to one output buffer, which frame() then cuts into messages for the sender. Set and
 * generate commands change the same Store that the get commands read, so a later request sees
 * their effect.
 */
#include "ServiceCommands.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace panelservice {

// Splits each line at its first space into kind and rest, then the rest at its first '='. "setting
// a=b=c" therefore stores "b=c" under "a", and a repeated name keeps the last value.
void loadConfig(const std::string& path, Store& store) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Files with CRLF line ends would otherwise carry the '\r' into every value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const std::size_t eq = rest.find('=');
    const std::string name = rest.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : rest.substr(eq + 1);
    Bytes bytes;
    // Each condition also checks the value, so a known kind with a missing '=' or bad hex falls
    // through to the final branch and ends the program with the line number.
    if (kind == "setting" && eq != std::string::npos) {
      store.settings[name] = value;
    } else if (kind == "password" && eq != std::string::npos) {
      store.passwords[name] = value;
    } else if (kind == "aeskey" && parseHex(value, bytes)) {
      store.aesKeys[name] = bytes;
    } else if (kind == "data" && parseHex(value, bytes)) {
      store.data[name] = bytes;
    } else if (kind == "component" && eq != std::string::npos) {
      store.components[name] = value;
    } else if (kind == "veid") {
      store.veId = static_cast<std::int32_t>(std::strtol(rest.c_str(), nullptr, 10));
    } else if (kind == "virtualization") {
      store.virtualization = static_cast<std::int32_t>(std::strtol(rest.c_str(), nullptr, 10));
    } else if (kind == "isve") {
      store.isVe = rest == "1";
    } else if (kind == "group" && !rest.empty()) {
      store.group = rest;
    } else {
      die(path + ":" + std::to_string(number) + ": cannot read this line");
    }
  }
}

// Options and store are held by reference and must outlive the service. The record file is opened
// for appending, so earlier runs stay in it.
Service::Service(const Options& options, Store& store) : o_(options), s_(store) {
  if (!o_.record.empty()) {
    record_ = std::fopen(o_.record.c_str(), "a");
    if (record_ == nullptr) die("cannot write " + o_.record);
  }
}

void Service::noteConnection(int fd) {
  if (record_ == nullptr) return;
  ucred cred{};
  socklen_t len = sizeof cred;
  ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
  std::fprintf(record_, "connect %d %u\n", static_cast<int>(cred.pid),
               static_cast<unsigned>(cred.uid));
  // Flushed line by line, so a reader of the record sees the entry while the service still runs.
  std::fflush(record_);
}

// A fixed answer wins over everything, even a malformed request. Next comes the identifier check,
// and only a well-formed identifier reaches the configured error or the command table.
Bytes Service::answer(const Bytes& payload) {
  if (o_.fixedAnswer) return o_.answer;
  Request r{payload};
  const Bytes id = r.block();
  Bytes out;
  if (r.bad || id.size() != 16) {
    putError(out, "Malformed request");
    return out;
  }
  if (o_.errorAll) {
    putError(out, o_.errorText);
    return out;
  }
  const auto& commands = byIdentifier();
  // The handler continues in r right after the identifier block, so arguments are read in wire
  // order.
  const auto command = commands.find(id);
  if (command == commands.end()) {
    putError(out, "Unknown command " + hex(id.data(), id.size()));
  } else {
    (this->*command->second)(r, out);
  }
  return out;
}

// An answer of 150000 bytes becomes four messages: the 4-byte length, two pieces of 65536 and one
// of 18928. An empty answer is just the length 0.
std::vector<Bytes> Service::frame(const Bytes& out) const {
  std::vector<Bytes> messages;
  Bytes prefix;
  put32(prefix, static_cast<std::uint32_t>(out.size()));
  if (o_.oneMessage) {
    prefix.insert(prefix.end(), out.begin(), out.end());
    messages.push_back(std::move(prefix));
    return messages;
  }
  messages.push_back(std::move(prefix));
  for (std::size_t at = 0; at < out.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, out.size() - at);
    messages.emplace_back(out.begin() + static_cast<long>(at),
                          out.begin() + static_cast<long>(at + n));
  }
  return messages;
}

// The table is built on the first call and shared afterwards. guid() ends the program on a badly
// written identifier, so a typing error here shows at the first lookup.
const std::map<Bytes, Service::Handler>& Service::byIdentifier() {
  static const Command kCommands[] = {
      {"{AD3EBC3C-E6B9-4FCF-ABB9-ED1B3D524F22}", &Service::getString},
      {"{50A1A607-50B9-4DB3-92EC-B940EB87F8FF}", &Service::getPassword},
      {"{34D9F754-8BE8-46FE-9CF2-3AFDBE4E8DD8}", &Service::setPassword},
      {"{AFD8CF07-4E37-4326-8360-6260D41D90AB}", &Service::getAesKey},
      {"{1B886149-DD58-4278-8EF0-CCCFFDF5BA51}", &Service::generateAesKey},
      {"{5E62A1CD-24CD-4C49-BF7B-A9AB81343658}", &Service::getProtectedData},
      {"{792B7DC0-B4B7-456B-92D7-C27ECC1BEAE5}", &Service::setProtectedData},
      {"{8D8F8E26-032E-414A-8E10-02A4547778DB}", &Service::getVEId},
      {"{6FA39C12-43BC-63D3-5468-E35D239A0E83}", &Service::getVirtualization},
      {"{0D95E85D-00AD-46AA-ABAF-F03D10A2427E}", &Service::isVE},
      {"{943B58AA-49DE-47A5-AA59-0E010A48C341}", &Service::componentInfo},
  };
  // kCommands is static, which lets the lambda use it without a capture.
  static const std::map<Bytes, Handler> table = [] {
    std::map<Bytes, Handler> t;
    for (const Command& c : kCommands) t.emplace(guid(c.id), c.serve);
    return t;
  }();
  return table;
}

// A failed read yields an empty name, so the lookup before the check is harmless; r.bad is tested
// first and decides the answer.
void Service::getString(Request& r, Bytes& out) {
  const std::string name = r.string();
  const auto it = s_.settings.find(name);
  if (r.bad) {
    putError(out, "Malformed request");
  } else if (it == s_.settings.end()) {
    putError(out, "Setting '" + name + "' is not defined");
  } else {
    putString(out, it->second, o_.charSize);
  }
}

void Service::getPassword(Request& r, Bytes& out) {
  const std::string name = r.string();
  const auto it = s_.passwords.find(name);
  if (r.bad || it == s_.passwords.end()) {
    putError(out, "Password '" + name + "' is not stored");
  } else {
    putString(out, it->second, o_.charSize);
  }
}

// Request keeps bad set once a block fails, so one check after both reads covers them and nothing
// is stored from a half-read request.
void Service::setPassword(Request& r, Bytes& out) {
  const std::string name = r.string();
  const std::string value = r.string();
  if (r.bad) {
    putError(out, "Malformed request");
  } else if (o_.refuseStores) {
    putError(out, "Storing is refused");
  } else {
    // Success leaves out empty, which the client receives as a length of 0.
    s_.passwords[name] = value;
  }
}

void Service::getAesKey(Request& r, Bytes& out) {
  const std::string name = r.string();
  const auto it = s_.aesKeys.find(name);
  if (r.bad || it == s_.aesKeys.end()) {
    putError(out, "Key '" + name + "' is not stored");
  } else {
    // Goes through putFixed, so a configured block size pads or cuts the key; getProtectedData
    // sends its bytes at their stored length.
    putFixed(out, it->second);
  }
}

void Service::generateAesKey(Request& r, Bytes& out) {
  const std::string name = r.string();
  if (r.bad) {
    putError(out, "Malformed request");
  } else {
    // Replaces a key already stored under the name. The answer stays empty; the client fetches the
    // key with a separate request.
    s_.aesKeys[name] = randomBytes(16);
  }
}

void Service::getProtectedData(Request& r, Bytes& out) {
  const std::string name = r.string();
  const auto it = s_.data.find(name);
  if (r.bad || it == s_.data.end()) {
    putError(out, "Protected data '" + name + "' is not stored");
  } else {
    putBlock(out, it->second);
  }
}

void Service::setProtectedData(Request& r, Bytes& out) {
  const std::string name = r.string();
  const Bytes value = r.block();
  if (r.bad) {
    putError(out, "Malformed request");
  } else if (o_.refuseStores) {
    putError(out, "Storing is refused");
  } else {
    s_.data[name] = value;
  }
}

// The kind arrives as four little-endian bytes and is signed. Name "x" with 02 00 00 00 looks up
// "x:2", and FF FF FF FF looks up "x:-1".
void Service::componentInfo(Request& r, Bytes& out) {
  const std::string name = r.string();
  const Bytes kind = r.block();
  if (r.bad || kind.size() != 4) {
    putError(out, "Malformed request");
  } else {
    const std::int32_t k = static_cast<std::int32_t>(kind[0] | kind[1] << 8 | kind[2] << 16 |
                                                     static_cast<std::uint32_t>(kind[3]) << 24);
    const auto it = s_.components.find(name + ":" + std::to_string(k));
    // An unknown component is answered with an empty string, not with an error.
    putString(out, it == s_.components.end() ? std::string() : it->second, o_.charSize);
  }
}

}  // namespace panelservice
