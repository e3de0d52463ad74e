/*
 * Shows a scrolling column of equal-height rows with an optional scroll bar, and turns pointer,
 * wheel and key events into selection, scrolling and the row action. input() hands each event to a
 * handler, which changes the shared scroll, hovered, selected, pressed and drag state and answers
 * with how much to repaint. Drawing and hit testing both derive from the same row and thumb
 * geometry, so a change to one needs the other checked. Geometry is in the list's own units;
 * draw() applies the transform.
 */
#include "quillframe/list.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "quillframe-core/shapes.h"

namespace quillframe::list {

namespace draw = quillframe_core::draw;
namespace input = quillframe_core::input;
using quillframe::theme::Role;
using quillframe_core::round_half_away;
using quillframe_core::widget::solid;

namespace {

// The lower bound is applied last, so a negative max still gives 0.
float clamp_scroll(float v, float max) { return std::fmax(std::fmin(v, max), 0.0f); }

}  // namespace

// count_ is read from rows_, not from the moved-from parameter, so rows_ must stay declared before
// count_.
List::List(Rect rect, std::vector<std::string> rows, Action action)
    : rect_(rect),
      rows_(std::move(rows)),
      count_(rows_.size()),
      action_(std::move(action)),
      lettering_(tooltip::Lettering::shared()) {}

// rows_ stays empty here, which is why bounds are checked against count_ throughout.
List::List(Rect rect, std::size_t count, RowText text, Action action)
    : rect_(rect),
      text_(std::move(text)),
      count_(count),
      action_(std::move(action)),
      lettering_(tooltip::Lettering::shared()) {}

float List::max_scroll() const { return std::fmax(overflow(), 0.0f); }

float List::row_top(std::size_t r) const {
  return rect_.y + 3.0f + ROW_HEIGHT * static_cast<float>(r) - scroll;
}

// The tests are written as negated "inside" conditions so that a NaN coordinate fails them and
// gives no row.
std::optional<std::size_t> List::row_at(float px, float py) const {
  const auto [x, y, w, h] = rect_;
  const float v = band_height();
  if (!(px >= x + 1.0f && px < x + w - 1.0f && py >= y + 3.0f && py < y + 3.0f + v)) {
    return std::nullopt;
  }
  // With a bar, the rightmost 9 units belong to it; in_gutter() starts at the same edge, so a
  // point is never both row and bar.
  if (has_bar() && !(px < x + w - 9.0f)) return std::nullopt;
  const float r = std::floor((py - (y + 3.0f) + scroll) / ROW_HEIGHT);
  // The range is checked while r is still a float, because converting a negative or too large
  // float to size_t is undefined.
  if (!(r >= 0.0f) || !(r < static_cast<float>(count_))) return std::nullopt;
  return static_cast<std::size_t>(r);
}

// The part of the row inside the band, or none when it is scrolled out of view. It spans the full
// inner width, bar included.
std::optional<Rect> List::row_damage(std::size_t r) const {
  const float band_top = rect_.y + 3.0f;
  const float band_bottom = band_top + band_height();
  const float top = row_top(r);
  const float from = std::fmax(top, band_top);
  const float height = std::fmin(top + ROW_HEIGHT, band_bottom) - from;
  if (!(height > 0.0f) || !(rect_.w - 2.0f > 0.0f)) return std::nullopt;
  return Rect{rect_.x + 1.0f, from, rect_.w - 2.0f, height};
}

// Needs rows that overflow, since it divides by overflow(); callers ask has_bar() first. The
// length is the visible share of the track, at least 16 but never longer than the track. With a
// band of 104 the track is 100: content of 400 gives 104 * 100 / 400 = 26, and content of 2000
// gives 5.2, raised to 16.
List::Thumb List::thumb() const {
  const float v = band_height();
  const float k = v - 4.0f;
  const float c = ROW_HEIGHT * static_cast<float>(count_);
  const float length = std::fmin(k, std::fmax(v * k / c, 16.0f));
  const float top = round_half_away(rect_.y + 5.0f + (k - length) * scroll / overflow());
  return {top, round_half_away(top + length)};
}

bool List::in_thumb(float px, float py) const {
  const auto [x, y, w, h] = rect_;
  const Thumb t = thumb();
  return px >= x + w - 8.0f && px < x + w - 3.0f && py >= t.top && py < t.bottom;
}

bool List::in_gutter(float px, float py) const {
  const auto [x, y, w, h] = rect_;
  return px >= x + w - 9.0f && px < x + w && py >= y + 3.0f && py < y + 3.0f + band_height() &&
         !in_thumb(px, py);
}

// Puts the row's middle at the band's middle, as far as the ends of the list allow; rows near
// either end sit off centre.
void List::select_centred(std::size_t i) {
  if (i >= count_) return;
  selected = i;
  const float centred = ROW_HEIGHT * static_cast<float>(i) - (band_height() - ROW_HEIGHT) / 2.0f;
  scroll = std::fmin(std::fmax(centred, 0.0f), max_scroll());
}

// Carries a press or a thumb drag over from the list this one replaces, so that the gesture goes
// on. A pressed row is kept only if its index still exists here, and a drag only if both lists
// have a bar.
void List::take_over(const List& before) {
  if (before.pressed && *before.pressed < count_) pressed = before.pressed;
  if (!before.drag || !has_bar() || !before.has_bar()) return;
  // The same place on the track stands for another scroll over these rows.
  const float per_unit = before.travel() / before.max_scroll() * max_scroll() / travel();
  // Old scroll becomes distance on the old track, then scroll here. With travel 80 for 400 before
  // and 60 for 200 now, the factor is 80 / 400 * 200 / 60, about 0.67: scroll 100 was 20 along the
  // track and becomes about 67.
  drag = Drag{before.drag->y, before.drag->scroll * per_unit};
  scroll = clamp_scroll(before.scroll * per_unit, max_scroll());
}

void List::fill(draw::PixmapView target, const Rect& rect, theme::Rgba8 color,
                const quillframe_core::geom::Transform& transform) {
  if (const auto path = draw::Path::rect(rect)) {
    draw::fill_path(target, *path, solid(color.color()), transform);
  }
}

void List::draw(draw::PixmapView target, const quillframe_core::geom::Transform& transform) const {
  const auto [x, y, w, h] = rect_;
  const float a = transform.a;
  // Half a device pixel: the outline is 1 / a wide, so this inset puts its outer edge on the
  // list's edge. At scale 2 the inset is 0.25 and the stroke 0.5.
  const float p = 0.5f / a;
  const auto box = quillframe_core::widget::rounded_rect({x + p, y + p, w - 2 * p, h - 2 * p}, 3.0f);
  const theme::Theme& colors = theme::CURRENT;
  if (box) draw::fill_path(target, *box, solid(colors[Role::Background].color()), transform);

  const float band_top = y + 3.0f;
  const float band_bottom = band_top + band_height();
  const bool bar = has_bar();
  const float width = bar ? w - 10.0f : w - 2.0f;
  const Rect band{x + 1.0f, band_top, width, band_height()};
  const auto [ascent, descent] = lettering_.metrics();
  const float first = std::fmax(std::floor(scroll / ROW_HEIGHT), 0.0f);
  // Starts at the first row that is at least partly visible and stops at the first one below the
  // band, so the cost depends on the rows in view, not on count_.
  for (auto r = static_cast<std::size_t>(first); r < count_ && row_top(r) < band_bottom; ++r) {
    const float top = row_top(r);
    const float from = std::fmax(top, band_top);
    const Rect highlight{x + 1.0f, from, width, std::fmin(top + ROW_HEIGHT, band_bottom) - from};
    // Selection wins over hover when both are on one row.
    if (selected == r) {
      fill(target, highlight, colors[Role::Accent], transform);
    } else if (hovered == r) {
      fill(target, highlight, colors[Role::Hover], transform);
    }
    const theme::Rgba8 color = colors[is_dimmed(r) ? Role::Dimmed : Role::Text];
    // The icon callback is given no clip, so an icon is drawn only when it fits the band whole;
    // the text below is clipped instead.
    if (icon && top + 3.0f >= band_top && top + 15.0f <= band_bottom) {
      icon(target, {x + 9.0f, top + 3.0f, 18.0f, 12.0f}, r, color, transform);
    }
    const float start = icon ? x + 33.0f : x + 9.0f;
    lettering_.draw(target, row(r), color.color(), transform, start,
                    top + (ROW_HEIGHT + ascent + descent) / 2.0f, band);
  }

  if (bar) {
    const Thumb t = thumb();
    fill(target, {x + w - 8.0f, y + 5.0f, 5.0f, band_height() - 4.0f}, colors[Role::Track],
         transform);
    fill(target, {x + w - 8.0f, t.top, 5.0f, t.bottom - t.top}, colors[Role::Thumb], transform);
  }
  // The outline goes on last, over whatever the rows and bar painted at the edge.
  if (box) {
    draw::stroke_path(target, *box, solid(colors[Role::Outline].color()),
                      {1.0f / a, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
  }
}

std::uint8_t List::cursor(float px, float py) const {
  return row_at(px, py) ? panel::CURSOR_HAND : panel::CURSOR_ARROW;
}

Reply List::input(const input::RawKind& event, editor::EditorState& state) {
  using Raw = input::RawKind;
  if (const auto* down = std::get_if<Raw::PointerDown>(&event.event)) {
    return press(down->position.x, down->position.y);
  }
  if (const auto* up = std::get_if<Raw::PointerUp>(&event.event)) {
    return release(up->position.x, up->position.y, state);
  }
  if (const auto* moved = std::get_if<Raw::PointerMove>(&event.event)) {
    return move(moved->position.y, row_at(moved->position.x, moved->position.y));
  }
  if (const auto* wheel = std::get_if<Raw::Wheel>(&event.event)) {
    // A positive delta moves towards the first row, one row height per unit.
    const float next = scroll - ROW_HEIGHT * wheel->delta.y;
    if (std::isnan(next)) return Reply::Nothing{};  // a NaN offset would blank the list
    const float clamped = clamp_scroll(next, max_scroll());
    if (clamped == scroll) return Reply::Nothing{};
    scroll = clamped;
    return Reply::Redraw{};
  }
  if (const auto* k = std::get_if<Raw::Key>(&event.event)) {
    // key() computes count_ - 1, which would wrap around for an empty list.
    if (!k->pressed || count_ == 0) return Reply::Nothing{};
    return key(k->key, state);
  }
  if (std::holds_alternative<Raw::PointerLeft>(event.event)) return unhover();
  return Reply::Nothing{};
}

Reply List::press(float px, float py) {
  if (has_bar() && in_thumb(px, py)) {
    // The pointer and scroll at the press are both kept, so move() works from the start of the
    // drag and rounding does not add up.
    drag = Drag{py, scroll};
    return Reply::Redraw{};
  }
  if (has_bar() && in_gutter(px, py)) {
    // One row less than the band, so a row from the old page stays in view.
    const float page = band_height() - ROW_HEIGHT;
    scroll = clamp_scroll(py < thumb().top ? scroll - page : scroll + page, max_scroll());
    return Reply::Redraw{};
  }
  if (const auto r = row_at(px, py)) {
    pressed = r;
    // Selection happens on the press; the action waits for the release.
    selected = r;
    return Reply::Redraw{};
  }
  pressed.reset();
  return Reply::Nothing{};
}

Reply List::release(float px, float py, editor::EditorState& state) {
  // Ending a drag never runs the action, whatever row lies under the pointer.
  if (drag) {
    drag.reset();
    return Reply::Redraw{};
  }
  const auto was = std::exchange(pressed, std::nullopt);
  // Runs only when the release is on the row that was pressed, so sliding off cancels it. pressed
  // is already cleared by then.
  if (was && row_at(px, py) == was) return action_(*was, state);
  return Reply::Nothing{};
}

Reply List::move(float py, std::optional<std::size_t> row) {
  if (drag) {
    if (!has_bar()) throw std::logic_error("dragging implies a bar");
    float over = max_scroll();
    if (std::isnan(over)) over = 0.0f;
    // Scales pointer distance to scroll: with travel 80 and 400 to scroll, moving 10 scrolls 50.
    // Hover is left alone during a drag.
    scroll = clamp_scroll(drag->scroll + (py - drag->y) * over / travel(), over);
    return Reply::Redraw{};
  }
  if (!row) return unhover();
  if (hovered == row) return Reply::Nothing{};
  std::vector<Rect> damage;
  if (hovered) {
    // The old row may have been scrolled out of view since, and then needs no repaint.
    if (auto d = row_damage(*hovered)) damage.push_back(*d);
  }
  hovered = row;
  if (auto d = row_damage(*row)) damage.push_back(*d);
  if (damage.empty()) return Reply::Nothing{};
  return Reply::Damage{std::move(damage)};
}

Reply List::unhover() {
  const auto was = std::exchange(hovered, std::nullopt);
  if (!was) return Reply::Nothing{};
  if (auto d = row_damage(*was)) return Reply::Damage{{*d}};
  return Reply::Nothing{};
}

Reply List::key(const input::Key& key, editor::EditorState& state) {
  using input::KeyCode;
  const std::size_t last = count_ - 1;
  const float floor_page = std::floor(band_height() / ROW_HEIGHT);
  // Whole rows that fit, but at least one, so paging still moves in a band lower than a row.
  const std::size_t page =
      floor_page >= 1.0f ? static_cast<std::size_t>(floor_page) : std::size_t{1};
  std::size_t next = 0;
  switch (key.code) {
    case KeyCode::Enter:
      if (!selected) return Reply::Nothing{};
      return action_(*selected, state);
    case KeyCode::ArrowUp:
      next = selected ? (*selected > 0 ? std::min(*selected - 1, last) : 0) : 0;
      break;
    case KeyCode::ArrowDown:
      next = selected ? std::min(*selected + 1, last) : 0;
      break;
    case KeyCode::Home:
      next = 0;
      break;
    case KeyCode::End:
      next = last;
      break;
    case KeyCode::PageUp:
      // Compared before subtracting, as the unsigned result would wrap: with a page of 5, row 12
      // goes to 7 and row 3 to 0. The min pulls a selection beyond the last row back in range.
      next = selected ? (*selected > page ? std::min(*selected - page, last) : 0) : 0;
      break;
    case KeyCode::PageDown:
      next = selected ? std::min(*selected + page, last) : 0;
      break;
    default:
      return Reply::Nothing{};
  }
  selected = next;
  bring_into_view(next);
  return Reply::Redraw{};
}

// How far the thumb can move. It is at least 1 because move() and take_over() divide by it.
float List::travel() const {
  const Thumb t = thumb();
  const float travel = band_height() - 4.0f - (t.bottom - t.top);
  if (std::isnan(travel)) return 1.0f;
  return std::fmax(travel, 1.0f);
}

// Scrolls by the least that shows the whole row: to the band's top if it lies above, to its bottom
// if below, and not at all if already in view.
void List::bring_into_view(std::size_t i) {
  const float top = ROW_HEIGHT * static_cast<float>(i);
  if (scroll > top) {
    scroll = std::fmin(top, max_scroll());
  } else if (scroll + band_height() < top + ROW_HEIGHT) {
    scroll = std::fmin(max_scroll(), std::fmax(top + ROW_HEIGHT - band_height(), 0.0f));
  }
}

}  // namespace quillframe::list
