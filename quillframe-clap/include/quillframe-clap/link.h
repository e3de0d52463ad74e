#pragma once
// The adapter's holder of the engine end of the editor-engine link. It forwards the
// editor's messages to the engine and, as CLAP parameter value and gesture events, to
// the host; it remembers the views the editor shows (so a later engine learns them) and
// the host gestures it has opened (so none stays open after a load or a repair).
//
// Threads: the link lives in the main-thread part while the plug-in is inactive and in
// the processor while it is active, so exactly one thread uses it at a time: the audio
// thread (process, flush while active) or the main thread (flush while inactive,
// activate). It is never shared; it meets the editor only through the engine end's
// ring and words. Nothing here allocates, locks or waits after construction.

#include <clap/events.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillframe-bridge/engine.h"
#include "quillframe-bridge/event.h"
#include "quillframe-bridge/native.h"
#include "quillframe-core/function_ref.h"
#include "quillframe-model/param.h"

namespace quillframe_clap::link {

using quillframe_bridge::event::EngineEvent;
using quillframe_bridge::native::EngineEnd;
using quillframe_model::param::ParamSpec;

class Link {
 public:
  static constexpr std::size_t SHOWN_SLOTS = 8;

  // Empty view slots; one closed gesture per row the engine end holds. Allocates.
  explicit Link(EngineEnd end);

  // Processor form (audio thread; also activate's thread): takes a pending whole value
  // set into the engine, forwards every queued editor message to the engine and the
  // host, and ends the host gestures still open after a load or a repair. `table` gives
  // each row's parameter id; `out` is the host's output queue.
  template <quillframe_bridge::engine::Engine E>
  void ui_to_host(std::span<const ParamSpec> table, const clap_output_events_t* out,
                  E& engine) {
    auto set_param = [&engine](std::uint32_t row, float v) { engine.set_param(row, v); };
    auto shown = [&engine](std::uint16_t slot, std::uint16_t view) { engine.shown(slot, view); };
    const EngineCalls calls{set_param, shown};
    forward(table, out, &calls);
  }

  // Main-thread form (flush while inactive): the same without an engine; values go to
  // the host and are kept in the engine end for the next activate.
  void ui_to_host(std::span<const ParamSpec> table, const clap_output_events_t* out) {
    forward(table, out, nullptr);
  }

  // Tells a newly built engine every view the editor shows, slots 0 to 7 in order.
  template <quillframe_bridge::engine::Engine E>
  void replay_shown(E& engine) {
    for (std::size_t slot = 0; slot < SHOWN_SLOTS; ++slot) {
      if (shown_[slot]) engine.shown(static_cast<std::uint16_t>(slot), *shown_[slot]);
    }
  }

  EngineEnd& end() { return end_; }
  const EngineEnd& end() const { return end_; }
  std::span<const std::optional<std::uint16_t>, SHOWN_SLOTS> shown() const { return shown_; }
  bool gesture_open(std::uint32_t row) const { return row < gestures_.size() && gestures_[row]; }
  // True when the last `ui_to_host` gave the host an editor value for the row. The host
  // queued its own events of that block before it heard of the edit, so the caller drops
  // a host value for the row there: the edit is the later word, and the value the host
  // now holds.
  bool sent_to_host(std::uint32_t row) const {
    return row / 64 < sent_.size() && (sent_[row / 64] >> (row % 64) & 1u) != 0;
  }
  // Messages dropped for a row outside the table (release builds).
  std::uint64_t dropped() const { return dropped_; }

 private:
  struct EngineCalls {
    quillframe_core::FunctionRef<void(std::uint32_t, float)> set_param;
    quillframe_core::FunctionRef<void(std::uint16_t, std::uint16_t)> shown;
  };

  void forward(std::span<const ParamSpec> table, const clap_output_events_t* out,
               const EngineCalls* engine);
  void handle(std::span<const ParamSpec> table, const clap_output_events_t* out,
              const EngineCalls* engine, const EngineEvent& message);

  std::array<std::optional<std::uint16_t>, SHOWN_SLOTS> shown_{};
  EngineEnd end_;
  // 1 while a gesture begin for the row went to the host without its end.
  std::vector<std::uint8_t> gestures_;
  // One bit per row: an editor value the host accepted in the last `ui_to_host`.
  std::vector<std::uint64_t> sent_;
  std::uint64_t dropped_ = 0;
};

}  // namespace quillframe_clap::link
