#pragma once
// Counts operator new calls, and the bytes they ask for, made on the calling thread
// between start and stop. The test executable replaces the global operator new.

#include <cstddef>

namespace allocation_count {

struct Counted {
  std::size_t calls = 0;
  std::size_t bytes = 0;
};

void start();
Counted stop();

}  // namespace allocation_count
