#pragma once
// Texts handed to the host through fixed C buffers.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillframe_clap::text {

// Copies as much of `s` as fits in `size` bytes with a terminating zero, never cutting a
// UTF-8 character in two. Nothing is written when `size` is 0.
void copy_to(std::string_view s, char* out, std::size_t size);

// A number for a message, independent of the host's locale.
std::string number(double v);

}  // namespace quillframe_clap::text
