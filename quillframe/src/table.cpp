/*
 * Shows parameters as a scrolling table of text, toggles, popup choices, sliders and buttons, and
 * turns pointer input into edits. Drawing and input read parameter values from cached_, which
 * refresh() fills from the model, so an edit shows up after the next update(). That same
 * comparison yields the rows to repaint. A slider drag spans several events: press() begins the
 * edit, move() sets values and the pointer's release ends it. Row, column and hit positions all
 * derive from rect_, the column widths and scroll, and must agree between drawing and input.
 */
#include "quillframe/table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "quillframe-core/shapes.h"
#include "quillframe/close.h"
#include "quillframe/editor_state.h"

namespace quillframe::table {

namespace draw = quillframe_core::draw;
namespace input = quillframe_core::input;
using quillframe::theme::Role;
using quillframe_core::round_half_away;
using quillframe_core::geom::Transform;
using quillframe_core::widget::solid;
using quillframe_model::param::ParamKind;
using quillframe_model::param::TaperKind;

namespace {

constexpr theme::Rgba8 TITLE{141, 141, 146, 255};
constexpr theme::Rgba8 TRACK{255, 255, 255, 22};

// round(v) half away from zero, 0 for negative values and NaN.
std::size_t index_of(float v) {
  const float r = round_half_away(v);
  if (!(r > 0.0f)) return 0;
  // Converting a float too large for the integer type is undefined, so huge values and infinity
  // are capped before the cast.
  if (r >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::size_t>(r);
}

// The labels a row's choice list shows.
std::vector<std::string> labels_of(const ParamSpec& spec) {
  std::vector<std::string> out;
  if (!spec.discrete()) return out;
  for (std::size_t i = 0; i < spec.label_count(); ++i) out.emplace_back(spec.label(i));
  return out;
}

// Rectangles that don't overlap give a negative width or height, which callers must test for:
// spans 0 to 10 and 20 to 30 give a width of -10.
Rect clip_rect(const Rect& a, const Rect& b) {
  const float l = std::fmax(a.x, b.x);
  const float t = std::fmax(a.y, b.y);
  const float r = std::fmin(a.x + a.w, b.x + b.w);
  const float bt = std::fmin(a.y + a.h, b.y + b.h);
  return {l, t, r - l, bt - t};
}

// Rounds to the nearest multiple of 1 / s, a device pixel at scale s: 10.3 at scale 2 becomes 21 /
// 2 = 10.5.
float snap(float v, float s) { return round_half_away(v * s) / s; }

bool same_warning(const std::optional<std::string_view>& a,
                  const std::optional<std::string_view>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Compares the text, not the pointers, so a warning rebuilt with the same words doesn't count as
  // a change.
  return !a || *a == *b;
}

}  // namespace

std::optional<std::uint32_t> Cell::param() const {
  return std::visit(
      [](const auto& c) -> std::optional<std::uint32_t> {
        // A cell type with a row member counts as bound to a parameter. The constructor's range
        // check and refresh() both rely on this, so a new type with such a member is covered by
        // them without further code.
        if constexpr (requires { c.row; }) {
          return c.row;
        } else {
          return std::nullopt;
        }
      },
      value);
}

Table::Table(Rect rect, std::vector<Column> columns, std::vector<Row> rows,
             const editor::EditorState& state)
    : rect_(rect),
      columns_(std::move(columns)),
      rows_(std::move(rows)),
      params_(state.params()),
      lettering_(tooltip::Lettering::shared()) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Drawing and input index cells by column without a check, so a short row is refused here.
    // Extra cells are allowed; they aren't drawn, but their parameters are still watched.
    if (rows_[i].cells.size() < columns_.size()) {
      throw std::logic_error("table row " + std::to_string(i) + " has " +
                             std::to_string(rows_[i].cells.size()) + " cells for " +
                             std::to_string(columns_.size()) + " columns");
    }
    for (const Cell& cell : rows_[i].cells) {
      // This check lets the rest of the class index params_ and cached_ by a cell's row without
      // testing it.
      if (const auto p = cell.param(); p && *p >= params_.size()) {
        throw std::logic_error("table row " + std::to_string(i) + " names parameter row " +
                               std::to_string(*p) + " of " + std::to_string(params_.size()));
      }
    }
  }
  // Fills the cache, dimming and warnings now, so the table can be drawn before its first
  // update().
  refresh(state.model);
}

