/*
 * Drives the plug-in's editor state and view without a window, on a simulated clock, and saves the
 * frames they render as PNG files. A scenario builds an Editor, sends it pointer or key events,
 * runs ticks that feed the meters and render into the Editor's pixmap, then saves that pixmap.
 * Events alone draw nothing, so a picture shows what was handled before the last run. Clicks aim
 * at named faceplate controls or, inside the browser, at fixed coordinates that must follow its
 * layout.
 */
#include "product_preview.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "../tests/feeding_link.h"
#include "qel7t-engine/params.h"
#include "qel7t/controls/bindings.h"
#include "qel7t/faceplate.h"
#include "qel7t/state.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/raster.h"
#include "quillframe/browser.h"
#include "quillframe/editor_view.h"
#include "quillframe/memory_store.h"
#include "qel7t/factory_presets.h"
#include "save_png.h"

namespace qel7t::preview {

namespace {

using qel7t::art::save_png;

namespace fp = qel7t::faceplate;
using quillframe::editor::EditorState;
using quillframe::editor::EditorView;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Point;
using quillframe_core::input::PointerButton;
using quillframe_core::input::RawKind;

constexpr double TICK_MS = 16.0;
constexpr std::uint32_t LAYER2_ON = setup_row(LayerSetup::Layer2);
constexpr float SYNC = 1.0f;

// Looks the control up by name, so a renamed control is noticed only when the tool runs: it then
// prints the name and exits with status 1. The explicit length in the format is needed because a
// string_view need not end in a null.
Point centre(std::string_view name) {
  for (const auto& c : fp::CONTROLS) {
    if (c.name == name) return {c.rect.x + c.rect.w / 2.0f, c.rect.y + c.rect.h / 2.0f};
  }
  std::fprintf(stderr, "no control %.*s\n", static_cast<int>(name.size()), name.data());
  std::exit(1);
}

// The plug-in's editor state in a view, driven as the window drives it.
struct Editor {
  // Not owned: the link belongs to the state, and this pointer is kept so that run() can feed it.
  // It stays good when an Editor is moved, as the link itself lives on the heap.
  qel7t_test::FeedingLink* link = nullptr;
  std::unique_ptr<EditorState> state;
  std::unique_ptr<EditorView> view;
  // One pixel until the constructor knows the frame size.
  Pixmap pixmap = Pixmap::create(1, 1).value();
  double time = 1000.0;

  explicit Editor(float scale) {
    auto owned = std::make_unique<qel7t_test::FeedingLink>();
    link = owned.get();
    state = qel7t::state(std::move(owned));
    view = std::make_unique<EditorView>(
        *state, std::make_unique<quillframe_core::raster::EmbeddedRaster>(
                    fp::FACEPLATE, quillframe_core::raster::PAGE_FILL));
    // The scale comes before the frame size is read, since the pixmap must match the scaled frame.
    view->set_scale(scale);
    const auto size = view->compositor().frame_size();
    pixmap = Pixmap::create(size.width, size.height).value();
  }

