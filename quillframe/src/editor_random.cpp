/*
 * Draws a random seed from the stored generator state, passing the seed category as null when it
 * is empty.
 */
#include "quillframe/editor_state.h"

namespace quillframe::editor {

::quillframe::random::Seed EditorState::randomise_preset() {
  const presets::SeedCategory* hook = current.seed_category ? &current.seed_category : nullptr;
  return ::quillframe::random::draw_seed(current.random_state, current.last_random_category, hook);
}

}  // namespace quillframe::editor