// Returns the indices, in ascending order, of rows that look different since the last call: a
// watched value, the dimming or the warning has changed. Each parameter is compared once even if
// several cells show it, and then marks each row that uses it.
std::vector<std::size_t> Table::refresh(const Model& model) {
  if (cached_.empty()) {
    // NaN stands for "not read yet", so an ordinary value counts as changed on the first call.
    // Parameters that no cell uses keep it.
    cached_.assign(params_.size(), std::numeric_limits<float>::quiet_NaN());
    for (const Row& row : rows_) {
      for (const Cell& cell : row.cells) {
        const auto p = cell.param();
        if (p && std::find(watched_.begin(), watched_.end(), *p) == watched_.end()) {
          watched_.push_back(*p);
        }
      }
    }
  }
  dimmed_.resize(rows_.size(), false);
  warnings_.resize(rows_.size());

  std::vector<bool> changed(params_.size(), false);
  const auto values = model.values();
  for (const std::uint32_t p : watched_) {
    const float v = p < values.size() ? values[p] : std::numeric_limits<float>::quiet_NaN();
    // Compares bits because NaN is unequal to itself: with a plain float comparison, a parameter
    // missing from the model would be reported on every refresh.
    if (std::bit_cast<std::uint32_t>(v) != std::bit_cast<std::uint32_t>(cached_[p])) {
      cached_[p] = v;
      changed[p] = true;
    }
  }

  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    const bool dim = row.dim ? row.dim(model) : false;
    const std::optional<std::string_view> warning =
        row.warning ? row.warning(model) : std::nullopt;
    // Must come before the new dimming and warning are stored below, or nothing would ever differ.
    bool report = dim != dimmed_[i] || !same_warning(warning, warnings_[i]);
    for (const Cell& cell : row.cells) {
      if (const auto p = cell.param(); p && changed[*p]) report = true;
    }
    dimmed_[i] = dim;
    // This is a view, not a copy: the text that row.warning returns has to stay alive until the
    // next refresh, since drawing and the next comparison both read it.
    warnings_[i] = warning;
    if (report) out.push_back(i);
  }
  return out;
}

float Table::normalized(std::uint32_t row) const {
  return params_[row].normalize(cached_[row]);
}

void Table::text(const tooltip::Lettering& lettering, draw::PixmapView target, std::string_view s,
                 const Rect& rect, float x, theme::Rgba8 color, const Rect& clip,
                 const Transform& transform) {
  // The baseline comes from the whole rectangle, not the clipped one, so text scrolled halfway out
  // is cut off instead of being centred again in what is left. With ascent 10 and descent -2 the
  // baseline lies 4 below the middle, and the text reaches 6 above and 6 below it.
  const auto [ascent, descent] = lettering.metrics();
  const Rect box = clip_rect(rect, clip);
  if (!(box.w > 0.0f) || !(box.h > 0.0f)) return;
  lettering.draw(target, s, color.color(), transform, x,
                 rect.y + rect.h / 2.0f + (ascent + descent) / 2.0f, box);
}

void Table::fill(draw::PixmapView target, const Rect& rect, theme::Rgba8 color,
                 const Transform& transform) {
  list::List::fill(target, rect, color, transform);
}

