#include "qel7t/state.h"

#include <vector>

#include "qel7t/faceplate.h"
#include "qel7t/matrix.h"
#include "qel7t/params.h"
#include "qel7t/random.h"

namespace qel7t {

namespace {
constexpr quillframe_model::preset::AppVersion APP = {"qel-7t", "0.1.4"};
}  // namespace

std::unique_ptr<quillframe::editor::EditorState> state(
    std::unique_ptr<quillframe_bridge::link::EngineLink> link) {
  // The faceplate's controls and bindings come later; until then the layout has only its
  // size, which the editor window takes.
  static constexpr quillframe_core::layout::Layout NO_CONTROLS{{}, {}, faceplate::WIDTH,
                                                               faceplate::HEIGHT};
  auto editor = std::make_unique<quillframe::editor::EditorState>(
      NO_CONTROLS, PARAMS, std::vector<std::unique_ptr<quillframe_model::binding::Binding>>{},
      std::move(link));
  // Random sounds on layer 1 until the layer tabs say which layer is being edited.
  editor->set_randomiser([](quillframe::random::Rng& rng, std::span<const float> current,
                            std::span<const float> defaults) {
    return random::random_sound(0, rng, current, defaults);
  });
  // The randomiser draws its category first from the same generator, so the prediction
  // is the category the sound will have.
  editor->current.seed_category = [](const quillframe::random::Seed& seed) {
    return static_cast<std::uint64_t>(random::category_of_seed(seed));
  };
  editor->current.app = APP;
  matrix::install(*editor);
  return editor;
}

}  // namespace qel7t
