// Replaces the global allocation functions of the test process so that allocations
// made inside the loaded module are counted as well. Compiled into each test executable
// (not a library) so the replacements are always linked.
#include "clap-test-host/allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// ThreadSanitizer gets the same treatment as AddressSanitizer: the malloc replacements drop out
// and operator new does the counting itself.
#define QEL7T_SANITIZER_OWNS_MALLOC 1
#endif

namespace clap_test_host::allocations {

namespace {
// Constant-initialised, so note() can test it from inside malloc without any constructor having to
// run first.
thread_local bool counting = false;
// One total serves all threads although the switch is per thread, so measurements on two threads
// must not overlap: the second start() would zero the first.
std::atomic<std::size_t> count{0};

void note() {
  if (counting) count.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void start() {
  // Zeroing comes first, so pairs do not nest: an inner start() discards what the outer one had
  // counted.
  count.store(0, std::memory_order_relaxed);
  counting = true;
}

std::size_t stop() {
  counting = false;
  return count.load(std::memory_order_relaxed);
}

}  // namespace clap_test_host::allocations

using clap_test_host::allocations::note;

#ifndef QEL7T_SANITIZER_OWNS_MALLOC
extern "C" {
// glibc's own entry points to its allocator. The replacements must forward to these, since calling
// malloc from malloc would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  note();
  return __libc_calloc(n, size);
}
// Counts one per call, even when the block is resized in place.
void* realloc(void* p, std::size_t size) {
  note();
  return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
}
#endif

namespace {

void* allocate(std::size_t size) {
#ifdef QEL7T_SANITIZER_OWNS_MALLOC
  // Needed only under a sanitizer. Otherwise the malloc call below lands in the counting
  // replacement, and one new would count as two.
  note();
#endif
  // malloc(0) may return null, which would be mistaken for exhaustion, while operator new must
  // return a non-null pointer.
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
#ifdef QEL7T_SANITIZER_OWNS_MALLOC
  note();
#endif
  const auto a = static_cast<std::size_t>(alignment);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
  // alignment 64 become (100 + 63) / 64 * 64 = 128.
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
// Plain free suits all the forms of delete, because each new above takes its memory from malloc or
// aligned_alloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