// Builds the popup for a parameter's labels, as wide as its cell or wider, and places it on the
// faceplate beside the cell. The list outlives this call, so its callbacks capture what they need
// by value.
std::unique_ptr<list::List> Table::menu(std::uint32_t row, const Rect& cell, float faceplate_w,
                                        float faceplate_h, Picker pick, std::vector<bool> dimmed,
                                        GlyphDrawer drawer) const {
  std::vector<std::string> labels = labels_of(params_[row]);
  const std::size_t count = labels.size();
  // The list shows up to ten rows; at least one is kept so the height stays sensible without
  // labels.
  const float k = labels.empty() ? 1.0f : static_cast<float>(std::min<std::size_t>(count, 10));
  const float above = cell.y - 3.0f;
  // Both spaces leave 2 units to the faceplate's edge and 1 unit to the cell.
  const float below = faceplate_h - 2.0f - (cell.y + cell.h + 1.0f);
  const auto fitting = [k](float space) {
    return std::clamp(std::floor((space - 6.0f) / list::ROW_HEIGHT), 1.0f, k);
  };
  Rect r{0.0f, 0.0f, std::fmax(cell.w, drawer ? 130.0f : 100.0f), 0.0f};
  // Below is preferred if it has as much room as above or can show all k rows. With rows 18 high,
  // k 5 and 60 units below, fitting gives floor(54 / 18) = 3, so the list opens above if there is
  // more space there.
  if (below >= above || fitting(below) >= k) {
    r.y = cell.y + cell.h + 1.0f;
    r.h = list::ROW_HEIGHT * fitting(below) + 6.0f;
  } else {
    r.h = list::ROW_HEIGHT * fitting(above) + 6.0f;
    r.y = cell.y - 1.0f - r.h;
  }
  // The outer fmax makes the left margin win when the list is wider than the faceplate.
  r.x = std::fmax(2.0f, std::fmin(cell.x, faceplate_w - 2.0f - r.w));

  auto action = [pick = std::move(pick), row](std::size_t i, editor::EditorState& state) {
    state.edit([&](Edit& edit) {
      // The group keeps the changes of one choice together, including those of a pick callback
      // that sets several parameters.
      edit.group([&](Edit& g) {
        if (pick) {
          (*pick)(g, static_cast<std::uint32_t>(i));
        } else {
          g.begin(row);
          g.set(row, static_cast<float>(i));
          g.end(row);
        }
      });
    });
    return Reply(Reply::Close{});
  };
  auto out = std::make_unique<list::List>(r, std::move(labels), std::move(action));
  // The parameter's plain value is read as a label index, matching the action above, which stores
  // the chosen index as the value.
  out->select_centred(index_of(cached_[row]));
  out->dimmed = std::move(dimmed);
  if (drawer) {
    out->icon = [drawer](draw::PixmapView target, const Rect& box, std::size_t i,
                         theme::Rgba8 color, const Transform& transform) {
      (*drawer)(target, box, i, pack(color), transform);
    };
  }
  return out;
}

float Table::row_top(std::size_t i) const {
  // The 21 units are the 1 unit border and the 20 unit header. Scrolled rows can start above the
  // body, so callers clip the result.
  return rect_.y + 21.0f + ROW_HEIGHT * static_cast<float>(i) - scroll;
}

float Table::column_left(std::size_t j) const {
  float left = rect_.x + 1.0f;
  for (std::size_t c = 0; c < j && c < columns_.size(); ++c) left += columns_[c].width;
  return left;
}

Rect Table::body() const {
  // Leaves out the border on each side and the header: 1 + 20 above and 1 below make the 22 taken
  // from the height.
  return {rect_.x + 1.0f, rect_.y + 21.0f, rect_.w - 2.0f, rect_.h - 22.0f};
}

std::optional<std::pair<std::size_t, std::size_t>> Table::hit(float px, float py) const {
  const auto [x, y, w, h] = rect_;
  // Written as a negated test so that NaN coordinates, which fail every comparison, count as a
  // miss.
  if (!(px >= x + 1.0f && px < x + w - 1.0f && py >= y + 21.0f && py < y + h - 1.0f)) {
    return std::nullopt;
  }
  // With the table at y 0, rows 20 high and scroll 30, a press at 26 gives (26 - 21 + 30) / 20 =
  // 1.75, so row 1.
  const float r = std::floor((py - (y + 21.0f) + scroll) / ROW_HEIGHT);
  // Catches the empty space under the last row, and must come before the cast to an index.
  if (!(r >= 0.0f) || !(r < static_cast<float>(rows_.size()))) return std::nullopt;
  float left = x + 1.0f;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    if (px >= left && px < left + columns_[j].width) {
      return std::pair{static_cast<std::size_t>(r), j};
    }
    left += columns_[j].width;
  }
  return std::nullopt;
}

