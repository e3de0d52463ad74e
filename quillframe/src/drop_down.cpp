/*
 * Draws a field with the current choice of a parameter and builds the list that opens from it. The
 * two read the choice differently: the field scales a control position between 0 and 1 to an
 * index, while the list takes the parameter's own value as the row number. Picking a row writes
 * that number back as one edit and closes the list.
 */
#include "quillframe/drop_down.h"

#include <cmath>
#include <stdexcept>

#include "quillframe-core/num.h"
#include "quillframe-core/widgets.h"
#include "quillframe/editor_state.h"
#include "quillframe/theme.h"

namespace quillframe::dropdown {

using quillframe::theme::Role;
using quillframe_core::geom::Rect;
using quillframe_model::param::ParamKind;
using quillframe_model::param::ParamSpec;

std::vector<std::string> choices(const ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::continuous:
      return {};
    case ParamKind::stepped:
      return spec.labels;
    case ParamKind::toggle:
      if (spec.labels.empty()) return {"Off", "On"};
      return spec.labels;
  }
  return {};
}

std::size_t DropDownField::choice_index(const quillframe_core::widget::ControlState& state) {
  // Five positions make four steps, so 0.5 gives index 2. Zero positions is handled apart because
  // the unsigned subtraction would wrap.
  const float steps = state.positions == 0 ? 0.0f : static_cast<float>(state.positions - 1);
  const float v = std::fmin(std::fmax(state.value, 0.0f), 1.0f);  // NaN gives 0
  return quillframe_core::round_to<std::size_t>(v * steps);
}

void DropDownField::draw(quillframe_core::draw::PixmapView target, const Rect& rect,
                         const quillframe_core::geom::Transform& transform,
                         const quillframe_core::widget::ControlState& state) {
  const theme::Theme& colors = theme::CURRENT;
  const theme::Rgba8 box = colors[Role::Background];
  const theme::Rgba8 hover = colors[Role::Hover];
  // Blends the hover colour over the box colour by its alpha, and 127 rounds to the nearest step:
  // 200 over 40 at alpha 128 gives 120. The result keeps the box's own alpha.
  const auto over = [&](std::uint8_t top, std::uint8_t under) {
    return static_cast<std::uint8_t>((top * hover.a + under * (255 - hover.a) + 127) / 255);
  };
  const theme::Rgba8 lit{over(hover.r, box.r), over(hover.g, box.g), over(hover.b, box.b), box.a};
  quillframe_core::widget::Field field;
  field.colors = {box.color(), lit.color(), colors[Role::Outline].color(),
                  colors[Role::Text].color()};
  field.draw(target, rect, transform, state);

  const std::size_t i = choice_index(state);
  // With no label for the index the field is left drawn without text.
  if (i >= labels_.size()) return;
  const auto [ascent, descent] = lettering_.metrics();
  const double half = (static_cast<double>(ascent) + static_cast<double>(descent)) / 2.0;
  const auto [x, y, w, h] = rect;
  lettering_.draw(target, labels_[i], colors[Role::Text].color(), transform, x + 6.0f,
                  static_cast<float>(y + h / 2.0f + half),
                  Rect{x, y, w - std::fmin(h, 16.0f), h});
}

std::unique_ptr<list::List> menu(const editor::EditorState& state,
                                 quillframe_core::layout::ControlId control, std::uint32_t row,
                                 float scale) {
  const auto& layout = state.layout();
  const auto params = state.params();
  if (control.value >= layout.controls.size()) {
    throw std::out_of_range("no control " + quillframe_core::layout::to_string(control));
  }
  if (row >= params.size()) throw std::out_of_range("no param row " + std::to_string(row));
  const Rect c = layout.controls[control.value].rect;
  const float area_w = layout.w;
  const float area_h = layout.h;

  std::vector<std::string> rows = choices(params[row]);
  // Counted before rows is moved into the list, as the selection at the end still needs it.
  const std::size_t n = rows.size();
  const auto lettering = tooltip::Lettering::shared();
  float widest = 0.0f;
  for (const auto& r : rows) widest = std::fmax(widest, lettering.width(r, scale));
  // At least as wide as the control, and at most the area less 2 on each side.
  const float width = std::fmin(std::fmax(26.0f + widest, c.w), area_w - 4.0f);

  // At most 12 rows are shown, and an empty list still gets the height of one.
  const float shown = n == 0 ? 1.0f : static_cast<float>(std::min<std::size_t>(n, 12));
  const float below = c.y + c.h + 2.0f;
  const float room = area_h - 2.0f - below;
  const float fits = std::fmin(shown, std::fmax(std::floor((room - 6.0f) / 18.0f), 1.0f));
  float height = 0.0f;
  float top = 0.0f;
  // Opens below if there is as much room as above, or if four rows (or all, when fewer) fit. With
  // 12 rows, a control at y 200 of height 20 and an area 320 high, the room is 96, five rows fit,
  // and the list spans 222 to 318.
  if (room >= c.y - 4.0f || fits >= std::fmin(shown, 4.0f)) {
    height = 18.0f * fits + 6.0f;
    top = below;
  } else {
    // The 10 is the 6 of padding, the gap of 2 to the control and the margin of 2 at the top.
    const float above = std::fmax(std::floor((c.y - 10.0f) / 18.0f), 1.0f);
    height = 18.0f * std::fmin(shown, above) + 6.0f;
    top = c.y - 2.0f - height;
  }
  const float left = std::fmax(std::fmin(c.x, area_w - 2.0f - width), 2.0f);  // NaN x: the limit

  auto list = std::make_unique<list::List>(
      Rect{left, top, width, height}, std::move(rows),
      [row](std::size_t r, editor::EditorState& s) {
        s.edit([&](quillframe_model::model::Edit& e) {
          e.begin(row);
          e.set(row, static_cast<float>(r));
          e.end(row);
        });
        return list::Reply(list::Reply::Close{});
      });
  const float value = state.model.get(row);
  // A negative or NaN value selects row 0; one past the last row selects nothing.
  const auto k = quillframe_core::round_to<std::size_t>(std::fmax(value, 0.0f));
  if (k < n) list->select_centred(k);
  return list;
}

}  // namespace quillframe::dropdown
