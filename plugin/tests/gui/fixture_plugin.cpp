// The product module with fixture bindings on its faceplate, for the window tests of the
// editor through the gui calls: the fixture's knob turns row KNOB_ROW, its button opens
// the save dialog, whose Save writes the current sound into the user store under the
// typed name; tabs show their pages. The rest is the product's.
#include <clap/entry.h>

#include "fixture.h"
#include "qel7t_plugin.h"
#include "quillframe-clap/entry.h"
#include "quillframe-core/layout.h"
#include "quillframe-model/param_bindings.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe/editor_view.h"
#include "quillframe/save_as.h"

namespace {

namespace fp = qel7t::faceplate;
using quillframe::editor::EditorState;
using quillframe_core::layout::Kind;
namespace binding = quillframe_model::binding;

constexpr std::uint32_t KNOB_ROW = 40;

// Builds the panel that state() attaches to the save button. The EditorState parameter is unnamed
// because the save callback gets the state as its own argument when it runs.
std::unique_ptr<quillframe::panel::Panel> save_dialog(EditorState&) {
  const auto rect = quillframe::editor::EditorView::save_as_rect(fp::WIDTH, fp::HEIGHT);
  return std::make_unique<quillframe::dialog::SaveAs>(
      rect, "Init", std::nullopt, std::vector<std::string>{}, fp::WIDTH, fp::HEIGHT,
      [](std::string name, std::optional<std::string> folder,
         EditorState& state) -> quillframe_core::Result<quillframe::panel::Reply> {
        if (!state.current.store) return quillframe_core::fail("no user store");
        // The values are read when the callback runs, not when the dialog is built, so a change
        // made in between goes into the preset.
        const auto preset =
            quillframe_model::preset::Preset::capture(name, state.params(), state.model.values());
        // The name is copied because the captured preset used it too, while the folder is moved at
        // its last use.
        auto written = state.current.store->write({std::move(folder), name},
                                                  preset.to_text(state.params()));
        // A failed write returns its error here, before the Close reply.
        if (!written) return quillframe_core::fail(written.error());
        return quillframe::panel::Reply(quillframe::panel::Reply::Close{});
      });
}

struct FixturePlugin : qel7t_plugin::Qel7tPlugin {
  // Every pass of the loop pushes exactly one binding, so bindings[i] belongs to CONTROLS[i]; a
  // new branch must push one as well.
  static std::unique_ptr<EditorState> state(std::unique_ptr<quillframe_bridge::link::EngineLink> link) {
    std::vector<std::unique_ptr<binding::Binding>> bindings;
    std::optional<quillframe_core::layout::ControlId> button;
    for (const auto& c : fp::CONTROLS) {
      // Matched by id, so only the knob that the tests drag turns a parameter; other knobs fall
      // through to the last branch.
      if (c.id == gui_fixture::knob().id) {
        bindings.push_back(std::make_unique<binding::ParamKnob>(KNOB_ROW, 200.0f, 0.1f, 0.01f));
      } else if (c.id == gui_fixture::save_button().id) {
        // Kept for later, since the panel can be attached only once the EditorState exists, and
        // that takes the finished bindings.
        button = c.id;
        bindings.push_back(std::make_unique<binding::PanelButton>(
            std::vector<std::uint32_t>{}, [](const quillframe_model::model::Model&) { return false; }));
      } else if (c.kind.tag == Kind::Tab) {
        bindings.push_back(std::make_unique<binding::TabButton>());
      } else if (c.kind.tag == Kind::Meter || c.kind.tag == Kind::Scope) {
        bindings.push_back(std::make_unique<binding::Unbound>());
      } else {
        // An inert binding: its action does nothing and its state is a default ControlState.
        bindings.push_back(std::make_unique<binding::FnBinding>(
            std::vector<std::uint32_t>{}, [](const auto&, auto&) {},
            [](const auto&) { return quillframe_core::widget::ControlState{}; }));
      }
    }
    auto editor = std::make_unique<EditorState>(fp::LAYOUT, qel7t::PARAMS, std::move(bindings),
                                                std::move(link));
    if (button) editor->set_panel(*button, save_dialog);
    editor->current.app = {"qel-7t", "0.1.4"};
    return editor;
  }
};

static_assert(quillframe_clap::QuillframePlugin<FixturePlugin>);

}  // namespace

// constinit makes the compiler reject a record() that needs run-time initialisation. The C linkage
// gives the unmangled, exported name that hosts look up.
extern "C" CLAP_EXPORT constinit const clap_plugin_entry clap_entry =
    quillframe_clap::Entry<FixturePlugin>::record();
