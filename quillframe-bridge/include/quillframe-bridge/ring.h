#pragma once
// A wait-free single-producer single-consumer ring of fixed capacity.
//
// Threads: `push` on the producer's thread only, `pop` on the consumer's thread only;
// each side may move to another thread when the host orders the move (activate,
// deactivate). Neither allocates, locks or waits; the storage is made by the
// constructor, which allocates (main thread).
//
// The ring holds exactly `capacity` items. Positions are free-running 64-bit counts, so
// full is "written - read == capacity" and every slot is used; storage is the next power
// of two, indexed with a mask.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace quillframe_bridge::ring {

template <class T>
  requires std::is_trivially_copyable_v<T>
class SpscRing {
 public:
  explicit SpscRing(std::size_t capacity)
      : slots_(std::bit_ceil(capacity == 0 ? std::size_t{1} : capacity)),
        mask_(slots_.size() - 1),
        capacity_(capacity) {}

  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Producer. False (and nothing stored) when the ring is full.
  bool push(const T& item) {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (written - read_.load(std::memory_order_acquire) >= capacity_) return false;
    slots_[written & mask_] = item;
    // Publishes the item together with the new position.
    written_.store(written + 1, std::memory_order_release);
    return true;
  }

  // Consumer. False when the ring is empty.
  bool pop(T& out) {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    if (read == written_.load(std::memory_order_acquire)) return false;
    out = slots_[read & mask_];
    // Hands the slot back to the producer only after it has been copied out.
    read_.store(read + 1, std::memory_order_release);
    return true;
  }

 private:
  std::vector<T> slots_;
  std::size_t mask_;
  std::size_t capacity_;
  alignas(64) std::atomic<std::uint64_t> written_{0};  // written by the producer
  alignas(64) std::atomic<std::uint64_t> read_{0};     // written by the consumer
};

}  // namespace quillframe_bridge::ring
