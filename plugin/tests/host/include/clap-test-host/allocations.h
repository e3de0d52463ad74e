#pragma once
// Counts heap allocations made on the calling thread between start and stop, inside the
// loaded module too (the test executable replaces operator new and malloc for the whole
// process). Under AddressSanitizer only operator new is counted, since the sanitizer
// owns malloc.

#include <cstddef>

namespace clap_test_host::allocations {

void start();
std::size_t stop();

}  // namespace clap_test_host::allocations
