/*
 * Replaces the global operator new and delete with malloc and free, and counts requests between
 * `start` and `stop`. The counters are per thread, so other threads' allocations stay out.
 */
#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace allocation_count {

namespace {
thread_local bool counting = false;
thread_local Counted counted;
}  // namespace

void start() {
  counted = {};
  counting = true;
}

Counted stop() {
  counting = false;
  return counted;
}

void* allocate(std::size_t size) {
  if (counting) {
    ++counted.calls;
    counted.bytes += size;
  }
  // malloc(0) may return null, which the next line would take for a failure.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace allocation_count

void* operator new(std::size_t size) { return allocation_count::allocate(size); }
void* operator new[](std::size_t size) { return allocation_count::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
