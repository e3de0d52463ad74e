#pragma once
// Pieces of the audio thread's process call that need no instance: the flush-to-zero
// guard, the host transport, and cutting a block at its event times. Allocation-free.

#include <clap/events.h>

#include <cstdint>
#include <utility>

#include "quillframe-bridge/engine.h"

namespace quillframe_clap::processor {

// Sets flush-to-zero and denormals-are-zero (MXCSR 0x8040) for its scope and restores
// the caller's mode on every exit.
class DenormalGuard {
 public:
  DenormalGuard();
  ~DenormalGuard();
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  unsigned saved_;
};

// The host's transport over the defaults (120 bpm, beat 0, 4/4, stopped); fields whose
// flag is missing or whose value is unusable keep their defaults.
quillframe_bridge::engine::Transport read_transport(const clap_event_transport* transport);

enum class Bound : std::uint8_t { included, excluded, open };

// A frame range of a block, as bounds.
struct Piece {
  Bound start_kind = Bound::included;
  std::uint32_t start = 0;
  Bound end_kind = Bound::open;
  std::uint32_t end = 0;
};

// The half-open range [start, end) of a piece, limited to the block.
std::pair<std::uint32_t, std::uint32_t> batch_range(Piece piece, std::uint32_t frames);

// Walks a block cut at its event times: a leading piece without events when the first
// event is after frame 0, then one piece per distinct event time reaching to the next
// time (the last to the block's end). For each piece, `on_event` gets its events in
// queue order, then `render(start, end)` runs for its non-empty range.
template <class OnEvent, class Render>
void for_each_piece(const clap_input_events* events, std::uint32_t frames, OnEvent&& on_event,
                    Render&& render) {
  const std::uint32_t count = events ? events->size(events) : 0;
  // Times never go back: an event out of order (CLAP requires sorted lists) joins the
  // current piece, so no frame is rendered twice.
  std::uint32_t floor = 0;
  auto time_of = [&](std::uint32_t i) {
    const clap_event_header* e = events->get(events, i);
    return e && e->time > floor ? e->time : floor;
  };
  auto run = [&](Piece piece) {
    const auto [start, end] = batch_range(piece, frames);
    if (end > start) render(start, end);
  };

  std::uint32_t i = 0;
  if (count == 0 || time_of(0) > 0) {
    run(count == 0 ? Piece{} : Piece{Bound::included, 0, Bound::excluded, time_of(0)});
  }
  while (i < count) {
    const std::uint32_t time = time_of(i);
    floor = time;
    for (; i < count && time_of(i) == time; ++i) {
      if (const clap_event_header* e = events->get(events, i)) on_event(*e);
    }
    run(i < count ? Piece{Bound::included, time, Bound::excluded, time_of(i)}
                  : Piece{Bound::included, time, Bound::open, 0});
  }
}

}  // namespace quillframe_clap::processor
