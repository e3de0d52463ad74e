// A stand-in plug-in for the render tool's tests, under the instrument's id so that the
// tool takes it with --module: it plays 0.25 on both channels and turns to not-a-number
// on the left from frame NAN_FRAME on. Nothing else: no parameters, no state.
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// At 48000 Hz this is 1000 / 48000 = 0.0208333 s, the time the render test expects in the error
// line, so the two change together.
constexpr std::uint64_t NAN_FRAME = 1000;

// The host holds a pointer to the plugin member, and plugin_data leads back from it to the whole
// Instance.
struct Instance {
  clap_plugin plugin{};
  // Counts on across blocks. With blocks of 512 frames, the second starts at 512 and turns
  // non-finite at its index 488.
  std::uint64_t frame = 0;
};

const char* FEATURES[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, nullptr};

const clap_plugin_descriptor DESCRIPTOR = {CLAP_VERSION_INIT, "labs.tarsen.qel7t", "not a number", "", "", "",
                                           "", "0", "", FEATURES};

clap_process_status process(const clap_plugin* p, const clap_process* block) {
  auto* self = static_cast<Instance*>(p->plugin_data);
  // Checked before the first output is touched, as there may be none.
  if (block->audio_outputs_count == 0) return CLAP_PROCESS_ERROR;
  const clap_audio_buffer& out = block->audio_outputs[0];
  for (std::uint32_t i = 0; i < block->frames_count; ++i, ++self->frame) {
    for (std::uint32_t c = 0; c < out.channel_count; ++c) {
      out.data32[c][i] = c == 0 && self->frame >= NAN_FRAME ? std::numeric_limits<float>::quiet_NaN() : 0.25f;
    }
  }
  return CLAP_PROCESS_CONTINUE;
}

// An unknown id gives null. On success the caller owns the instance and ends it through destroy.
const clap_plugin* create(const clap_plugin_factory*, const clap_host* host, const char* id) {
  if (!host || !id || std::strcmp(id, DESCRIPTOR.id) != 0) return nullptr;
  auto* self = new Instance;
  clap_plugin& p = self->plugin;
  p.desc = &DESCRIPTOR;
  p.plugin_data = self;
  p.init = [](const clap_plugin*) { return true; };
  // Frees the Instance that holds q itself, so q must not be used afterwards.
  p.destroy = [](const clap_plugin* q) { delete static_cast<Instance*>(q->plugin_data); };
  p.activate = [](const clap_plugin*, double, std::uint32_t, std::uint32_t) { return true; };
  p.deactivate = [](const clap_plugin*) {};
  p.start_processing = [](const clap_plugin*) { return true; };
  p.stop_processing = [](const clap_plugin*) {};
  p.reset = [](const clap_plugin*) {};
  p.process = &process;
  p.get_extension = [](const clap_plugin*, const char*) -> const void* { return nullptr; };
  p.on_main_thread = [](const clap_plugin*) {};
  return &p;
}

// One descriptor is offered, at index 0; a higher index gives null.
const clap_plugin_factory FACTORY = {
    [](const clap_plugin_factory*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory*, std::uint32_t index) { return index == 0 ? &DESCRIPTOR : nullptr; },
    &create};

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void* {
      return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &FACTORY : nullptr;
    }};
