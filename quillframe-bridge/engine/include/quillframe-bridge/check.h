#pragma once
// Invariant checks for code that may run on the audio thread, where nothing may abort
// inside a host: a debug build stops at once with the message; a release build answers
// false so that the caller drops the work and counts it. Never throws or allocates.

#include <cstdio>
#include <cstdlib>

namespace quillframe_bridge::check {

inline bool holds(bool ok, [[maybe_unused]] const char* what) {
#ifndef NDEBUG
  if (!ok) {
    std::fputs("broken invariant: ", stderr);
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
#endif
  return ok;
}

}  // namespace quillframe_bridge::check
