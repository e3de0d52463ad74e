#pragma once
// The one failure type of the code base: a value or the message text of why not.
// Failures a user or a file can cause travel as values; nothing throws across modules.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillframe_core {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// E is Error (a message) everywhere but where a caller must tell failures apart.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The message for Error, else the error value itself.
  const auto& error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return std::get<1>(state_).message;
    } else {
      return std::get<1>(state_);
    }
  }

 private:
  std::variant<T, E> state_;
};

template <>
class [[nodiscard]] Result<void, Error> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

}  // namespace quillframe_core
