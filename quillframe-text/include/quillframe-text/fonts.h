#pragma once
// Typefaces compiled into the program.

#include <cstdint>
#include <span>

namespace quillframe_text {

// Jost* Medium (SIL Open Font License 1.1, assets/LICENSE_FONT): the editor's face.
extern const std::span<const std::uint8_t> JOST_MEDIUM;

}  // namespace quillframe_text
