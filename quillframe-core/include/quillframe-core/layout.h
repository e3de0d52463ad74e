#pragma once
// The static description of a faceplate: its controls with kinds and skins, its page
// groups with their page images, and the queries the compositor, the gesture recogniser,
// the editor and the radio binding make on it.
//
// A product supplies one `Layout`, its `Skin`s and `Image`s as compiled-in constant
// tables: every record here only views static data (texts, spans), never owns it.
// The queries are pure; those returning lists allocate them.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillframe-core/geom.h"

namespace quillframe_core::layout {

// A control's index in its layout's control table.
struct ControlId {
  std::uint16_t value = 0;

  friend auto operator<=>(const ControlId&, const ControlId&) = default;
};

// "ControlId(7)", for developer messages.
std::string to_string(ControlId id);

// Tags in this order; the numbers are part of the tables' meaning.
enum class Kind : std::uint16_t {
  Knob = 0,
  Fader = 1,
  Selector = 2,
  Toggle = 3,
  Button = 4,
  Dropdown = 5,
  Preset = 6,
  Action = 7,
  Scope = 8,
  Meter = 9,
  Canvas = 10,
  Radio = 11,  // payload: position within its radio group
  Tab = 12,    // payload: index of the page the tab shows
};

struct ControlKind {
  Kind tag = Kind::Knob;
  std::uint16_t payload = 0;

  static constexpr ControlKind radio(std::uint16_t position) { return {Kind::Radio, position}; }
  static constexpr ControlKind tab(std::uint16_t page) { return {Kind::Tab, page}; }

  friend bool operator==(const ControlKind&, const ControlKind&) = default;
};

// "knob", "fader", … "tab": the names binding messages use.
std::string_view kind_name(Kind kind);

enum class ImageSource : std::uint8_t {
  Embedded,  // variants hold PNG files compiled into the program
  Named,     // variants hold asset names the asset store resolves to PNG bytes
};

// One prepared scale of an image: `png` for embedded images, `asset` for named ones.
struct ImageVariant {
  float scale = 1.0f;
  std::span<const std::uint8_t> png;
  std::string_view asset;
};

struct Image {
  ImageSource source = ImageSource::Embedded;
  std::span<const ImageVariant> variants;
  float width = 0.0f;  // logical size; a variant for scale s is about width x s pixels
  float height = 0.0f;
};

struct Skin {
  std::string_view name;
  std::span<const Image> frames;
  float sweep = 270.0f;  // degrees a knob pointer turns over the whole range
  float period = 0.0f;   // degrees after which knob body frames repeat; 0: no body animation
};

struct PageRef {
  std::uint16_t group = 0;
  std::uint16_t page = 0;

  friend bool operator==(const PageRef&, const PageRef&) = default;
};

struct Control {
  geom::Rect rect;
  std::string_view name;
  const Skin* skin = nullptr;  // none: a vector widget draws the control
  ControlKind kind;
  std::string_view group;  // radio group for radios, page group name for tabs, else empty
  ControlId id;            // equals the control's table index
  std::optional<PageRef> page;

  // Whether the control is shown with these shown pages (one per page group; a group
  // beyond the list counts as showing page 0). A control without a page always is.
  bool shown_with(std::span<const std::uint16_t> shown_pages) const;
};

struct PageGroup {
  std::string_view name;
  std::span<const Image> pages;  // one per page; each covers the whole faceplate
  geom::Rect region;             // the part of the faceplate the pages occupy
};

struct Layout {
  std::span<const Control> controls;  // drawing order: later is drawn over and hit first
  std::span<const PageGroup> page_groups;
  float w = 0.0f;
  float h = 0.0f;

  // The first group with that name, byte for byte; none when its index exceeds 16 bits.
  std::optional<std::uint16_t> page_group(std::string_view name) const;

  // The radios of a group, stably sorted by position.
  std::vector<const Control*> radio_group(std::string_view name) const;

  // The tabs of a page group, stably sorted by page; empty for an unknown group index.
  std::vector<const Control*> tabs(std::uint16_t group) const;

  // The topmost shown control under a logical point; scopes and meters are never hit.
  std::optional<ControlId> hit_test_shown(std::span<const std::uint16_t> shown_pages, float x,
                                          float y) const;
};

}  // namespace quillframe_core::layout
