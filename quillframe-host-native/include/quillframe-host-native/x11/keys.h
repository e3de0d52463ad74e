#pragma once
// Names of the X keys that are no characters, as the UI Events key values give them
// ("Enter" for Return and KP_Enter, "ArrowUp", "Shift"...). Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillframe_host_native::x11 {

// None for a keysym that is a character (or unknown): its text names it.
std::optional<std::string_view> named_key(std::uint32_t keysym);

}  // namespace quillframe_host_native::x11
