/*
 * Extracts the local file paths from a dropped URI list. local_files splits the lines, local_file
 * checks scheme and host, and percent_decoded turns the rest into raw path bytes. An entry that
 * fails a step is left out without affecting the others, whose order is kept.
 */
#include "quillframe-host-native/x11/uri_list.h"

#include <optional>
#include <string>

namespace quillframe_host_native::x11 {

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One malformed escape refuses the whole string. "%20" gives 2 * 16 + 0 = 32, a space; a plus sign
// stays as it is.
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must exist: "a%4" stops here, while "%41" passes.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex(s[i + 1]);
    const int lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // A zero byte would cut the path short wherever it is used as a C string.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

std::optional<std::filesystem::path> local_file(std::string_view uri) {
  constexpr std::string_view SCHEME = "file://";
  if (uri.size() < SCHEME.size()) return std::nullopt;
  for (std::size_t i = 0; i < SCHEME.size(); ++i) {
    const char c = uri[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != SCHEME[i]) return std::nullopt;
  }
  uri.remove_prefix(SCHEME.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  // The slash stays with the path, which is therefore absolute.
  auto path = percent_decoded(uri.substr(slash));
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

}  // namespace

std::vector<std::filesystem::path> local_files(std::string_view list) {
  std::vector<std::filesystem::path> files;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // The last line may lack its newline; the list then becomes empty and the loop ends.
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines starting with # are comments in this format.
    if (line.empty() || line.front() == '#') continue;
    if (auto file = local_file(line)) files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace quillframe_host_native::x11
