// What every database object of the registry shares: its state flags with their guards, the
// lazily loaded collections of its child rows, the condition on a text column, and the common
// save and remove protocol.
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/ASExpression.h"
#include "rdbms/DBVStr.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

class DBObject {
 public:
  // Raises "Operation not allowed for instance of object marked for removal."
  void checkNotRemoved() const;
  // Raises "Operation not allowed for object in transient state." unless stored and not
  // removed.
  void checkPersistent() const;

  bool removed = false;
  bool modified = false;
  bool persistent = false;
};

// An immutable text that objects read together may share: the application UID and package
// descriptor path of thousands of resources of one application are kept once.
class SharedText {
 public:
  SharedText() = default;
  SharedText& operator=(const std::string& text) {
    text_ = text.empty() ? nullptr : std::make_shared<const std::string>(text);
    return *this;
  }
  // Takes `other`'s text when it is `text`; a copy of `text` otherwise.
  void assignSharing(const std::string& text, const SharedText& other) {
    if (other.text_ && *other.text_ == text) {
      text_ = other.text_;
    } else {
      *this = text;
    }
  }
  const std::string& str() const { return text_ ? *text_ : none(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !text_; }

 private:
  static const std::string& none() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

// The child rows of a database object: loaded on first access, replaced by the owner's
// content once the owner changes it (a changed collection is never loaded afterwards). The
// container is made only when it holds something: objects listed by the thousand (a browse)
// mostly never read theirs, and stay small.
template <typename Item, typename Container>
class dbo_collection {
 public:
  dbo_collection() = default;
  dbo_collection(const dbo_collection& other)
      : items_(other.items_ ? std::make_unique<Container>(*other.items_) : nullptr),
        loaded_(other.loaded_),
        modified_(other.modified_) {}
  dbo_collection& operator=(const dbo_collection& other) {
    if (this != &other) {
      items_ = other.items_ ? std::make_unique<Container>(*other.items_) : nullptr;
      loaded_ = other.loaded_;
      modified_ = other.modified_;
    }
    return *this;
  }
  dbo_collection(dbo_collection&& other) noexcept = default;
  dbo_collection& operator=(dbo_collection&& other) noexcept = default;
  ~dbo_collection() = default;

  const Container& get() const { return items_ ? *items_ : none(); }
  void add(const Item& item) {
    insert(item);
    loaded_ = modified_ = true;
  }
  void clear() {
    items_.reset();
    loaded_ = modified_ = true;
  }
  void setLoaded(Container items) {
    if (items.empty()) {
      items_.reset();
    } else {
      items_ = std::make_unique<Container>(std::move(items));
    }
    loaded_ = true;
    modified_ = false;
  }
  void reset() {
    items_.reset();
    loaded_ = modified_ = false;
  }
  // The content is what is stored now (its owner was saved): no longer changed.
  void markSaved() { modified_ = false; }
  bool isLoaded() const { return loaded_; }
  bool isModified() const { return modified_; }

 private:
  static const Container& none() {
    static const Container empty;
    return empty;
  }
  Container& items() {
    if (!items_) items_ = std::make_unique<Container>();
    return *items_;
  }
  template <typename C = Container>
  auto insert(const Item& item) -> decltype(std::declval<C&>().push_back(item)) {
    items().push_back(item);
  }
  template <typename C = Container>
  auto insert(const Item& item) -> decltype(std::declval<C&>().insert(item), void()) {
    items().insert(item);
  }

  std::unique_ptr<Container> items_;
  bool loaded_ = false;
  bool modified_ = false;
};

// The text of a nullable text column; NULL reads as empty text.
inline std::string textOf(const rdbms::DBVStr& buffer) {
  return buffer.IsNull() ? std::string() : buffer.value();
}

// `condition` AND `more`, where an empty condition is no condition.
inline rdbms::ASExpression andAlso(const rdbms::ASExpression& condition,
                                   const rdbms::ASExpression& more) {
  return condition.isEmpty() ? more : (condition && more);
}

// column = text, the text bound as a wide string. The whole text is bound, NUL bytes included:
// a text cut at its first NUL would match another value.
rdbms::ASExpression attributeEquals(const rdbms::ASAttribute& column, const std::string& text);
rdbms::ASExpression attributeEquals(const rdbms::ASAttribute& column, const char* text);

// The common protocol of save and remove. `work` runs on the session inside the guarded block;
// a failure there is logged as `className` + "::" + `operation` + " catch ..." and "Session
// rollback" on "XIBC", the session is rolled back (the whole work, and inside a registry
// transaction the whole transaction) and the same exception is rethrown. The commit comes
// after the block. A failed rollback is logged and never hides the first failure.
// The thread's transaction on `context`'s database is rolled back even when an earlier
// object's commit already closed the shared transactional session, so a failed save or remove
// never leaves part of its rows for the outer commit.
void runGuarded(const RdbmsContext& context, Controller::RdbmsSession& session,
                const char* className, const char* operation,
                const std::function<void(Controller::RdbmsSession&)>& work);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
