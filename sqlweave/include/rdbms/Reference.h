// The handle/body scheme under every public class of sqlweave.
//
// A body derives from Reference, which carries an intrusive reference count; a handle holds
// exactly one CountedRef<Body> and nothing else, so it is one pointer wide and copying it
// shares the body. The body is deleted, through its virtual destructor, when the last
// CountedRef that shares it is destroyed or reassigned. Deep copies are separate, named
// operations of the owning classes (clone).
//
// Ownership: a body made with `new` starts at count 0 and belongs to the first CountedRef
// that takes it (from a reference or a pointer); never delete a body that a CountedRef holds.
// Thread safety: only the count is atomic. Copies of one handle may be made and dropped on
// different threads at the same time and the body is deleted exactly once, but one CountedRef
// object must not be assigned on one thread while another reads it, and the body's own state
// has no lock.
//
// To add a handle class: derive the body from Reference, give the handle a single
// CountedRef<Body> member and let the compiler generate copy, move, assignment and destructor.
#pragma once

#include "rdbms/sqlweave_export.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace rdbms {

class SQLWEAVE_EXPORT Reference {
 public:
  Reference() noexcept : count_(0) {}
  // A copied body is a new object: it starts unshared whatever the source's count.
  Reference(const Reference&) noexcept : count_(0) {}
  Reference& operator=(const Reference&) noexcept { return *this; }
  virtual ~Reference();

  // Each returns the new count.
  std::int32_t addRef() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t releaseRef() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  std::int32_t refCount() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> count_;
};

template <typename T>
class CountedRef {
 public:
  CountedRef() noexcept : body_(nullptr) {}
  // Takes a share of `body` (count plus 1).
  CountedRef(T& body) noexcept : body_(&body) { body_->addRef(); }
  // Takes a share of `body` unless it is null; null gives an empty reference.
  CountedRef(T* body) noexcept : body_(body) {
    if (body_) body_->addRef();
  }
  CountedRef(const CountedRef& other) noexcept : body_(other.body_) {
    if (body_) body_->addRef();
  }
  CountedRef(CountedRef&& other) noexcept : body_(other.body_) { other.body_ = nullptr; }
  ~CountedRef() { detach(); }

  CountedRef& operator=(const CountedRef& other) noexcept {
    T* incoming = other.body_;
    if (incoming == body_) return *this;
    // Take the new share first: the incoming body may be reachable only through the old one.
    // `other` itself may live inside the old body, so it is not read after the release.
    if (incoming) incoming->addRef();
    detach();
    body_ = incoming;
    return *this;
  }
  CountedRef& operator=(CountedRef&& other) noexcept {
    if (other.body_ == body_) {
      // Same body: the moved-from reference gives up its share, the count stays right.
      if (&other != this) other.reset();
      return *this;
    }
    T* incoming = other.body_;
    other.body_ = nullptr;
    detach();
    body_ = incoming;
    return *this;
  }

  // No checks: dereferencing an empty reference is the caller's fault.
  operator T*() const noexcept { return body_; }
  T* operator->() const noexcept { return body_; }
  T& operator*() const noexcept { return *body_; }
  T* get() const noexcept { return body_; }

 protected:
  // Lets go of this reference's share; the body goes when no share is left.
  void detach() noexcept {
    T* body = body_;
    body_ = nullptr;
    if (body && body->releaseRef() < 1) delete body;
  }

 private:
  void reset() noexcept { detach(); }

  T* body_;
};

}  // namespace rdbms
