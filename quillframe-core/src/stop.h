#pragma once
// Contradictions between compiled-in tables and the code: a std::logic_error carrying the
// developer message. Never on the audio thread; the CLAP boundary turns it into a failed
// call and writes the message to standard error, so the host's process goes on.

#include <stdexcept>
#include <string>

namespace quillframe_core::detail {

[[noreturn]] inline void stop(const std::string& message) { throw std::logic_error(message); }

}  // namespace quillframe_core::detail