bool Table::in_close(float px, float py) const {
  const auto [x, y, w, h] = rect_;
  // This square lies in the header, which hit() leaves out, so a point can't be both the close
  // button and a cell.
  return closable && px >= x + w - 21.0f && px < x + w - 1.0f && py >= y + 1.0f &&
         py < y + 21.0f;
}

// The part of a row inside the body, used as its repaint area; a row scrolled out of view gives
// nullopt.
std::optional<Rect> Table::row_strip(std::size_t i) const {
  const Rect b = body();
  if (!(b.w > 0.0f)) return std::nullopt;
  const float top = std::fmax(row_top(i), b.y);
  const float bottom = std::fmin(row_top(i) + ROW_HEIGHT, b.y + b.h);
  if (!(bottom > top)) return std::nullopt;
  return Rect{b.x, top, b.w, bottom - top};
}

std::optional<Rect> Table::cell_damage(std::pair<std::size_t, std::size_t> cell) const {
  const Rect r = clip_rect(
      {column_left(cell.second), row_top(cell.first), columns_[cell.second].width, ROW_HEIGHT},
      body());
  if (!(r.w > 0.0f) || !(r.h > 0.0f)) return std::nullopt;
  return r;
}

float Table::max_scroll() const {
  // Zero when the rows fit, so clamping to this range also keeps a short table at its top.
  return std::fmax(0.0f, ROW_HEIGHT * static_cast<float>(rows_.size()) - (rect_.h - 22.0f));
}

std::optional<Table::Thumb> Table::thumb() const {
  const float total = ROW_HEIGHT * static_cast<float>(rows_.size());
  const float bh = rect_.h - 22.0f;
  // Without overflow there is no thumb, and the division by total - bh below can't be by zero.
  if (!(total > bh)) return std::nullopt;
  const float track = bh - 4.0f;
  // The thumb is at least 16 long, unless the track itself is shorter.
  const float m = std::fmin(track, std::fmax(track * bh / total, 16.0f));
  // With a body of 200 and rows totalling 400, the track is 196 and the thumb 98. Fully scrolled,
  // at 200, the offset is 200 * 98 / 200 = 98, so the thumb ends exactly where the track does.
  return Thumb{rect_.y + 23.0f + scroll * (track - m) / (total - bh), m};
}

