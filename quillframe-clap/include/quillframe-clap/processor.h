#pragma once
// The audio processor: exists between activate and deactivate and owns the engine and
// the engine end of the link. Built and taken apart on the main thread; every other
// call comes on the audio thread and allocates, locks and throws nothing, refused
// buffers included (their messages are fixed texts).

#include <clap/process.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "quillframe-bridge/engine.h"
#include "quillframe-clap/block.h"
#include "quillframe-clap/link.h"
#include "quillframe-clap/notes.h"
#include "quillframe-clap/params.h"
#include "quillframe-core/result.h"

namespace quillframe_clap::processor {

using quillframe_model::param::ParamSpec;

template <quillframe_bridge::engine::Engine E>
class Processor {
 public:
  // Takes the link. Main thread.
  Processor(std::unique_ptr<E> engine, link::Link link, const params::ParamIds& ids,
            std::span<const ParamSpec> table)
      : engine_(std::move(engine)), link_(std::move(link)), ids_(ids), table_(table) {}

  // Seeds every row from the link, resets the engine and tells it the shown views; the
  // engine is then ready for the audio thread. Main thread.
  void start() {
    const auto rows = static_cast<std::uint32_t>(link_->end().size());
    for (std::uint32_t row = 0; row < rows; ++row) engine_->set_param(row, link_->end().seed(row));
    engine_->reset();
    link_->replay_shown(*engine_);
  }

  // Hands the link back (deactivate). Main thread.
  link::Link release_link() {
    link::Link link = std::move(*link_);
    link_.reset();
    return link;
  }

  void reset() { engine_->reset(); }

  // The host's flush while active: editor edits to engine and host, then the host's
  // events (notes and values) to the engine, but for rows the editor just sent.
  void flush(const clap_input_events* in, const clap_output_events* out) {
    if (link_) link_->ui_to_host(table_, out, *engine_);
    const std::uint32_t count = in ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (const clap_event_header* e = in->get(in, i)) apply(*e);
    }
  }

  // The status, or why the host's buffers were refused (a fixed text).
  using Status = quillframe_core::Result<clap_process_status, const char*>;

  Status process(const clap_process& p) {
    const DenormalGuard denormals;
    // Buffers are checked before anything is drained, so a refused block loses no
    // editor message and no note.
    auto audio = check_audio(p);
    if (!audio) return audio.error();

    if (link_) link_->ui_to_host(table_, p.out_events, *engine_);
    engine_->transport(read_transport(p.transport));

    if (!audio->has_ports) {
      const std::uint32_t count = p.in_events ? p.in_events->size(p.in_events) : 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (const clap_event_header* e = p.in_events->get(p.in_events, i)) apply(*e);
      }
      return CLAP_PROCESS_CONTINUE;
    }

    std::array<std::span<float>, 2> channels{};
    const std::size_t count = prepare_channels(p, channels);
    const std::uint32_t frames = p.frames_count;
    for_each_piece(
        p.in_events, frames, [this](const clap_event_header& e) { apply(e); },
        [&](std::uint32_t start, std::uint32_t end) {
          std::array<std::span<float>, 2> piece{};
          for (std::size_t c = 0; c < count; ++c) piece[c] = channels[c].subspan(start, end - start);
          engine_->process(std::span<const std::span<float>>(piece.data(), count));
        });

    if (link_) {
      link_->end().tap().write_block(*engine_, std::span<const std::span<float>>(channels.data(), count));
    }
    return CLAP_PROCESS_CONTINUE;
  }

  E& engine() { return *engine_; }
  link::Link& link() { return *link_; }

 private:
  struct Audio {
    bool has_ports = false;
  };

  static quillframe_core::Result<Audio, const char*> check_audio(const clap_process& p) {
    if (p.audio_inputs_count == 0 && p.audio_outputs_count == 0) return Audio{false};
    const clap_audio_buffer* in = p.audio_inputs_count > 0 ? p.audio_inputs : nullptr;
    const clap_audio_buffer* out = p.audio_outputs_count > 0 ? p.audio_outputs : nullptr;
    if ((p.audio_inputs_count > 0 && !in) || (p.audio_outputs_count > 0 && !out)) {
      return "audio port list is missing";
    }
    for (const clap_audio_buffer* b : {in, out}) {
      if (!b || b->channel_count == 0) continue;
      if (!b->data32 && b->data64) return "expected f32 audio";
      if (!b->data32) return "audio buffer has channels but no data";
      // An empty block may come with empty channels.
      for (std::uint32_t c = 0; c < b->channel_count && p.frames_count > 0; ++c) {
        if (!b->data32[c]) return "audio buffer has channels but no data";
      }
    }
    return Audio{true};
  }

  // Outputs with an input get a copy of it, outputs without one are cleared; the first
  // two outputs become the render channels.
  static std::size_t prepare_channels(const clap_process& p, std::array<std::span<float>, 2>& render) {
    const clap_audio_buffer* in = p.audio_inputs_count > 0 ? p.audio_inputs : nullptr;
    const clap_audio_buffer* out = p.audio_outputs_count > 0 ? p.audio_outputs : nullptr;
    const std::uint32_t ins = in ? in->channel_count : 0;
    const std::uint32_t outs = out ? out->channel_count : 0;
    const std::size_t frames = p.frames_count;
    std::size_t count = 0;
    for (std::uint32_t c = 0; c < outs; ++c) {
      float* dst = out->data32[c];
      if (frames > 0) {
        if (c < ins) {
          if (in->data32[c] != dst) std::memmove(dst, in->data32[c], frames * sizeof(float));
        } else {
          std::memset(dst, 0, frames * sizeof(float));
        }
      }
      if (count < render.size()) render[count++] = std::span<float>(dst, frames);
    }
    return count;
  }

  void apply(const clap_event_header& e) {
    if (const auto note = notes::note_event(e)) {
      engine_->note(*note);
    } else if (const auto value = params::param_value(e, ids_, table_)) {
      // An editor edit the host took in this block outranks the host's own value for it.
      if (link_ && link_->sent_to_host(value->row)) return;
      engine_->set_param(value->row, value->value);
      if (link_) link_->end().publish_host(value->row, value->value);
    }
  }

  std::unique_ptr<E> engine_;
  std::optional<link::Link> link_;
  const params::ParamIds& ids_;
  std::span<const ParamSpec> table_;
};

}  // namespace quillframe_clap::processor
