// Draws the faceplate as the editor will show it: each page through the compositor with
// made-up control states, lit meters and a sine in each scope; then a sheet of all skin
// frames. For people to judge the artwork and the widgets.
//
// usage: qel7t-faceplate-preview FOLDER  (writes page{0,1,2}_zoom{1,2}.png, frames_zoom{1,2}.png,
//        matrix_zoom{1,2}.png, matrix_open_zoom{1,2}.png, editor_zoom{1,2}.png and
//        panels_zoom{1,2}.png, and the product editor's product_*.png and browser_*.png)

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/recording_link.h"
#include "editor_preview.h"
#include "product_preview.h"
#include "qel7t/faceplate.h"
#include "qel7t/matrix.h"
#include "qel7t/params.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe-core/compositor.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/raster.h"
#include "quillframe-core/telemetry.h"
#include "quillframe-core/widget_for.h"
#include "quillframe-text/fonts.h"
#include "quillframe-text/text.h"
#include "save_png.h"

namespace {

using qel7t::art::save_png;

using namespace quillframe_core;
using draw::Pixmap;
using geom::Transform;
using layout::Kind;
namespace fp = qel7t::faceplate;

// Made-up states that show every look: values spread over the range, one radio lit per
// group, the tab of the shown page selected, a hovered, a pressed and some dimmed controls.
std::vector<widget::ControlState> states_for(std::uint16_t shown_page) {
  // Indexed by control id rather than by position in the loop, so ids must stay below
  // CONTROL_COUNT.
  std::vector<widget::ControlState> out(fp::CONTROL_COUNT);
  for (const layout::Control& c : fp::CONTROLS) {
    widget::ControlState& s = out[c.id.value];
    // Steps of the golden ratio's fraction scatter neighbouring ids over 0 to 1 without a visible
    // pattern: id 1 gives 0.618, id 2 about 0.236 and id 3 about 0.854.
    const float spread = std::fmod(static_cast<float>(c.id.value) * 0.618034f, 1.0f);
    s.value = spread;
    s.origin = c.id.value % 5 == 0 ? 0.5f : 0.0f;
    switch (c.kind.tag) {
      case Kind::Toggle:
      // Two-state controls have no in-between look, so the spread is snapped to 0 or 1.
      case Kind::Button: s.value = spread < 0.5f ? 0.0f : 1.0f; break;
      case Kind::Radio: {
        const auto group = fp::LAYOUT.radio_group(c.group);
        // Picks the lit radio from the length of the group's name, so each member of a group
        // arrives at the same answer. A name of 7 characters with 3 radios gives 7 % 3 = 1, the
        // second one. The size check also keeps an empty group away from a modulo by zero.
        const std::size_t lit = group.size() > 1 ? c.group.size() % group.size() : 0;
        // Compares addresses, which works because the loop takes the controls by reference instead
        // of copying them.
        s.value = !group.empty() && group[lit] == &c ? 1.0f : 0.0f;
        break;
      }
      case Kind::Tab:
        s.selected = c.kind.payload == shown_page;
        s.value = s.selected ? 1.0f : 0.0f;
        break;
      default: break;
    }
    // Dims ids 7, 30, 53 and so on. Tabs are left out so the selected page stays readable.
    s.dimmed = c.id.value % 23 == 7 && c.kind.tag != Kind::Tab;
  }
  // One hovered and one pressed control on every page.
  for (const std::uint16_t id : {12, 14, 101, 103, 191, 195}) {
    // Meters and scopes are passed over, as they show signal levels and have no pointer look. The
    // even ids of the list become hovered and the odd ones pressed.
    if (fp::CONTROLS[id].kind.tag == Kind::Meter || fp::CONTROLS[id].kind.tag == Kind::Scope) continue;
    (id % 2 == 0 ? out[id].hovered : out[id].pressed) = true;
    // Clears a dimmed flag that could hide the look just set: 191 % 23 is 7, so the rule above can
    // pick that id as well.
    out[id].dimmed = false;
  }
  return out;
}

// The product's widgets, with meters lit and a sine in each scope.
std::vector<std::unique_ptr<widget::Widget>> widgets(raster::SkinCache& skins) {
  // Filled in the order of the controls, one widget for each, to match the layout the compositor
  // gets alongside it.
  std::vector<std::unique_ptr<widget::Widget>> out;
  for (const layout::Control& c : fp::CONTROLS) {
    if (c.kind.tag == Kind::Meter) {
      auto meter = std::make_unique<telemetry::Meter>();
      // Gives -30 to -6 dB in steps of 4, depending on the id, so neighbouring meters differ. The
      // second pair of values lies higher and reaches 2 dB at most, which shows the top of the
      // scale too.
      const float level = -30.0f + 4.0f * static_cast<float>(c.id.value % 7);
      *meter->levels() = {2, {level, level - 5.0f}, {level + 8.0f, level + 2.0f}};
      out.push_back(std::move(meter));
    } else if (c.kind.tag == Kind::Scope) {
      auto scope = std::make_unique<telemetry::Scope>();
      auto& samples = *scope->samples.change();
      // About four cycles of a sine, peaking at 0.75.
      for (int i = 0; i < 1024; ++i) samples.push_back(0.75f * std::sin(static_cast<float>(i) * 0.0245f));
      out.push_back(std::move(scope));
    } else {
      out.push_back(widget::widget_for(c, skins));
    }
  }
  return out;
}

// Renders one whole page with its states. The scale is set before frame_size is read, since the
// bitmap has to match the zoomed size. The same index goes to show_page and states_for, so the lit
// tab agrees with the page on show.
Pixmap page(std::uint16_t index, float zoom, raster::SkinCache& skins) {
  auto compositor = compositor::Compositor::with_widgets(fp::LAYOUT, widgets(skins));
  compositor.set_scale(zoom);
  compositor.show_page(0, index);
  const auto [w, h] = compositor.frame_size();
  Pixmap out = std::move(Pixmap::create(w, h).value());
  raster::EmbeddedRaster face(fp::FACEPLATE, raster::PAGE_FILL);
  compositor.render(out.view(), face, states_for(index));
  return out;
}

// Lays out one row per skin, with its name at the left and its frames side by side. It goes over
// the skins twice: first to find the height of the bitmap, then to draw.
Pixmap sheet(float zoom, raster::SkinCache& skins, quillframe_text::Text& text,
             const quillframe_text::Face& face) {
  constexpr float W = 1060, ROW = 160, LABEL = 120, GAP = 8;
  float height = 10;
  for (const layout::Skin* s : fp::skins::ALL) {
    float h = 0;
    for (const auto& f : s->frames) h = std::fmax(h, f.height);
    // Must stay the same as the step of y in the drawing loop, or the bitmap and the rows drift
    // apart. A skin 40 units high takes 40 + 8 + 4 = 52; one of 200 is capped at 160 and takes
    // 172.
    height += std::fmin(h, ROW) + GAP + 4;
  }
  Pixmap out = std::move(Pixmap::create(static_cast<std::uint32_t>(W * zoom),
                                        static_cast<std::uint32_t>(height * zoom)).value());
  const Transform base = Transform::scale(zoom, zoom);
  if (const auto all = draw::Path::rect({0, 0, W, height})) {
    draw::Paint grey;
    grey.color = draw::Color::rgba8(32, 32, 36);
    draw::fill_path(out.view(), *all, grey, base);
  }
  float y = 10;
  for (const layout::Skin* s : fp::skins::ALL) {
    text.draw(out.view(), s->name, {&face, draw::Color::rgba8(222, 222, 228), 9}, base, 10, y + 10);
    // Prepared with the same transform that the draws below use, so the frames are made ready for
    // this zoom.
    auto lease = skins.get(*s)->prepare(base);
    // Frames start at 120, clear of the name column.
    float x = LABEL, h = 0;
    for (std::size_t f = 0; f < s->frames.size(); ++f) {
      lease.draw(out.view(), f, {x, y}, base);
      x += s->frames[f].width + GAP;
      h = std::fmax(h, s->frames[f].height);
    }
    y += std::fmin(h, ROW) + GAP + 4;
  }
  return out;
}

// The layer 1 matrix panel at the defaults over the first page; with `open`, the Curve
// list of slot 1 open and the depth slider of slot 2 hovered.
Pixmap matrix(float zoom, raster::SkinCache& skins, bool open) {
  using quillframe::panel::Reply;
  namespace binding = quillframe_model::binding;
  // The page is the backdrop; the panel is painted over it below.
  Pixmap out = page(0, zoom, skins);
  std::vector<std::unique_ptr<binding::Binding>> bindings;
  for (const layout::Control& c : fp::CONTROLS) {
    // Bindings follow the order of the controls. Meters and scopes get an unbound one, and the
    // others ignore events and report a default state.
    if (c.kind.tag == Kind::Meter || c.kind.tag == Kind::Scope) {
      bindings.push_back(std::make_unique<binding::Unbound>());
    } else {
      bindings.push_back(std::make_unique<binding::FnBinding>(
          std::vector<std::uint32_t>{}, [](const gesture::ControlEvent&, binding::Edit&) {},
          [](const binding::Model&) { return widget::ControlState{}; }));
    }
  }
  // Declared before the state so that it is destroyed after it, and so outlives the link that was
  // made with it.
  std::vector<quillframe_bridge::event::EngineEvent> sent;
  quillframe::editor::EditorState state(fp::LAYOUT, qel7t::PARAMS, std::move(bindings),
                                        std::make_unique<qel7t_test::RecordingLink>(sent));
  auto table = qel7t::matrix::panel(state, 0);
  std::unique_ptr<quillframe::panel::Panel> list;
  if (open) {
    // A point inside the Curve cell of the first row, in unscaled layout units. Zoom plays no part
    // in input, only in drawing.
    const geom::Point curve{table->column_left(5) + 40, table->row_top(0) + 10};
    // Opens the list through the panel's own input path, with a simulated press. The reply hands
    // over ownership of the new panel; with another kind of reply the list stays null and just the
    // table is drawn.
    Reply r = table->input(input::RawKind::PointerDown{{}, curve, {}}, state);
    if (auto* push = std::get_if<Reply::Push>(&r.value)) list = std::move(push->panel);
    // Row 1 and column 4, counted from zero: the second slot's depth.
    table->hover = std::pair<std::size_t, std::size_t>{1, 4};
  }
  const Transform t = Transform::scale(zoom, zoom);
  table->draw(out.view(), t);
  // Comes after the table so that the open list covers it.
  if (list) list->draw(out.view(), t);
  return out;
}

}  // namespace