void Table::draw(draw::PixmapView target, const Transform& transform) const {
  const auto [x, y, w, h] = rect_;
  const float s = transform.a;
  const float sy = transform.d;
  const theme::Theme& colors = theme::CURRENT;
  // Half a device pixel of inset puts the middle of the one-pixel outline on pixel centres, so it
  // stays sharp.
  const auto box =
      quillframe_core::widget::rounded_rect({x + 0.5f / s, y + 0.5f / s, w - 1.0f / s, h - 1.0f / s}, 3.0f);
  if (box) draw::fill_path(target, *box, solid(colors[Role::Background].color()), transform);

  const Rect header_clip{x + 1.0f, y + 1.0f, w - 2.0f, 20.0f};
  float left = x + 1.0f;
  for (const Column& column : columns_) {
    text(lettering_, target, column.title, {left, y + 1.0f, column.width, 20.0f}, left + 6.0f,
         TITLE, header_clip, transform);
    left += column.width;
  }
  fill(target, {x + 1.0f, y + 21.0f - 1.0f / s, w - 2.0f, 1.0f / s}, colors[Role::Outline],
       transform);
  if (closable) {
    theme::draw_close(target, {x + w - 19.0f, y + 3.0f, 16.0f, 16.0f}, close_hovered, transform);
  }

  // Rows wholly outside the target leave no pixel in it (their paint stays within a unit
  // of their strip): a damaged strip's render draws only its own rows.
  float seen_top = -std::numeric_limits<float>::infinity();
  float seen_bottom = std::numeric_limits<float>::infinity();
  // The visible range can be worked out from y alone only without rotation or skew; otherwise the
  // infinite limits keep every row.
  if (transform.b == 0.0f && transform.c == 0.0f && sy > 0.0f) {
    // Maps the target's edges back to table units, with 1 unit to spare. Scale 2, offset -100 and
    // a height of 40 give 50 - 1 = 49 to 70 + 1 = 71.
    seen_top = -transform.f / sy - 1.0f;
    seen_bottom = (static_cast<float>(target.height()) - transform.f) / sy + 1.0f;
  }
  // A negative or NaN quotient becomes 0 here, which keeps the cast to an index defined.
  const float first = std::fmax(std::floor(scroll / ROW_HEIGHT), 0.0f);
  for (auto i = static_cast<std::size_t>(first); i < rows_.size() && row_top(i) < y + h - 1.0f;
       ++i) {
    const float t = row_top(i);
    if (t + ROW_HEIGHT < seen_top || t > seen_bottom) continue;
    draw_row(target, transform, i);
  }

  if (const auto t = thumb()) {
    fill(target, {x + w - 8.0f, y + 23.0f, 5.0f, h - 26.0f}, colors[Role::Track], transform);
    // Both edges are snapped, rather than one edge and the length, so each lands on a multiple of
    // a device pixel.
    const float top = snap(t->top, sy);
    const float bottom = snap(t->top + t->length, sy);
    fill(target, {x + w - 8.0f, top, 5.0f, bottom - top}, colors[Role::Thumb], transform);
  }
  // The outline goes on last so that rows and header can't paint over it.
  if (box) {
    draw::stroke_path(target, *box, solid(colors[Role::Outline].color()),
                      {1.0f / s, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
  }
}

void Table::draw_row(draw::PixmapView target, const Transform& transform, std::size_t i) const {
  const auto [x, y, w, h] = rect_;
  const float s = transform.a;
  const theme::Theme& colors = theme::CURRENT;
  const Rect body_box = body();
  const float body_top = y + 21.0f;
  const float body_bottom = y + h - 1.0f;
  const float t = row_top(i);
  const float from = std::fmax(t, body_top);
  const float to = std::fmin(t + ROW_HEIGHT, body_bottom);
  const Row& row = rows_[i];
  // A warning outranks dimming when a row has both.
  const theme::Rgba8 color = colors[warnings_[i]   ? Role::Warning
                                    : dimmed_[i] ? Role::Dimmed
                                                   : Role::Text];
  const auto chevron = [&](float l, float cw) {
    const float cx = l + cw - 8.0f;
    const float cy = t + 10.0f;
    // The stroke isn't clipped to the body, so a chevron that would cross its edge is left out
    // whole.
    if (!(cy - 2.5f >= body_top && cy + 2.5f <= body_bottom)) return;
    draw::PathBuilder p;
    p.move_to(cx - 2.5f, cy - 1.25f);
    p.line_to(cx, cy + 1.25f);
    p.line_to(cx + 2.5f, cy - 1.25f);
    if (const auto path = std::move(p).finish()) {
      draw::stroke_path(target, *path, solid(color.color()),
                        {1.2f, draw::LineCap::Round, draw::LineJoin::Miter}, transform);
    }
  };

  float l = x + 1.0f;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    const float cw = columns_[j].width;
    const Cell& cell = row.cells[j];
    const Rect rect{l, t, cw, ROW_HEIGHT};
    const bool interactive =
        !std::holds_alternative<Cell::Text>(cell.value) &&
        !std::holds_alternative<Cell::Warning>(cell.value);
    if (interactive && hover == std::pair{i, j}) {
      // The highlight uses the row's visible part, since fill() has no clip of its own to keep it
      // off the header.
      fill(target, {l, from, cw, to - from}, colors[Role::Hover], transform);
    }
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, Cell::Text>) {
            text(lettering_, target, c.text, rect, l + 6.0f, color, body_box, transform);
          } else if constexpr (std::is_same_v<C, Cell::Toggle>) {
            // As with the chevron, a box that isn't fully inside the body is skipped. The return
            // leaves just this visitor, so the columns after it are still drawn.
            if (!(t + 5.0f >= body_top && t + 15.0f <= body_bottom)) return;
            const auto square = quillframe_core::widget::rounded_rect(
                {l + cw / 2.0f - 5.0f, t + 5.0f, 10.0f, 10.0f}, 2.0f);
            if (!square) return;
            if (cached_[c.row] >= 0.5f) {
              draw::fill_path(target, *square, solid(colors[Role::Accent].color()), transform);
            }
            draw::stroke_path(target, *square, solid(color.color()),
                              {1.0f, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
          } else if constexpr (std::is_same_v<C, Cell::Choice> || std::is_same_v<C, Cell::Picker>) {
            text(lettering_, target, params_[c.row].format(cached_[c.row]), rect, l + 6.0f, color,
                 body_box, transform);
            chevron(l, cw);
          } else if constexpr (std::is_same_v<C, Cell::Glyphs>) {
            if (c.drawer && t + 3.0f >= body_top && t + 17.0f <= body_bottom) {
              (*c.drawer)(target, {l + 6.0f, t + 3.0f, 21.0f, 14.0f}, index_of(cached_[c.row]),
                          pack(color), transform);
            }
            text(lettering_, target, params_[c.row].format(cached_[c.row]), rect, l + 32.0f,
                 color, body_box, transform);
            chevron(l, cw);
          } else if constexpr (std::is_same_v<C, Cell::Slider>) {
            // The bar is cut to the body by hand and so shrinks as its row scrolls out, while its
            // text is clipped separately below.
            const float top = std::fmax(t + 4.0f, body_top);
            const float bottom = std::fmin(t + 16.0f, body_bottom);
            if (bottom - top > 0.0f) {
              const float span = cw - 12.0f;
              fill(target, {l + 6.0f, top, span, bottom - top}, TRACK, transform);
              const ParamSpec& spec = params_[c.row];
              const float n = spec.normalize(cached_[c.row]);
              const bool bipolar = spec.taper.kind == TaperKind::bipolar ||
                                   spec.taper.kind == TaperKind::skew;
              // The filled part runs between the value and an origin, the middle for bipolar and
              // skew tapers and the left end for others. In a cell 112 wide the span is 100: at
              // 0.3 the fill covers 30 to 50 of it with a middle origin, and 0 to 30 with a left
              // one.
              const float o = bipolar ? 0.5f : 0.0f;
              // fmin and fmax ignore a NaN operand, so an unknown value gives a bar of zero width.
              const float a = snap(l + 6.0f + std::fmin(n, o) * span, s);
              const float b = snap(l + 6.0f + std::fmax(n, o) * span, s);
              fill(target, {a, top, b - a, bottom - top}, colors[Role::Accent], transform);
            }
            text(lettering_, target, params_[c.row].format(cached_[c.row]), rect, l + 10.0f,
                 color, body_box, transform);
          } else if constexpr (std::is_same_v<C, Cell::Button>) {
            const float tw = lettering_.width(c.label, s);
            text(lettering_, target, c.label, rect, l + cw / 2.0f - tw / 2.0f, color, body_box,
                 transform);
          } else {
            // What remains is the warning cell, which shows its row's current warning and stays
            // blank without one.
            if (warnings_[i]) {
              text(lettering_, target, *warnings_[i], rect, l + 6.0f, color, body_box, transform);
            }
          }
        },
        cell.value);
    l += cw;
  }
}

