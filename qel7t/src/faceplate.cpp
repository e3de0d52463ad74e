/*
 * Builds the faceplate's images, skins, pages and controls as constant tables from the layout
 * table and the embedded art. The frames of all skins lie end to end in FRAMES, a Skin is a slice
 * of that array, and a control points at its Skin through skins::ALL. Skins and art frames are
 * matched by position alone, so a change of order in one place must be repeated in the others.
 */
#include "qel7t/faceplate.h"

#include <optional>
#include <span>

#include "qel7t/faceplate/table.h"
#include "qel7t/faceplate_art.h"

namespace qel7t::faceplate {

namespace {

namespace t = table;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::ControlKind;
using quillframe_core::layout::ImageSource;
using quillframe_core::layout::ImageVariant;
using quillframe_core::layout::PageRef;

constexpr std::size_t FRAME_COUNT = [] {
  std::size_t n = 0;
  for (const t::SkinSpec& s : t::SKINS) n += s.frames;
  return n;
}();
// These checks stop the build when the skin table and the embedded art disagree on the number of
// frames. They compare totals only, so the art must also list its frames in skin order.
static_assert(FRAME_COUNT == 70);
static_assert(art::FRAMES.size() == FRAME_COUNT);

// The PNG variants (scales 1, 1.5 and 2) of the base, the pages and the frames, as spans
// into the embedded art. Images below only take their addresses, so they stay constant.
using Variants = std::array<ImageVariant, 3>;

// Piece i becomes the image for SCALES[i], so the art must store its pieces in rising scale order.
// The spans point into art::BLOB and copy no pixels.
Variants variants(const art::Variants& pieces) {
  Variants out{};
  constexpr float SCALES[3] = {1.0f, 1.5f, 2.0f};
  for (std::size_t i = 0; i < 3; ++i) {
    out[i] = ImageVariant{SCALES[i], art::BLOB.subspan(pieces[i].offset, pieces[i].size), {}};
  }
  return out;
}

const Variants BASE_VARIANTS = variants(art::BASE);
const std::array<Variants, 3> PAGE_VARIANTS = {
    variants(art::PAGES[0]), variants(art::PAGES[1]), variants(art::PAGES[2])};
const std::array<Variants, FRAME_COUNT> FRAME_VARIANTS = [] {
  std::array<Variants, FRAME_COUNT> out{};
  for (std::size_t i = 0; i < FRAME_COUNT; ++i) out[i] = variants(art::FRAMES[i]);
  return out;
}();

// Every frame of every skin, skins in table order.
constexpr std::array<Image, FRAME_COUNT> FRAMES = [] {
  std::array<Image, FRAME_COUNT> out{};
  std::size_t i = 0;
  for (const t::SkinSpec& s : t::SKINS) {
    // i runs on through the flat list from skin to skin, while f starts again at 0 for each one.
    for (std::size_t f = 0; f < s.frames; ++f, ++i) {
      const t::Size size = t::frame_size(s, f);
      out[i] = Image{ImageSource::Embedded, FRAME_VARIANTS[i], size.w, size.h};
    }
  }
  return out;
}();

// Sums the frame counts of the skins before this one: skin 0 starts at 0, skin 2 after the frames
// of skins 0 and 1.
constexpr std::size_t first_frame(std::size_t skin) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < skin; ++i) n += t::SKINS[i].frames;
  return n;
}

constexpr Skin skin(std::size_t i) {
  const t::SkinSpec& s = t::SKINS[i];
  return Skin{s.name, std::span<const Image>(FRAMES).subspan(first_frame(i), s.frames), 270.0f,
              s.period};
}

constexpr std::array<Image, 3> PAGE_IMAGES = {{
    {ImageSource::Embedded, PAGE_VARIANTS[0], WIDTH, HEIGHT},
    {ImageSource::Embedded, PAGE_VARIANTS[1], WIDTH, HEIGHT},
    {ImageSource::Embedded, PAGE_VARIANTS[2], WIDTH, HEIGHT},
}};

}  // namespace