// Writes the images for zoom 1 and zoom 2, then the product and browser pictures. A wrong number
// of arguments prints the usage and returns 2 before anything is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qel7t-faceplate-preview FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Creates missing parent folders as well, and accepts a folder that already exists.
  std::filesystem::create_directories(dir);
  {
    // The enclosing block destroys the face, the text and the skin cache before
    // release_static_data runs at the end. The skin cache is shared by both zooms.
    quillframe_text::Face face(quillframe_text::JOST_MEDIUM, 1);
    quillframe_text::Text text;
    raster::SkinCache skins;
    for (float zoom : {1.0f, 2.0f}) {
      const std::string z = zoom == 1.0f ? "1" : "2";
      for (std::uint16_t p = 0; p < 3; ++p) {
        save_png(page(p, zoom, skins), dir / ("page" + std::to_string(p) + "_zoom" + z + ".png"));
      }
      save_png(sheet(zoom, skins, text, face), dir / ("frames_zoom" + z + ".png"));
      save_png(matrix(zoom, skins, false), dir / ("matrix_zoom" + z + ".png"));
      save_png(matrix(zoom, skins, true), dir / ("matrix_open_zoom" + z + ".png"));
      // Each sheet starts from a newly rendered page, so the drawings of one don't show through on
      // the other.
      Pixmap editor = page(0, zoom, skins);
      qel7t::preview::draw_editor_sheet(editor.view(), zoom);
      save_png(editor, dir / ("editor_zoom" + z + ".png"));
      Pixmap panels = page(0, zoom, skins);
      qel7t::preview::draw_panels_sheet(panels.view(), zoom);
      save_png(panels, dir / ("panels_zoom" + z + ".png"));
    }
    // Called once, outside the zoom loop, as these take just the folder.
    qel7t::preview::draw_product(dir);
    qel7t::preview::draw_browser(dir);
  }
  // Kept last, once the drawing objects of the block above are gone.
  draw::release_static_data();
  return 0;
}
