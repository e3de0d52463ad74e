#pragma once
// Contradictions between compiled-in tables and the code: the developer message, then abort.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillframe_core::detail {

[[noreturn]] inline void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace quillframe_core::detail
