#pragma once
// One value shared between several holders on the editor thread, with an in-use check:
// the editor state behind the adapter and the window, an open panel behind the view's
// stack and its overlay, an editor widget behind the view and its drawing widget, the
// lettering's glyph cache behind every panel, the samples behind a scope and its feeder.
//
// Copies of a `Shared` reach the same value; it goes with the last copy (or the last
// guard, should one outlive every copy). The in-use marks are a re-entry guard, not a
// lock: they detect a use nested inside another (a host call made while the editor is in
// the middle of a change, a panel that reaches its own handle while it draws), never a
// use from another thread. Two kinds of use:
//   - a change: exclusive; refused while any other use is active;
//   - a read: several may overlap; refused only while a change is active.
// A guard marks its use for its lifetime. `try_change`/`try_read` answer none when
// refused, for callers that back off and try again later; `change`/`read` throw `InUse`
// (a std::logic_error carrying "<what> is already in use"), for callers where a clash is
// a programming fault.
//
// Main thread (one thread) only. Construction allocates the shared block; neither the
// handle nor its guards allocate after that, except to build an `InUse` message.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillframe_core::shared {

// A shared value was taken while a use that excludes it was active.
class InUse : public std::logic_error {
 public:
  explicit InUse(const char* what) : std::logic_error(std::string(what) + " is already in use") {}
};

template <class T>
class Shared {
  struct Block {
    std::unique_ptr<T> value;
    const char* what;  // names the value in the in-use message; a literal
    int readers = 0;
    bool changing = false;
  };

 public:
  // `value` must not be null (throws std::invalid_argument). `what` must outlive every
  // copy: pass a string literal.
  explicit Shared(std::unique_ptr<T> value, const char* what = "shared value")
      : block_(std::make_shared<Block>()) {
    if (!value) throw std::invalid_argument(std::string(what) + " handle needs a value");
    block_->value = std::move(value);
    block_->what = what;
  }

  // Exclusive use of the value while it lives.
  class ChangeGuard {
   public:
    ChangeGuard(ChangeGuard&& other) noexcept = default;
    ChangeGuard& operator=(ChangeGuard&& other) noexcept {
      if (this != &other) {
        release();
        block_ = std::move(other.block_);
      }
      return *this;
    }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;
    ~ChangeGuard() { release(); }

    T& operator*() const { return *block_->value; }
    T* operator->() const { return block_->value.get(); }

   private:
    friend class Shared;
    explicit ChangeGuard(std::shared_ptr<Block> block) : block_(std::move(block)) {
      block_->changing = true;
    }
    void release() {
      if (block_) block_->changing = false;
      block_.reset();
    }
    std::shared_ptr<Block> block_;  // null once moved from
  };

  // Read-only use of the value while it lives.
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept = default;
    ReadGuard& operator=(ReadGuard&& other) noexcept {
      if (this != &other) {
        release();
        block_ = std::move(other.block_);
      }
      return *this;
    }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { release(); }

    const T& operator*() const { return *block_->value; }
    const T* operator->() const { return block_->value.get(); }

   private:
    friend class Shared;
    explicit ReadGuard(std::shared_ptr<Block> block) : block_(std::move(block)) {
      ++block_->readers;
    }
    void release() {
      if (block_) --block_->readers;
      block_.reset();
    }
    std::shared_ptr<Block> block_;  // null once moved from
  };

  // None while any use is active.
  std::optional<ChangeGuard> try_change() const {
    if (in_use()) return std::nullopt;
    return ChangeGuard(block_);
  }
  // None while a change is active.
  std::optional<ReadGuard> try_read() const {
    if (changing()) return std::nullopt;
    return ReadGuard(block_);
  }
  // Throws InUse while any use is active.
  ChangeGuard change() const {
    if (in_use()) throw InUse(block_->what);
    return ChangeGuard(block_);
  }
  // Throws InUse while a change is active.
  ReadGuard read() const {
    if (changing()) throw InUse(block_->what);
    return ReadGuard(block_);
  }

  // Some use is active: a change must not start.
  bool in_use() const { return block_->changing || block_->readers > 0; }
  // A change is active: not even a read may start.
  bool changing() const { return block_->changing; }
  // Both handles reach the same value.
  bool same(const Shared& other) const { return block_ == other.block_; }

 private:
  std::shared_ptr<Block> block_;
};

// A new shared value built in place.
template <class T, class... Args>
Shared<T> make(const char* what, Args&&... args) {
  return Shared<T>(std::make_unique<T>(std::forward<Args>(args)...), what);
}

}  // namespace quillframe_core::shared