std::uint8_t Table::cursor(float px, float py) const {
  if (in_close(px, py)) return panel::CURSOR_HAND;
  const auto cell = hit(px, py);
  if (!cell) return panel::CURSOR_ARROW;
  const Cell& c = rows_[cell->first].cells[cell->second];
  if (std::holds_alternative<Cell::Text>(c.value) ||
      std::holds_alternative<Cell::Warning>(c.value)) {
    return panel::CURSOR_ARROW;
  }
  if (std::holds_alternative<Cell::Slider>(c.value)) return panel::CURSOR_LEFT_RIGHT;
  return panel::CURSOR_HAND;
}

Reply Table::input(const input::RawKind& event, editor::EditorState& state) {
  using Raw = input::RawKind;
  if (const auto* down = std::get_if<Raw::PointerDown>(&event.event)) return press(*down, state);
  if (std::holds_alternative<Raw::PointerUp>(event.event)) {
    if (!drag) return Reply::Nothing{};
    // Copied first, because resetting drag destroys the value the edit still needs.
    const std::uint32_t row = drag->row;
    drag.reset();
    state.edit([&](Edit& edit) { edit.end(row); });
    return Reply::Redraw{};
  }
  if (const auto* moved = std::get_if<Raw::PointerMove>(&event.event)) {
    return move(moved->position.x, moved->position.y, moved->modifiers.shift, state);
  }
  if (const auto* w = std::get_if<Raw::Wheel>(&event.event)) return wheel(*w, state);
  // Clears the hover highlight but leaves a running drag alone; that ends with the pointer's
  // release.
  if (std::holds_alternative<Raw::PointerLeft>(event.event)) return light(std::nullopt, false);
  return Reply::Nothing{};
}

