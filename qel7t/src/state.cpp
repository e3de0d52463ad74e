#include "qel7t/state.h"

#include <vector>

#include "qel7t/params.h"

namespace qel7t {

namespace {
constexpr quillframe_model::preset::AppVersion APP = {"qel-7t", "0.1.4"};
}  // namespace

std::unique_ptr<quillframe::editor::EditorState> state(
    std::unique_ptr<quillframe_bridge::link::EngineLink> link) {
  // The faceplate's page groups come with its layout; until then there are none.
  auto editor = std::make_unique<quillframe::editor::EditorState>(
      PARAMS, std::move(link), std::vector<quillframe::editor::PageGroup>{});
  editor->current.app = APP;
  return editor;
}

}  // namespace qel7t
