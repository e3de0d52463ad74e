#pragma once
// The file paths of a dropped text/uri-list: one URI a line (CR LF or LF), "#" lines
// skipped. Only file URIs on this machine count (host empty or "localhost"); their paths
// are percent-decoded, and a path with a bad escape or a NUL is dropped. Pure.

#include <filesystem>
#include <string_view>
#include <vector>

namespace quillframe_host_native::x11 {

inline constexpr std::size_t MAX_URI_LIST_BYTES = 1 << 20;

std::vector<std::filesystem::path> local_files(std::string_view uri_list);

}  // namespace quillframe_host_native::x11
