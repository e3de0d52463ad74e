/*
 * Paints the faceplate artwork from table data, each picture on a fresh pixmap with its own
 * canvas. The base and the pages are full-size panels: backgrounds and section plates go down
 * first, then the surroundings of the controls standing on them. Moving or switching parts are
 * drawn apart, as skin frames whose index picks the state. The two halves share geometry: the
 * scale beside a fader follows the slot in its track, and the labels at a rocker's ends follow the
 * end its indicator marks, so a change to one needs the same change in the other.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "paint.h"
#include "qel7t/faceplate/table.h"
#include "quillframe-core/num.h"

namespace qel7t::art {

namespace {

namespace t = qel7t::faceplate::table;
using quillframe_core::draw::Pixmap;
using quillframe_core::layout::Kind;

constexpr float W = 1060.0f;
constexpr float H = 586.0f;
constexpr Rect REGION{10, 88, 1040, 488};
constexpr float CAPTION_SIZE = 8.5f;
constexpr float MARK_SIZE = 8.0f;
constexpr float TITLE_SIZE = 9.5f;
constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

// Sizes round to whole pixels and are at least 1. Callers work out the canvas scale from the
// rounded size, so the art fills the pixmap exactly: 12.4 units at scale 2 make 25 pixels, drawn
// at 25 / 12.4.
Pixmap blank(float w, float h, float scale) {
  const auto pw = std::max<std::uint32_t>(1, quillframe_core::round_to<std::uint32_t>(w * scale));
  const auto ph = std::max<std::uint32_t>(1, quillframe_core::round_to<std::uint32_t>(h * scale));
  return std::move(Pixmap::create(pw, ph).value());
}

// Strokes are centred on their path, so an inset of half the line width keeps the whole line
// inside the rect.
Rect inset(const Rect& r, float d) { return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

// A raised plate: light falls from above, so the top edge catches it and the bottom edge
// lies in shadow.
void plate(Canvas& c, const Rect& r, float radius, Color top, Color bottom) {
  // Painted first and one unit lower, so the opaque plate leaves just a thin strip of this shadow
  // showing below it.
  c.fill_round({r.x, r.y + 1, r.w, r.h}, radius, rgb(0, 0, 0, 90));
  c.gradient_round(r, radius, r.y, r.y + r.h, top, bottom);
  c.stroke_round(inset(r, 0.5f), radius, rgb(255, 255, 255, 14), 1.0f);
  c.line(r.x + radius, r.y + 0.6f, r.x + r.w - radius, r.y + 0.6f, rgb(255, 255, 255, 30), 0.8f);
}

// A recess cut into the panel: dark, with its shadow on the upper edge.
void recess(Canvas& c, const Rect& r, float radius) {
  // A faint light shape 0.8 units taller goes under the dark one; what sticks out below reads as
  // the lit lower lip.
  c.fill_round({r.x, r.y, r.w, r.h + 0.8f}, radius, rgb(255, 255, 255, 16));
  c.fill_round(r, radius, RECESS);
  c.line(r.x + radius, r.y + 0.6f, r.x + r.w - radius, r.y + 0.6f, rgb(0, 0, 0, 140), 1.0f);
}

void button_face(Canvas& c, const Rect& r, std::string_view label) {
  plate(c, r, 3.0f, rgb(62, 62, 69), rgb(46, 46, 52));
  c.stroke_round(inset(r, 0.25f), 3.0f, rgb(20, 20, 23), 0.5f);
  c.text_mid(label, r.x + r.w / 2, r.y + r.h / 2, CAPTION_SIZE + 0.5f, CAPTION, Align::centre);
}

// ----------------------------------------------------------------------------------------
// Pages

bool overlaps(const Rect& a, const Rect& b) {
  // The comparisons are strict, so rects that merely share an edge don't overlap.
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Ticks to the left of the track, unless another control stands there (the layer meter).
void fader_scale(Canvas& c, const t::Row& row, const std::vector<const t::Row*>& rows) {
  const t::SkinSpec& s = t::spec(row.skin);
  const Rect& r = row.rect;
  // Nine units hold the longest tick, which ends 8 units left of the track (a gap of 2 and a
  // length of 6).
  const Rect ticks{r.x - 9.0f, r.y, 9.0f, r.h};
  for (const t::Row* other : rows) {
    // One neighbour in the way drops the whole scale, not just the ticks it would cover.
    if (other != &row && overlaps(ticks, other->rect)) return;
  }
  // Ticks mark where the cap's centre can stand, so they start and end half a cap inside the
  // track: with a height of 120 and a cap of 20 they run from 10 to 110, one every 10 units.
  const float top = r.y + s.cap_h / 2;
  const float travel = r.h - s.cap_h;
  for (int i = 0; i <= 10; ++i) {
    const float y = top + travel * static_cast<float>(i) / 10.0f;
    const float len = i % 5 == 0 ? 6.0f : 3.5f;
    const Color col = i % 5 == 0 ? MARK : TICK;
    c.line(r.x - 2.0f - len, y, r.x - 2.0f, y, col, i % 5 == 0 ? 1.0f : 0.8f);
  }
}

// The labels decide the style. Counting stops at the first empty mark, so a label after a gap is
// ignored.
void knob_scale(Canvas& c, const t::Row& row) {
  const Rect& r = row.rect;
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, radius = r.w / 2;
  std::size_t n = 0;
  while (n < row.marks.size() && !row.marks[n].empty()) ++n;
  if (n == 0) {
    // A continuous knob: eleven dots, the ends and centre larger.
    for (int i = 0; i <= 10; ++i) {
      // Angles run clockwise from straight up, hence sin for x and minus cos for y. Steps of 27
      // degrees lead from -135 to 135, with dot 5 at the top.
      const float a = (-135.0f + 27.0f * static_cast<float>(i)) * DEG;
      const float d = radius + 3.0f;
      c.fill_circle(cx + d * std::sin(a), cy - d * std::cos(a), i % 5 == 0 ? 1.0f : 0.65f,
                    i % 5 == 0 ? MARK : TICK);
    }
    return;
  }
  // A stepped knob: a tick and the position's label at each position.
  for (std::size_t i = 0; i < n; ++i) {
    // Spreads the positions evenly over 270 degrees: four labels stand at -135, -45, 45 and 135.
    // The divisor is n - 1, so a stepped knob needs at least two labels.
    const float a = (static_cast<float>(i) / static_cast<float>(n - 1) * 270.0f - 135.0f) * DEG;
    const float sx = std::sin(a), sy = -std::cos(a);
    c.line(cx + (radius + 1.0f) * sx, cy + (radius + 1.0f) * sy, cx + (radius + 4.0f) * sx,
           cy + (radius + 4.0f) * sy, MARK, 1.0f);
    const float d = radius + 7.0f;
    const float ax = cx + d * sx, ay = cy + d * sy;
    // Labels grow away from the knob. Near 90 degrees to either side they start or end at the
    // anchor; elsewhere they are centred on it. At 45 degrees the text stands above its anchor, at
    // 135 below it, and at 90 it is centred on the anchor's height.
    const Align align = sx < -0.9f ? Align::right : sx > 0.9f ? Align::left : Align::centre;
    const float cap = Canvas::cap_height(MARK_SIZE);
    const float top = sy < -0.3f ? ay - cap : sy > 0.3f ? ay : ay - cap / 2;
    c.text(row.marks[i], ax, top, MARK_SIZE, MARK, align);
  }
}

void rocker_marks(Canvas& c, const t::Row& row) {
  const Rect& r = row.rect;
  // Mark 1 belongs to the on state and stands at the top or the right, where rocker_frame puts its
  // lit bar when on. Both use the same test for upright, so a square rocker counts as horizontal
  // in each.
  if (r.h > r.w) {
    c.text(row.marks[1], r.x + r.w / 2, r.y - 3.0f - Canvas::cap_height(MARK_SIZE), MARK_SIZE, MARK,
           Align::centre);
    c.text(row.marks[0], r.x + r.w / 2, r.y + r.h + 3.0f, MARK_SIZE, MARK, Align::centre);
  } else {
    c.text_mid(row.marks[0], r.x - 4.0f, r.y + r.h / 2, MARK_SIZE, MARK, Align::right);
    c.text_mid(row.marks[1], r.x + r.w + 4.0f, r.y + r.h / 2, MARK_SIZE, MARK, Align::left);
  }
}

void caption(Canvas& c, const t::Row& row) {
  const Rect& r = row.rect;
  // Both sizes come to 8.5 at present, so a radio caption differs only by its dimmer colour.
  const float size = row.kind == Kind::Radio ? MARK_SIZE + 0.5f : CAPTION_SIZE;
  const Color col = row.kind == Kind::Radio ? MARK : CAPTION;
  switch (row.at) {
    case t::At::none:
      break;
    case t::At::below: {
      // A positive caption_y is an absolute position on the panel and wins over the spacing.
      // Without one, a knob's caption drops 3 units more to leave room for its scale: a control at
      // y 100 and 30 tall gets its caption at 134, a knob at 137.
      float top = row.caption_y > 0 ? row.caption_y : r.y + r.h + 4.0f;
      if (row.caption_y == 0 && row.kind == Kind::Knob) top += 3.0f;
      c.text(row.caption, r.x + r.w / 2, top, size, col, Align::centre);
      break;
    }
    case t::At::above:
      c.text(row.caption, r.x + r.w / 2, r.y - 4.0f - Canvas::cap_height(size), size, col,
             Align::centre);
      break;
    case t::At::right:
      c.text_mid(row.caption, r.x + r.w + 5.0f, r.y + r.h / 2, size, col, Align::left);
      break;
    case t::At::left:
      c.text_mid(row.caption, r.x - 5.0f, r.y + r.h / 2, size, col, Align::right);
      break;
    case t::At::inside:
      // Here the caption is a button's label, so the whole raised face is drawn with it, covering
      // the control's rect.
      button_face(c, r, row.caption);
      break;
  }
}

// What the panel shows around one control: its caption, scale, marks or housing.
void furnish(Canvas& c, const t::Row& row, const std::vector<const t::Row*>& rows) {
  const Rect& r = row.rect;
  // Kinds without a case here get just their caption.
  switch (row.kind) {
    case Kind::Fader:
      fader_scale(c, row, rows);
      break;
    case Kind::Knob:
      knob_scale(c, row);
      break;
    case Kind::Toggle:
      rocker_marks(c, row);
      break;
    case Kind::Scope:
      // section() widens controls by the same 3 units when it looks for one that crosses its rule,
      // so the two margins should change together.
      recess(c, {r.x - 3, r.y - 3, r.w + 6, r.h + 6}, 3.0f);
      break;
    case Kind::Meter:
      recess(c, {r.x - 2, r.y - 2, r.w + 4, r.h + 4}, 2.0f);
      break;
    case Kind::Preset:
      recess(c, {r.x - 3, r.y - 3, r.w + 6, r.h + 6}, 4.0f);
      break;
    default:
      break;
  }
  // Comes last so that the lettering lies over any housing.
  caption(c, row);
}

// `layers` covers both layer pages, so its sections and captions are drawn on page 0 and again on
// page 1.
bool on_page(t::Pages pages, std::size_t index) {
  switch (pages) {
    case t::Pages::layers:
      return index <= 1;
    case t::Pages::layer2:
      return index == 1;
    case t::Pages::fx:
      return index == 2;
  }
  return false;
}

// Gives pointers to the table's own rows, not copies: fader_scale compares addresses to leave a
// control out of its own overlap test. An index past 1 gives the FX rows, though on_page accepts
// only 2 for that page.
std::vector<const t::Row*> rows_of(std::size_t page) {
  std::vector<const t::Row*> out;
  const auto add = [&](std::span<const t::Row> rows) {
    for (const t::Row& r : rows) out.push_back(&r);
  };
  if (page == 0) {
    add(t::LAYER1_TOP);
    add(t::LAYER1);
  } else if (page == 1) {
    add(t::LAYER2_TOP);
    out.push_back(&t::LFO2_LINK);
    add(t::LAYER2);
  } else {
    add(t::FX);
  }
  return out;
}

void section(Canvas& c, const t::Section& s, const std::vector<const t::Row*>& rows) {
  const Rect& b = s.box;
  plate(c, b, 4.0f, rgb(43, 43, 49), rgb(36, 36, 41));
  c.stroke_round(inset(b, 0.25f), 4.0f, rgb(18, 18, 21), 0.5f);
  // A switch standing in the title band lights the section: the title follows it.
  float x = b.x + 10.0f;
  for (const t::Row* r : rows) {
    // The switch must lie wholly within the top 20 units and start in the first 40 from the left.
    // In a box at x 100, a switch at 106 that is 14 wide moves the title from 110 to 127. If
    // several qualify, the last in table order wins.
    if (r->rect.y >= b.y && r->rect.y + r->rect.h <= b.y + 20.0f && r->rect.x >= b.x &&
        r->rect.x < b.x + 40.0f) {
      x = r->rect.x + r->rect.w + 7.0f;
    }
  }
  c.text_mid(s.title, x, b.y + 10.5f, TITLE_SIZE, ACCENT, Align::left);
  // The rule gives way to a window that reaches into the band (the scope's).
  const Rect rule{b.x + 8.0f, b.y + 19.0f, b.w - 16.0f, 4.0f};
  for (const t::Row* r : rows) {
    // The rule is left out altogether, not shortened. Because this leaves the function, anything a
    // section must show regardless has to be drawn above it.
    if (overlaps(rule, {r->rect.x - 3, r->rect.y - 3, r->rect.w + 6, r->rect.h + 6})) return;
  }
  c.line(b.x + 8.0f, b.y + 20.5f, b.x + b.w - 8.0f, b.y + 20.5f, rgb(16, 16, 19), 1.0f);
  c.line(b.x + 8.0f, b.y + 21.5f, b.x + b.w - 8.0f, b.y + 21.5f, rgb(255, 255, 255, 18), 1.0f);
}

// ----------------------------------------------------------------------------------------
// Skins

void fader_track(Canvas& c, const t::SkinSpec& s, bool lit) {
  // The slot is a rounded 24% of the width, so a 20 unit skin gets 5. It reaches 1.5 units past
  // the cap centre's travel at both ends: with a height of 120 and a cap of 20 it spans 8.5 to
  // 111.5, around the 10 to 110 of fader_scale.
  const float slot = std::round(s.w * 0.24f);
  const Rect r{(s.w - slot) / 2, s.cap_h / 2 - 1.5f, slot, s.h - s.cap_h + 3.0f};
  c.fill_round({r.x - 0.6f, r.y - 0.6f, r.w + 1.2f, r.h + 1.6f}, slot / 2, rgb(255, 255, 255, 22));
  c.fill_round(r, slot / 2, RECESS);
  if (lit) {
    c.gradient_round(inset(r, 0.7f), slot / 2, r.x, r.x + r.w, rgb(255, 178, 92), rgb(226, 122, 24));
    c.fill_round({r.x + slot / 2 - 0.5f, r.y + 1.5f, 1.0f, r.h - 3.0f}, 0.5f, rgb(255, 214, 160, 160));
  } else {
    c.line(r.x + slot / 2, r.y + 1.2f, r.x + slot / 2, r.y + r.h - 1.2f, rgb(0, 0, 0, 120), 1.0f);
  }
}

void fader_cap(Canvas& c, const t::SkinSpec& s, bool dimmed) {
  const Rect r{0.5f, 0.5f, s.w - 1.0f, s.cap_h - 1.0f};
  // The dark shape fills the frame's full width and shows as a thin outline around the smaller
  // face painted over it.
  c.fill_round({0, 0.4f, s.w, s.cap_h - 0.4f}, 2.5f, rgb(8, 8, 10, 200));
  if (dimmed) {
    c.gradient_round(r, 2.0f, r.y, r.y + r.h, rgb(60, 60, 66), rgb(40, 40, 45));
  } else {
    c.gradient_round(r, 2.0f, r.y, r.y + r.h, rgb(104, 104, 114), rgb(50, 50, 57));
  }
  // Grooves across the cap, then the white index line at its centre.
  const float mid = s.cap_h / 2;
  // Each groove is a dark line with a light one 0.7 units below it, as light from above would show
  // a cut. On a cap 20 tall they lie at 4.4 and 15.6.
  for (float d : {-0.28f, 0.28f}) {
    const float y = mid + d * s.cap_h;
    c.line(2.5f, y, s.w - 2.5f, y, rgb(0, 0, 0, dimmed ? 50 : 80), 0.7f);
    c.line(2.5f, y + 0.7f, s.w - 2.5f, y + 0.7f, rgb(255, 255, 255, dimmed ? 14 : 30), 0.6f);
  }
  // The line is a tenth of the cap's height but at least 1.2 units, so it stays visible on caps
  // under 12 tall.
  c.line(1.5f, mid, s.w - 1.5f, mid, dimmed ? rgb(112, 112, 118) : WHITE, std::max(1.2f, 0.1f * s.cap_h));
  c.line(r.x + 2.0f, r.y + 0.5f, r.x + r.w - 2.0f, r.y + 0.5f, rgb(255, 255, 255, dimmed ? 24 : 60), 0.8f);
}

// Built from the outside in by painting over: dark surround, raised cap, dark ring, then the lamp.
// Each layer relies on the one before it being down already.
void switch_frame(Canvas& c, const t::SkinSpec& s, bool on) {
  const Rect outer{0, 0, s.w, s.h};
  c.fill_round(outer, 3.5f, rgb(14, 14, 16));
  const Rect cap = inset(outer, 1.6f);
  c.gradient_round(cap, 2.5f, cap.y, cap.y + cap.h, rgb(84, 84, 93), rgb(44, 44, 50));
  c.line(cap.x + 2.0f, cap.y + 0.5f, cap.x + cap.w - 2.0f, cap.y + 0.5f, rgb(255, 255, 255, 50), 0.7f);
  const float cx = s.w / 2, cy = s.h / 2, led = s.w * 0.17f;
  c.fill_circle(cx, cy, led + 0.8f, rgb(16, 16, 18));
  if (on) {
    // The translucent glow reaches past the dark ring onto the cap, and has to come before the
    // lens, which would otherwise be tinted by it.
    c.fill_circle(cx, cy, led + 2.6f, rgb(255, 154, 46, 60));
    c.gradient_circle(cx, cy, led, rgb(255, 206, 140), rgb(255, 140, 30));
    c.fill_circle(cx - led * 0.3f, cy - led * 0.35f, led * 0.35f, rgb(255, 240, 220, 200));
  } else {
    c.gradient_circle(cx, cy, led, rgb(64, 46, 34), rgb(92, 62, 38));
  }
}

// On presses in the upper or right end, off the lower or left one. The shading and both bars are
// chosen from `on` separately, so they must be changed together.
void rocker_frame(Canvas& c, const t::SkinSpec& s, bool on) {
  const Rect outer{0, 0, s.w, s.h};
  c.fill_round(outer, 3.0f, rgb(14, 14, 16));
  const Rect paddle = inset(outer, 2.0f);
  const bool vertical = s.h > s.w;
  // The end that is pressed in sits lower and darker; the indicator marks the chosen end.
  if (vertical) {
    const float mid = paddle.y + paddle.h / 2;
    const Rect upper{paddle.x, paddle.y, paddle.w, paddle.h / 2};
    const Rect lower{paddle.x, mid, paddle.w, paddle.h / 2};
    c.gradient_round(upper, 2.0f, upper.y, mid, on ? rgb(52, 52, 58) : rgb(96, 96, 106),
                     on ? rgb(42, 42, 47) : rgb(66, 66, 74));
    c.gradient_round(lower, 2.0f, mid, lower.y + lower.h, on ? rgb(74, 74, 82) : rgb(46, 46, 52),
                     on ? rgb(50, 50, 56) : rgb(34, 34, 38));
    c.line(paddle.x + 1.0f, mid, paddle.x + paddle.w - 1.0f, mid, rgb(0, 0, 0, 150), 0.8f);
    const float bar = paddle.w * 0.5f;
    // Both places leave 3 units to the paddle's end; the 5 is that margin plus the bar's thickness
    // of 2. A rocker 40 tall has its lit bar at 5 when on and at 33 when off, and the dark bar
    // takes the other place.
    const float y = on ? paddle.y + 3.0f : paddle.y + paddle.h - 5.0f;
    c.fill_round({s.w / 2 - bar / 2, y, bar, 2.0f}, 1.0f, ACCENT);
    const float oy = on ? paddle.y + paddle.h - 5.0f : paddle.y + 3.0f;
    c.fill_round({s.w / 2 - bar / 2, oy, bar, 2.0f}, 1.0f, rgb(24, 24, 27));
  } else {
    const float mid = paddle.x + paddle.w / 2;
    const Rect left{paddle.x, paddle.y, paddle.w / 2, paddle.h};
    const Rect right{mid, paddle.y, paddle.w / 2, paddle.h};
    c.gradient_round(left, 2.0f, left.y, left.y + left.h, on ? rgb(90, 90, 100) : rgb(54, 54, 60),
                     on ? rgb(60, 60, 67) : rgb(40, 40, 45));
    c.gradient_round(right, 2.0f, right.y, right.y + right.h, on ? rgb(54, 54, 60) : rgb(90, 90, 100),
                     on ? rgb(40, 40, 45) : rgb(60, 60, 67));
    c.line(mid, paddle.y + 1.0f, mid, paddle.y + paddle.h - 1.0f, rgb(0, 0, 0, 150), 0.8f);
    const float bar = paddle.h * 0.5f;
    const float x = on ? paddle.x + paddle.w - 5.0f : paddle.x + 3.0f;
    c.fill_round({x, s.h / 2 - bar / 2, 2.0f, bar}, 1.0f, ACCENT);
    const float ox = on ? paddle.x + 3.0f : paddle.x + paddle.w - 5.0f;
    c.fill_round({ox, s.h / 2 - bar / 2, 2.0f, bar}, 1.0f, rgb(24, 24, 27));
  }
}

// The label is part of the picture in both states, so new tab text means drawing both frames
// again.
void tab_frame(Canvas& c, const t::SkinSpec& s, bool selected) {
  const Rect r{0, 0, s.w, s.h};
  if (selected) {
    c.gradient_round(r, 3.0f, 0, s.h, rgb(72, 72, 80), rgb(52, 52, 58));
    c.stroke_round(inset(r, 0.5f), 3.0f, rgb(96, 96, 106), 1.0f);
    c.fill_round({6, s.h - 3.0f, s.w - 12, 2.0f}, 1.0f, ACCENT);
    c.text_mid(s.text, s.w / 2, s.h / 2 - 0.5f, 10.0f, WHITE, Align::centre);
  } else {
    c.gradient_round(r, 3.0f, 0, s.h, rgb(34, 34, 38), rgb(26, 26, 29));
    c.stroke_round(inset(r, 0.5f), 3.0f, rgb(62, 62, 68), 1.0f);
    c.text_mid(s.text, s.w / 2, s.h / 2 - 0.5f, 10.0f, MARK, Align::centre);
  }
}

// Frame 0: the pointer alone, pointing up (as stored). Frames 1-8: the body, its knurled
// edge of 24 ridges turned clockwise by (frame - 1) x 1.875 degrees; the light stays put.
void knob_frame(Canvas& c, const t::SkinSpec& s, std::size_t frame) {
  const float cx = s.w / 2, cy = s.h / 2, radius = std::min(s.w, s.h) / 2;
  if (frame == 0) {
    // A wider translucent line goes first and shows as a soft dark edge on both sides of the white
    // pointer.
    c.line(cx, cy - 0.24f * radius, cx, cy - 0.70f * radius, rgb(0, 0, 0, 90), 0.16f * radius, true);
    c.line(cx, cy - 0.26f * radius, cx, cy - 0.70f * radius, WHITE, 0.09f * radius, true);
    return;
  }
  // Eight frames turn the edge from 0 to 13.125 degrees. One more step would make 15, the spacing
  // of 24 ridges, which looks the same as frame 1, so the frames can repeat without a jump. Frame
  // 0 has already returned, so the subtraction can't wrap.
  const float turn = static_cast<float>(frame - 1) * 1.875f * DEG;
  // Ten points for each ridge, enough to follow its curve.
  constexpr int STEPS = 240;
  std::vector<float> edge;
  edge.reserve(2 * STEPS);
  for (int i = 0; i < STEPS; ++i) {
    const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / STEPS;
    const float ridge = std::cos(24.0f * (a - turn));
    // The outline swings between 0.87 and 0.96 of the radius, so the ridges stay inside the frame.
    const float r = radius * (0.915f + 0.045f * ridge);
    edge.push_back(cx + r * std::sin(a));
    edge.push_back(cy - r * std::cos(a));
  }
  c.gradient_polygon(edge.data(), STEPS, cy - radius, cy + radius, rgb(112, 112, 122), rgb(28, 28, 32));
  for (int i = 0; i < 24; ++i) {
    // The half step of 7.5 degrees puts the dark lines in the hollows between ridges, and adding
    // `turn` keeps them there as the edge rotates.
    const float a = turn + (static_cast<float>(i) + 0.5f) * 15.0f * DEG;
    const float sx = std::sin(a), sy = -std::cos(a);
    c.line(cx + 0.80f * radius * sx, cy + 0.80f * radius * sy, cx + 0.90f * radius * sx,
           cy + 0.90f * radius * sy, rgb(16, 16, 18, 200), 0.05f * radius);
  }
  // The face covers the middle of the ridged shape, so it must follow it. This dark disc sits
  // slightly low and shows as the face's shadow.
  c.fill_circle(cx, cy + 0.03f * radius, 0.80f * radius, rgb(10, 10, 12, 160));
  c.gradient_circle(cx, cy, 0.76f * radius, rgb(92, 92, 101), rgb(40, 40, 45));
  c.gradient_circle(cx, cy, 0.66f * radius, rgb(64, 64, 71), rgb(50, 50, 56));
  c.stroke_circle(cx, cy, 0.66f * radius, rgb(255, 255, 255, 20), 0.03f * radius);
}

}  // namespace

Pixmap base(float scale, Fonts fonts) {
  Pixmap p = blank(W, H, scale);
  Canvas c(p.view(), static_cast<float>(p.width()) / W, static_cast<float>(p.height()) / H,
           fonts.text, fonts.face);
  // The header shading ends at y 88 in PANEL, the colour page() fills with, so the two pictures
  // meet without a step in tone.
  c.gradient_round({0, 0, W, H}, 0.0f, 0, 88, rgb(44, 44, 50), PANEL);
  c.line(0, 86.5f, W, 86.5f, rgb(16, 16, 19), 1.0f);
  c.line(0, 87.5f, W, 87.5f, rgb(255, 255, 255, 16), 1.0f);
  c.line(0, 0.5f, W, 0.5f, rgb(255, 255, 255, 30), 1.0f);

  c.text("qel-7t", 19, 14, 24, WHITE, Align::left);
  // The second name starts 10 units after the measured end of the first. Their tops differ so that
  // the baselines nearly agree: 14 + 0.7 x 24 = 30.8 and 23.6 + 0.7 x 10.5 = 30.95.
  const float brand = c.text_width("qel-7t", 24);
  c.text("Tarsen Labs", 19 + brand + 10, 23.6f, 10.5f, ACCENT, Align::left);
  c.line(19, 42.5f, W - 19, 42.5f, rgb(16, 16, 19), 1.0f);
  c.line(19, 43.5f, W - 19, 43.5f, rgb(255, 255, 255, 14), 1.0f);

  // The list is complete before anything is drawn, because a fader's scale is checked against all
  // its neighbours.
  std::vector<const t::Row*> header;
  for (const t::Row& row : t::HEADER) header.push_back(&row);
  for (const t::Row* row : header) furnish(c, *row, header);
  // The tab strip sits in a shallow well.
  recess(c, {663, 49, 296, 24}, 4.0f);
  return p;
}

Pixmap page(std::size_t index, float scale, Fonts fonts) {
  Pixmap p = blank(W, H, scale);
  Canvas c(p.view(), static_cast<float>(p.width()) / W, static_cast<float>(p.height()) / H,
           fonts.text, fonts.face);
  c.fill_rect({0, 0, W, H}, PANEL);
  const auto rows = rows_of(index);
  // Section plates are opaque, so they go down before the captions and the controls' surroundings,
  // which they would otherwise hide.
  for (const t::Section& s : t::SECTIONS) {
    if (on_page(s.pages, index)) section(c, s, rows);
  }
  for (const t::Caption& cap : t::CAPTIONS) {
    if (!on_page(cap.pages, index)) continue;
    const Align a = cap.align == t::Align::left ? Align::left
                    : cap.align == t::Align::right ? Align::right
                                                   : Align::centre;
    c.text(cap.text, cap.x, cap.y, CAPTION_SIZE, CAPTION, a);
  }
  for (const t::Row* row : rows) furnish(c, *row, rows);
  (void)REGION;
  return p;
}

// `skin` indexes the table directly and must be in range. The size depends on the frame as well as
// the skin, since a fader's track and cap are separate pictures.
Pixmap frame(std::size_t skin, std::size_t index, float scale, Fonts fonts) {
  const t::SkinSpec& s = t::SKINS[skin];
  const t::Size size = t::frame_size(s, index);
  Pixmap p = blank(size.w, size.h, scale);
  Canvas c(p.view(), static_cast<float>(p.width()) / size.w,
           static_cast<float>(p.height()) / size.h, fonts.text, fonts.face);
  switch (s.role) {
    case t::Role::fader:
      // Fader frames are the plain track, the lit track, the cap and the dimmed cap, in that
      // order. For switches, rockers and tabs, frame 1 is the on or selected state.
      if (index < 2) {
        fader_track(c, s, index == 1);
      } else {
        fader_cap(c, s, index == 3);
      }
      break;
    case t::Role::toggle:
      switch_frame(c, s, index == 1);
      break;
    case t::Role::rocker:
      rocker_frame(c, s, index == 1);
      break;
    case t::Role::tab:
      tab_frame(c, s, index == 1);
      break;
    case t::Role::knob:
      knob_frame(c, s, index);
      break;
  }
  return p;
}

}  // namespace qel7t::art