  // Blocks and ticks for `ms`, the meters rising and the scope running.
  void run(double ms) {
    // Runs whole ticks, rounding up: 400 ms is 25 ticks, while 200 ms is 13 ticks and moves the
    // clock by 208 ms.
    for (double t = 0; t < ms; t += TICK_MS) {
      link->feed();
      time += TICK_MS;
      view->tick(*state, time);
      view->render(*state, pixmap.view());
    }
  }
  // Moves the clock 5 ms first, so a press and its release carry different times. Nothing is
  // rendered here; the caller must run() before saving.
  void event(const RawKind& e) {
    time += 5.0;
    view->handle(*state, e, time);
  }
  void click(Point p) {
    event(RawKind::PointerDown{{}, p, PointerButton::primary()});
    event(RawKind::PointerUp{{}, p, PointerButton::primary()});
    run(TICK_MS * 2);
  }
  // `page` indexes the tab names unchecked, so it must be 0, 1 or 2.
  void show(std::uint16_t page) {
    static constexpr std::string_view TABS[3] = {"main_0", "main_1", "main_2"};
    click(centre(TABS[page]));
  }
  void dim() {
    // Both layers change in one edit together with the Layer 2 switch; the next render shows the
    // result.
    state->edit([](quillframe_model::model::Edit& e) {
      e.set(LAYER2_ON, 0.0f);
      for (const std::uint32_t layer : {0, 1}) e.set(qel7t::controls::row_of(layer, qel7t_engine::params::id::CROSS_MOD_TYPE), SYNC);
    });
  }
  void right_click(Point p) {
    event(RawKind::PointerDown{{}, p, PointerButton::secondary()});
    event(RawKind::PointerUp{{}, p, PointerButton::secondary()});
    run(TICK_MS * 2);
  }
  void move(Point p) {
    event(RawKind::PointerMove{{}, p});
    run(TICK_MS * 2);
  }
  // The pointer resting on a control until its tooltip shows.
  void rest_on(std::string_view name) {
    event(RawKind::PointerMove{{}, centre(name)});
    // 700 ms makes 44 ticks, far longer than the two that move() gives.
    run(700.0);
  }
};

// Any zoom but 1 gives "_zoom2", so a picture at another scale must spell out its own name.
std::string suffix(float zoom) { return zoom == 1.0f ? "_zoom1" : "_zoom2"; }

}  // namespace

void draw_product(const std::filesystem::path& dir) {
  for (const float zoom : {1.0f, 2.0f}) {
    const std::string z = suffix(zoom);
    for (std::uint16_t page = 0; page < 3; ++page) {
      for (const bool dimmed : {false, true}) {
        // A new Editor for each picture keeps the page and the dimming of one from leaking into
        // the next.
        Editor editor(zoom);
        if (dimmed) editor.dim();
        editor.show(page);
        editor.run(400.0);
        const std::string name = "product_page" + std::to_string(page) + (dimmed ? "_dimmed" : "");
        save_png(editor.pixmap, dir / (name + z + ".png"));
      }
    }
    {
      Editor editor(zoom);
      editor.run(200.0);
      editor.rest_on("cutoff_l1");
      save_png(editor.pixmap, dir / ("product_tip_cutoff" + z + ".png"));
      // Same Editor as the tip before, so the pointer travels from one control to the other.
      editor.rest_on("layer_pan_l1");
      save_png(editor.pixmap, dir / ("product_tip_pan" + z + ".png"));
    }
    {
      Editor editor(zoom);
      editor.run(200.0);
      editor.click(centre("copy_layer"));
      editor.run(100.0);
      save_png(editor.pixmap, dir / ("product_copy" + z + ".png"));
    }
    {
      Editor editor(zoom);
      editor.run(200.0);
      editor.click(centre("matrix_l1"));
      editor.run(100.0);
      save_png(editor.pixmap, dir / ("product_matrix" + z + ".png"));
    }
  }
  // Scale 4 stands for zoom 2 times a backing scale of 2.
  Editor editor(4.0f);
  editor.run(400.0);
  save_png(editor.pixmap, dir / "product_page0_zoom2_backing2.png");
}

namespace {

// User presets in folders, the preset field clicked open, "Pads" shown and "Slow Tide"
// loaded.
Editor browsing(float zoom) {
  Editor editor(zoom);
  auto store = std::make_unique<quillframe::presets::MemoryStore>();
  // Every user preset below gets this same text, as only folders and names matter to the pictures.
  const std::string_view text = qel7t::FACTORY_PRESETS[10].text;
  for (const auto& [folder, name] :
       {std::pair<std::optional<std::string>, std::string>{std::nullopt, "First Light"},
        {"Bass", "Deep Root"}, {"Bass", "Rubber Band"}, {"Keys", "Tine Bell"},
        {"Pads", "Glass Pad"}, {"Pads", "Slow Tide"}, {"Pads", "Warm Haze"}}) {
    (void)store->write({folder, name}, text);
  }
  // The store must be in place before the click on the preset field opens the browser.
  editor.state->set_presets(std::move(store), qel7t::FACTORY_PRESETS);
  editor.run(100.0);
  editor.click(centre("program"));
  // Rows of the browser at (270, 133): places from y 163, presets from x 448.
  editor.click({320.0f, 172.0f + 18.0f * 11.0f});  // "Pads"
  // The list of presets depends on the folder chosen by the click above, so the order matters.
  // Rows are 18 high and 172 is the middle of row 0, which puts "Slow Tide", row 1, at y 190.
  editor.click({520.0f, 172.0f + 18.0f * 1.0f});   // "Slow Tide"
  return editor;
}

// Returns null when no open panel is the preset browser. The pointer outlives the read guard, so
// use it before any event that could close the panel.
const quillframe::browser::PresetBrowser* browser_of(const Editor& editor) {
  for (const auto& panel : editor.view->panels()) {
    const auto guard = panel.read();
    if (const auto* b = dynamic_cast<const quillframe::browser::PresetBrowser*>(&*guard)) return b;
  }
  return nullptr;
}

}  // namespace

void draw_browser(const std::filesystem::path& dir) {
  // Row 2 of the "Pads" presets, "Warm Haze", at y 208.
  const Point warm{520.0f, 172.0f + 18.0f * 2.0f};
  for (const float zoom : {1.0f, 2.0f}) {
    const std::string z = suffix(zoom);
    {
      Editor editor = browsing(zoom);
      editor.move(warm);
      save_png(editor.pixmap, dir / ("browser_hover" + z + ".png"));
      for (const char32_t c : std::u32string_view(U"pad")) {
        editor.event(RawKind::Key{quillframe_core::input::Key::Character(c), {}, true});
      }
      editor.run(TICK_MS * 2);
      save_png(editor.pixmap, dir / ("browser_search" + z + ".png"));
    }
    {
      Editor editor = browsing(zoom);
      editor.move(warm);
      // No release follows before the picture is saved, so the drag is still in progress in it.
      editor.event(RawKind::PointerDown{{}, warm, PointerButton::primary()});
      editor.move({warm.x - 40.0f, warm.y + 10.0f});
      editor.move({330.0f, 172.0f + 18.0f * 9.0f + 2.0f});  // over "Bass"
      save_png(editor.pixmap, dir / ("browser_drag" + z + ".png"));
    }
    {
      Editor editor = browsing(zoom);
      editor.move(warm);
      editor.right_click(warm);
      editor.move({warm.x + 30.0f, warm.y + 30.0f});
      save_png(editor.pixmap, dir / ("browser_menu" + z + ".png"));
    }
    {
      Editor editor = browsing(zoom);
      const auto* browser = browser_of(editor);
      if (browser == nullptr) {
        std::fputs("the browser did not open\n", stderr);
        std::exit(1);
      }
      // The last footer button is the one that opens the save dialog; its place is asked of the
      // browser, not fixed here.
      const auto button = browser->footer_button(browser->footer_labels().size() - 1);
      editor.click({button.x + button.w / 2.0f, button.y + button.h / 2.0f});
      save_png(editor.pixmap, dir / ("browser_save_as" + z + ".png"));
    }
  }
}

}  // namespace qel7t::preview
