/*
 * Answers questions about a finished layout: which controls are visible, which belong to a group,
 * and which one lies under a point. Pages drive visibility: a control may name a page within a
 * group, and the caller passes the page now shown for each group, indexed by group number.
 */
#include "quillframe-core/layout.h"

#include <algorithm>
#include <array>
#include <limits>

namespace quillframe_core::layout {

std::string to_string(ControlId id) { return "ControlId(" + std::to_string(id.value) + ")"; }

std::string_view kind_name(Kind kind) {
  // The order must match the values of Kind, which index this table; a value past the end gives an
  // empty name.
  static constexpr std::array<std::string_view, 13> NAMES = {
      "knob",   "fader",  "selector", "toggle", "button", "dropdown", "preset",
      "action", "scope",  "meter",    "canvas", "radio",  "tab"};
  const auto i = static_cast<std::size_t>(kind);
  return i < NAMES.size() ? NAMES[i] : std::string_view{};
}

bool Control::shown_with(std::span<const std::uint16_t> shown_pages) const {
  if (!page) return true;
  // A group without an entry shows page 0, so an empty list shows the first page of each group.
  const std::uint16_t shown = page->group < shown_pages.size() ? shown_pages[page->group] : 0;
  return shown == page->page;
}

std::optional<std::uint16_t> Layout::page_group(std::string_view name) const {
  for (std::size_t i = 0; i < page_groups.size(); ++i) {
    if (page_groups[i].name == name) {
      if (i > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
      return static_cast<std::uint16_t>(i);
    }
  }
  return std::nullopt;
}

namespace {

std::vector<const Control*> of_kind_sorted(std::span<const Control> controls, Kind kind,
                                           std::string_view group) {
  std::vector<const Control*> out;
  for (const Control& c : controls) {
    if (c.kind.tag == kind && c.group == group) out.push_back(&c);
  }
  // Stable, so controls with equal payloads keep their layout order.
  std::stable_sort(out.begin(), out.end(), [](const Control* l, const Control* r) {
    return l->kind.payload < r->kind.payload;
  });
  return out;
}

}  // namespace

std::vector<const Control*> Layout::radio_group(std::string_view name) const {
  return of_kind_sorted(controls, Kind::Radio, name);
}

std::vector<const Control*> Layout::tabs(std::uint16_t group) const {
  if (group >= page_groups.size()) return {};
  return of_kind_sorted(controls, Kind::Tab, page_groups[group].name);
}

std::optional<ControlId> Layout::hit_test_shown(std::span<const std::uint16_t> shown_pages,
                                                float x, float y) const {
  // Searched from the back, so of two overlapping controls the later one wins. Scopes and meters
  // are passed over and let the point reach what lies beneath.
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    if (it->kind.tag == Kind::Scope || it->kind.tag == Kind::Meter) continue;
    if (!it->shown_with(shown_pages)) continue;
    if (it->rect.contains(x, y)) return it->id;
  }
  return std::nullopt;
}

}  // namespace quillframe_core::layout
