#pragma once
// Slices of shared atomic 32-bit words, as the telemetry tap and reader see them.
//
// `SharedWords` is the interface; `WordSlice` is a reference-counted slice (what the tap
// and reader share), `BorrowedWords` a view of someone else's atomics. Every operation
// checks its index: out of range is a programming error (stops a debug build; in a
// release build a load gives 0 and a change does nothing). None allocates or locks.
//
// Orderings: loads acquire, stores release, read-modify-writes acquire-release. On
// x86-64 that costs nothing over relaxed, and a writer's last store then publishes
// everything it wrote before (the frame sequence relies on it).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quillframe_bridge::words {

struct Exchanged {
  bool ok;              // the word held `expected` and now holds the new word
  std::uint32_t found;  // the word before the operation
};

class SharedWords {
 public:
  virtual ~SharedWords() = default;

  virtual std::size_t len() const = 0;
  virtual std::uint32_t load(std::size_t i) const = 0;
  virtual void store(std::size_t i, std::uint32_t word) = 0;
  // The following give the word before the change.
  virtual std::uint32_t swap(std::size_t i, std::uint32_t word) = 0;
  virtual std::uint32_t fetch_or(std::size_t i, std::uint32_t bits) = 0;
  virtual std::uint32_t fetch_add(std::size_t i, std::uint32_t n) = 0;  // wraps
  virtual Exchanged compare_exchange(std::size_t i, std::uint32_t expected,
                                     std::uint32_t desired) = 0;
  bool is_empty() const { return len() == 0; }
  // Maximum as unsigned integers.
  virtual std::uint32_t fetch_max(std::size_t i, std::uint32_t word) = 0;
  // Copies words start, start + 1, ... into `out`, one load each.
  virtual void load_range(std::size_t start, std::span<std::uint32_t> out) const = 0;
};

// The reader's boxed word source: any slice of shared words.
using ReaderWords = std::unique_ptr<SharedWords>;

// A view of atomics owned elsewhere; they must outlive it.
class BorrowedWords : public SharedWords {
 public:
  explicit BorrowedWords(std::span<std::atomic<std::uint32_t>> words) : words_(words) {}

  std::size_t len() const final { return words_.size(); }
  std::uint32_t load(std::size_t i) const final;
  void store(std::size_t i, std::uint32_t word) final;
  std::uint32_t swap(std::size_t i, std::uint32_t word) final;
  std::uint32_t fetch_or(std::size_t i, std::uint32_t bits) final;
  std::uint32_t fetch_add(std::size_t i, std::uint32_t n) final;
  Exchanged compare_exchange(std::size_t i, std::uint32_t expected,
                             std::uint32_t desired) final;
  std::uint32_t fetch_max(std::size_t i, std::uint32_t word) final;
  void load_range(std::size_t start, std::span<std::uint32_t> out) const final;

 private:
  bool in_range(std::size_t i, std::size_t count = 1) const;

  std::span<std::atomic<std::uint32_t>> words_;
};

// A reference-counted slice of zeroed words; copies share the same words. Making one
// allocates (main thread); copying and dropping a copy only count references.
class WordSlice final : public BorrowedWords {
 public:
  explicit WordSlice(std::size_t count)
      : WordSlice(std::shared_ptr<std::atomic<std::uint32_t>[]>(
                      new std::atomic<std::uint32_t>[count]()),
                  count) {}

 private:
  WordSlice(std::shared_ptr<std::atomic<std::uint32_t>[]> owned, std::size_t count)
      : BorrowedWords({owned.get(), count}), owned_(std::move(owned)) {}

  std::shared_ptr<std::atomic<std::uint32_t>[]> owned_;
};

}  // namespace quillframe_bridge::words