Reply Table::press(const input::RawKind::PointerDown& down, editor::EditorState& state) {
  const float px = down.position.x;
  const float py = down.position.y;
  if (in_close(px, py)) return Reply::Close{};
  const auto at = hit(px, py);
  if (!at) return Reply::Nothing{};
  const auto [i, j] = *at;
  const Row& row = rows_[i];
  const Cell& cell = row.cells[j];
  const Rect cell_rect{column_left(j), row_top(i), columns_[j].width, ROW_HEIGHT};
  // Shared by the three cell kinds that open a list. The dimming flags are worked out at this
  // moment from the model, one per label, and stay empty if the row has no dimmed_choices.
  const auto open = [&](std::uint32_t p, Picker pick, GlyphDrawer drawer) -> Reply {
    std::vector<bool> flags;
    if (row.dimmed_choices) {
      const ParamSpec& spec = params_[p];
      const std::size_t count = spec.discrete() ? spec.label_count() : 0;
      for (std::size_t k = 0; k < count; ++k) {
        flags.push_back(row.dimmed_choices(state.model, p, k));
      }
    }
    return Reply::Push{menu(p, cell_rect, state.layout().w, state.layout().h, std::move(pick),
                            std::move(flags), std::move(drawer))};
  };
  return std::visit(
      [&](const auto& c) -> Reply {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Cell::Slider>) {
          if (down.modifiers.meta) {
            // A press with meta resets the parameter and starts no drag, so the release that
            // follows has no edit to end.
            state.edit([&](Edit& edit) { edit.reset(c.row); });
            return Reply::Redraw{};
          }
          // This begin is left open on purpose: input() ends it on the pointer's release, which
          // makes the whole drag one edit.
          state.edit([&](Edit& edit) { edit.begin(c.row); });
          // Keeps the value and position at the press; move() works from these and not from the
          // previous move, so rounding doesn't build up.
          drag = Drag{c.row, normalized(c.row), px};
          return Reply::Redraw{};
        } else if constexpr (std::is_same_v<C, Cell::Toggle>) {
          const float next = cached_[c.row] >= 0.5f ? 0.0f : 1.0f;
          state.edit([&](Edit& edit) {
            edit.begin(c.row);
            edit.set(c.row, next);
            edit.end(c.row);
          });
          return Reply::Redraw{};
        } else if constexpr (std::is_same_v<C, Cell::Choice>) {
          return open(c.row, nullptr, nullptr);
        } else if constexpr (std::is_same_v<C, Cell::Picker>) {
          return open(c.row, c.pick, nullptr);
        } else if constexpr (std::is_same_v<C, Cell::Glyphs>) {
          return open(c.row, nullptr, c.drawer);
        } else if constexpr (std::is_same_v<C, Cell::Button>) {
          // A button may have no action, and calling an empty one would fail.
          if (c.action) c.action(state);
          return Reply::Redraw{};
        } else {
          return Reply::Nothing{};
        }
      },
      cell.value);
}

