/*
 * Decides when a control is dimmed. Each condition pairs a test over the model's values with the
 * rows that test reads, and dim wraps a binding so that the test runs on the current model. A test
 * that reads another row must list it too.
 */
#include "qel7t/controls/dimming.h"

#include <utility>

#include "qel7t-engine/params.h"
#include "qel7t/controls/bindings.h"
#include "qel7t/controls/value_text.h"
#include "qel7t/params.h"
#include "quillframe-model/wrapper_bindings.h"

namespace qel7t::controls {

namespace {

namespace id = qel7t_engine::params::id;

constexpr std::uint32_t LAYER2 = setup_row(LayerSetup::Layer2);
constexpr std::uint32_t SPLIT = setup_row(LayerSetup::Split);

bool on(float v) { return v >= 0.5f; }

// Dims while the row holds the label's position (`equal`), or while it does not.
Condition at_label(std::uint32_t row, std::string_view label, bool equal) {
  // Looked up once, when the condition is built. The test compares floats exactly, so the row must
  // hold precisely this position. With p = 2 and a value of 2, `equal` true dims and false does
  // not.
  const float p = position(row, label);
  return {{row}, [row, p, equal](std::span<const float> v) { return (v[row] == p) == equal; }};
}

}  // namespace

Condition sync_slave(std::uint32_t layer) {
  return at_label(row_of(layer, id::CROSS_MOD_TYPE), "Sync", true);
}

Condition filter_notch(std::uint32_t layer) {
  return at_label(row_of(layer, id::FILTER_MODE), "Notch", true);
}

Condition free_run(std::uint32_t layer) {
  const std::uint32_t row = row_of(layer, id::LFO1_FREE_RUN);
  return {{row}, [row](std::span<const float> v) { return on(v[row]); }};
}

// Dims in every mode but Solo.
Condition legato_poly(std::uint32_t layer) {
  return at_label(row_of(layer, id::VOICE_MODE), "Solo", false);
}

// One free-running oscillator is not enough: values 1 and 0 leave the control undimmed.
Condition stack_phase(std::uint32_t layer) {
  const std::uint32_t osc1 = row_of(layer, id::OSC1_FREE_RUN);
  const std::uint32_t osc2 = row_of(layer, id::OSC2_FREE_RUN);
  return {{osc1, osc2},
          [osc1, osc2](std::span<const float> v) { return on(v[osc1]) && on(v[osc2]); }};
}

Condition unless_fm(std::uint32_t layer) {
  return at_label(row_of(layer, id::CROSS_MOD_TYPE), "FM", false);
}

Condition layer2_off() {
  return {{LAYER2}, [](std::span<const float> v) { return !on(v[LAYER2]); }};
}

// The split row can stay on while layer 2 is off, so both are tested: layer 2 at 0 and split at 1
// still dims.
Condition split_off() {
  return {{LAYER2, SPLIT},
          [](std::span<const float> v) { return !on(v[LAYER2]) || !on(v[SPLIT]); }};
}

// Takes over the binding and the test; the row list goes along with them.
std::unique_ptr<quillframe_model::binding::Binding> dim(
    std::unique_ptr<quillframe_model::binding::Binding> binding, Condition condition) {
  auto test = std::move(condition.test);
  return quillframe_model::binding::BindingExt::dimmed_when(
      std::move(binding), condition.rows,
      [test = std::move(test)](const quillframe_model::model::Model& model) {
        return test(model.values());
      });
}

}  // namespace qel7t::controls