namespace skins {
// Each number is an index into t::SKINS, so this list must follow that table's order. A wrong
// index still compiles but gives the name another skin's frames.
constexpr Skin FADER_18X82 = skin(0);
constexpr Skin FADER_18X110 = skin(1);
constexpr Skin FADER_20X136 = skin(2);
constexpr Skin FADER_24X130 = skin(3);
constexpr Skin FADER_24X146 = skin(4);
constexpr Skin SWITCH_16X16 = skin(5);
constexpr Skin SWITCH_17X17 = skin(6);
constexpr Skin ROCKER_23_3X36 = skin(7);
constexpr Skin ROCKER_36X23_3 = skin(8);
constexpr Skin TAB_FX = skin(9);
constexpr Skin TAB_L1 = skin(10);
constexpr Skin TAB_L2 = skin(11);
constexpr Skin KNOB_36 = skin(12);
constexpr Skin KNOB_48 = skin(13);
constexpr Skin WAVE_LFO = skin(14);
constexpr Skin WAVE_OSC = skin(15);

// Keeps the same order, because control() looks a skin up by its enum value minus one: 1 is
// FADER_18X82 and 16 is WAVE_OSC.
constexpr std::array<const Skin*, 16> ALL = {
    &FADER_18X82,    &FADER_18X110,   &FADER_20X136, &FADER_24X130, &FADER_24X146, &SWITCH_16X16,
    &SWITCH_17X17,   &ROCKER_23_3X36, &ROCKER_36X23_3, &TAB_FX,     &TAB_L1,       &TAB_L2,
    &KNOB_36,        &KNOB_48,        &WAVE_LFO,     &WAVE_OSC};
}  // namespace skins

constexpr Image FACEPLATE = {ImageSource::Embedded, BASE_VARIANTS, WIDTH, HEIGHT};

// The only group, so PageRef{0, n} below means page n of it: 0 for Layer 1, 1 for Layer 2, 2 for
// FX.
constexpr std::array<PageGroup, 1> PAGES = {{{"main", PAGE_IMAGES, {10, 88, 1040, 488}}}};

namespace {

// Skin::none becomes a null pointer before the subtraction, so it never indexes ALL.
constexpr Control control(const t::Row& r, std::size_t id, std::optional<PageRef> page) {
  return Control{r.rect,
                 r.name,
                 r.skin == t::Skin::none ? nullptr : skins::ALL[static_cast<std::size_t>(r.skin) - 1],
                 ControlKind{r.kind, r.payload},
                 r.group,
                 ControlId{static_cast<std::uint16_t>(id)},
                 page};
}

}  // namespace

// A control's id is its place in this array. The order of the add calls therefore fixes the ids,
// and a row inserted in one table shifts the id of each control after it.
constexpr std::array<Control, CONTROL_COUNT> CONTROLS = [] {
  std::array<Control, CONTROL_COUNT> out{};
  std::size_t id = 0;
  const auto add = [&](std::span<const t::Row> rows, std::optional<PageRef> page) {
    for (const t::Row& r : rows) {
      out[id] = control(r, id, page);
      ++id;
    }
  };
  add(t::HEADER, std::nullopt);
  add(t::LAYER1_TOP, PageRef{0, 0});
  add(t::LAYER1, PageRef{0, 0});
  add(t::LAYER2_TOP, PageRef{0, 1});
  add(std::span<const t::Row>(&t::LFO2_LINK, 1), PageRef{0, 1});
  add(t::LAYER2, PageRef{0, 1});
  add(t::FX, PageRef{0, 2});
  // A throw during constant evaluation is a compile error, so a short table cannot leave default
  // controls at the end. Extra rows fail earlier, at out[id].
  if (id != CONTROL_COUNT) throw "control table has the wrong length";
  return out;
}();

constexpr Layout LAYOUT = {CONTROLS, PAGES, WIDTH, HEIGHT};

}  // namespace qel7t::faceplate
