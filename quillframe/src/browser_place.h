#pragma once
// Between a user place and the folder name the store takes (none for the root).

#include <optional>
#include <string>

#include "quillframe/browser.h"

namespace quillframe::browser {

inline Place user_place(const std::optional<std::string>& folder) {
  if (folder) return UserFolder{*folder};
  return UserRoot{};
}

// The folder of a user place; none for the root and for a factory category.
inline std::optional<std::string> folder_of(const Place& place) {
  if (const auto* u = std::get_if<UserFolder>(&place)) return u->name;
  return std::nullopt;
}

}  // namespace quillframe::browser