Reply Table::wheel(const input::RawKind::Wheel& wheel, editor::EditorState& state) {
  const float px = wheel.position.x;
  const float py = wheel.position.y;
  const float dy = wheel.delta.y;
  if (const auto at = hit(px, py)) {
    // Over a slider the wheel changes the value instead of scrolling the table.
    if (const auto* slider = std::get_if<Cell::Slider>(&rows_[at->first].cells[at->second].value)) {
      const float size = wheel.modifiers.shift ? 0.001f : 0.01f;
      // Just the sign of dy counts, not its size: a notch takes 0.5 to 0.51 or 0.49, and with
      // shift to 0.501 or 0.499.
      const float step = std::signbit(dy) ? -size : size;
      const float v = std::clamp(normalized(slider->row) + step, 0.0f, 1.0f);
      state.edit([&](Edit& edit) {
        edit.begin(slider->row);
        edit.set_normalized(slider->row, v);
        edit.end(slider->row);
      });
      return Reply::Redraw{};
    }
  }
  // A positive dy moves towards the top of the table.
  const float next = std::clamp(scroll - ROW_HEIGHT * dy, 0.0f, max_scroll());
  // std::clamp lets NaN through, and storing it in scroll would spoil each later row position.
  if (std::isnan(next) || next == scroll) return Reply::Nothing{};
  scroll = next;
  return Reply::Redraw{};
}

Reply Table::move(float px, float py, bool fine, editor::EditorState& state) {
  if (drag) {
    const float f = fine ? 0.1f : 1.0f;
    // 300 units of travel cover the full range: from 0.4, a move of 30 to the right gives 0.5, or
    // 0.41 in fine mode.
    const float v = std::clamp(drag->start + (px - drag->x) / 300.0f * f, 0.0f, 1.0f);
    const std::uint32_t row = drag->row;
    if (!std::isnan(v)) state.edit([&](Edit& edit) { edit.set_normalized(row, v); });
    // No redraw is asked for here; the next update() finds the changed value and reports the row.
    return Reply::Nothing{};
  }
  return light(hit(px, py), in_close(px, py));
}

// Moves the highlight to a new cell or to the close button, and asks for a repaint of just the
// places that gain or lose it.
Reply Table::light(std::optional<std::pair<std::size_t, std::size_t>> now, bool close) {
  if (now == hover && close == close_hovered) return Reply::Nothing{};
  std::vector<Rect> damage;
  if (now != hover) {
    if (hover) {
      // The old cell has to be collected before hover is overwritten below, or its highlight would
      // stay on screen.
      if (auto d = cell_damage(*hover)) damage.push_back(*d);
    }
    if (now) {
      if (auto d = cell_damage(*now)) damage.push_back(*d);
    }
  }
  if (close != close_hovered && closable) {
    damage.push_back({rect_.x + rect_.w - 21.0f, rect_.y + 1.0f, 20.0f, 20.0f});
  }
  hover = now;
  close_hovered = close;
  // The state above is stored even when nothing visible changed, for example when the close state
  // changes on a table that isn't closable.
  if (damage.empty()) return Reply::Nothing{};
  return Reply::Damage{std::move(damage)};
}

Changed Table::update(const editor::EditorState& state, float) {
  const auto changed = refresh(state.model);
  if (changed.empty()) return Changed::Unchanged{};
  std::vector<Rect> areas;
  for (const std::size_t i : changed) {
    // Changed rows that are scrolled out of view add no area; their new values are already in the
    // cache for when they come into view.
    if (auto strip = row_strip(i)) areas.push_back(*strip);
  }
  return Changed::Areas{std::move(areas)};
}

}  // namespace quillframe::table
