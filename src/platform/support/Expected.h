// Expected<T>: what a function returns when failing is one of its ordinary answers: a value,
// or the reason there is none. (The compiler's library has no std::expected in C++20.)
//
// Invariants:
//  1. Exactly one of the two is held: a value, or a reason (which may be empty).
//  2. Reading the value of a failure, or the reason of a value, is a programming error
//     (asserted in debug builds).
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace support {

template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
  static Expected Failure(std::string reason) {
    Expected failed;
    failed.reason_ = std::move(reason);
    return failed;
  }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }

  T& operator*() {
    assert(value_);
    return *value_;
  }
  const T& operator*() const {
    assert(value_);
    return *value_;
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }

  // Why there is no value.
  const std::string& Reason() const {
    assert(!value_);
    return reason_;
  }

 private:
  Expected() = default;

  std::optional<T> value_;
  std::string reason_;
};

}  // namespace support
