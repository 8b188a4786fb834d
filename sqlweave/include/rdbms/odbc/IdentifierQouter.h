// Writes an identifier between quote characters Q. A Q inside the name is doubled, which is
// how SQL dialects escape their identifier quote, so no name can end its quotes early and
// add SQL of its own.
#pragma once

#include <ostream>
#include <string>

namespace rdbms {

template <char Q>
class IdentifierQouter {
 public:
  explicit IdentifierQouter(const std::string& name) : name_(name) {}

  friend std::ostream& operator<<(std::ostream& out, const IdentifierQouter& q) {
    out << Q;
    std::string::size_type from = 0;
    for (auto at = q.name_.find(Q); at != std::string::npos; at = q.name_.find(Q, from)) {
      out.write(q.name_.data() + from, static_cast<std::streamsize>(at + 1 - from)) << Q;
      from = at + 1;
    }
    out.write(q.name_.data() + from, static_cast<std::streamsize>(q.name_.size() - from));
    return out << Q;
  }

 private:
  const std::string& name_;
};

}  // namespace rdbms
