/*
 * Implements bounds-checked atomic access to a span of 32-bit words. Operations test their index
 * through `in_range` before touching memory, and their acquire and release orderings let one
 * thread's store publish its earlier writes to a thread that loads it.
 */
#include "quillframe-bridge/words.h"

#include "quillframe-bridge/check.h"

namespace quillframe_bridge::words {

bool BorrowedWords::in_range(std::size_t i, std::size_t count) const {
  // Compares by subtraction because i + count could overflow. In a slice of 8, i = 6 with count =
  // 3 fails, as only 2 words remain.
  return check::holds(i <= words_.size() && count <= words_.size() - i,
                      "shared word index beyond the slice");
}

std::uint32_t BorrowedWords::load(std::size_t i) const {
  if (!in_range(i)) return 0;
  return words_[i].load(std::memory_order_acquire);
}

void BorrowedWords::store(std::size_t i, std::uint32_t word) {
  if (!in_range(i)) return;
  words_[i].store(word, std::memory_order_release);
}

std::uint32_t BorrowedWords::swap(std::size_t i, std::uint32_t word) {
  if (!in_range(i)) return 0;
  return words_[i].exchange(word, std::memory_order_acq_rel);
}

std::uint32_t BorrowedWords::fetch_or(std::size_t i, std::uint32_t bits) {
  if (!in_range(i)) return 0;
  return words_[i].fetch_or(bits, std::memory_order_acq_rel);
}

std::uint32_t BorrowedWords::fetch_add(std::size_t i, std::uint32_t n) {
  if (!in_range(i)) return 0;
  return words_[i].fetch_add(n, std::memory_order_acq_rel);
}

Exchanged BorrowedWords::compare_exchange(std::size_t i, std::uint32_t expected,
                                          std::uint32_t desired) {
  if (!in_range(i)) return {false, 0};
  const bool ok = words_[i].compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                                    std::memory_order_acquire);
  // A failed exchange overwrites the local `expected` with the word it met, so this is the earlier
  // word in both cases.
  return {ok, expected};
}

std::uint32_t BorrowedWords::fetch_max(std::size_t i, std::uint32_t word) {
  if (!in_range(i)) return 0;
  std::uint32_t seen = words_[i].load(std::memory_order_relaxed);
  // A failed attempt refreshes `seen`. If 7 is offered over 5 but another thread stores 9 first,
  // the loop ends and returns 9 without writing.
  while (seen < word && !words_[i].compare_exchange_weak(seen, word, std::memory_order_acq_rel,
                                                         std::memory_order_relaxed)) {
  }
  return seen;
}

void BorrowedWords::load_range(std::size_t start, std::span<std::uint32_t> out) const {
  // The whole range is checked first, so a range that does not fit leaves `out` untouched.
  if (!in_range(start, out.size())) return;
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = words_[start + k].load(std::memory_order_acquire);
  }
}

}  // namespace quillframe_bridge::words
