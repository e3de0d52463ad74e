#pragma once
// The shared handle of an instance's editor state, held by the CLAP adapter's
// main-thread part and by the open editor window. Copies reach the same state; it goes
// with the last copy (or the last guard, should one outlive every copy).
//
// Main thread only. The in-use marks are a re-entry guard, not a lock: they detect a use
// nested inside another (a host call made while the editor is in the middle of a
// change), so the inner caller backs off instead of entering. Two kinds of use:
//   - a change (try_change): exclusive; refused while any other use is active;
//   - a read (try_read): several may overlap; refused only while a change is active.
// A guard marks its use for its lifetime. Neither the handle nor its guards allocate
// after construction.

#include <memory>
#include <optional>

#include "quillframe/editor_state.h"

namespace quillframe::editor {

class StateHandle {
  struct Block {
    std::unique_ptr<EditorState> state;
    int readers = 0;
    bool changing = false;
  };

 public:
  // `state` must not be null (throws std::invalid_argument).
  explicit StateHandle(std::unique_ptr<EditorState> state);

  // Exclusive use of the state while it lives.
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

    EditorState& operator*() const { return *block_->state; }
    EditorState* operator->() const { return block_->state.get(); }

   private:
    friend class StateHandle;
    explicit ChangeGuard(std::shared_ptr<Block> block) : block_(std::move(block)) {
      block_->changing = true;
    }
    void release() {
      if (block_) block_->changing = false;
      block_.reset();
    }
    std::shared_ptr<Block> block_;  // null once moved from
  };

  // Read-only use of the state while it lives.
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

    const EditorState& operator*() const { return *block_->state; }
    const EditorState* operator->() const { return block_->state.get(); }

   private:
    friend class StateHandle;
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
  std::optional<ChangeGuard> try_change() const;
  // None while a change is active.
  std::optional<ReadGuard> try_read() const;

  // Some use is active: a change must not start.
  bool in_use() const { return block_->changing || block_->readers > 0; }
  // A change is active: not even a read may start.
  bool changing() const { return block_->changing; }

 private:
  std::shared_ptr<Block> block_;
};

}  // namespace quillframe::editor
