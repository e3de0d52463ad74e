#pragma once
// The editor-engine link: the editor end (`UiLink`, main thread) and the engine end
// (`EngineEnd`, audio thread while active, main thread while inactive), made together
// by `bridge_with_frame`. No lock anywhere; the engine end never allocates or waits.
//
//   editor end ──ring of EngineEvent (SPSC, fixed capacity)──▶ engine end
//   editor end ──`ui` words, `loaded`, `overflowed`──────────▶ engine end
//   editor end ◀──`host` words + `dirty` bits───────────────── engine end
//   editor end ◀──telemetry words──────────────────────────── engine end
//
// `ui` always holds the editor's latest value of every row, because `send` writes it
// even when the ring is full and `load` writes the whole set: that makes the overflow
// repair and the load exact.
//
// Which of an editor value and a host value of one row is newer is the order in which
// the engine end handled them, since that is what the engine plays and the host hears.
// Every editor value carries the row's edit stamp (a per-row count of the editor's
// values, wrapping at 16 bits; in the message's otherwise unused `slot`); the engine end
// keeps the stamp of the last one it took and writes it with each host value. A host
// value whose stamp is behind the editor's count was published before the engine took
// the editor's latest value of the row, which supersedes it: `poll_host` drops it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "quillframe-bridge/event.h"
#include "quillframe-bridge/link.h"
#include "quillframe-bridge/ring.h"
#include "quillframe-bridge/side.h"
#include "quillframe-bridge/telemetry.h"
#include "quillframe-core/function_ref.h"

namespace quillframe_bridge::native {

using event::EngineEvent;
using EventRing = ring::SpscRing<EngineEvent>;

// The words both ends hold through one counted handle. n = the number of rows.
struct Shared {
  explicit Shared(std::span<const float> values);

  std::size_t size() const { return ui.size(); }

  // Each row's latest editor value: float bits in the low half, its edit stamp above.
  // Written by the editor end (send, load); read by the engine end (repair, load, seed).
  std::vector<std::atomic<std::uint64_t>> ui;
  // Each row's latest host value: float bits in the low half, above them the stamp of
  // the last editor value the engine end had taken when it published. Written by the
  // engine end only.
  std::vector<std::atomic<std::uint64_t>> host;
  // Bit (i mod 64) of word (i div 64): `host` word i changed since the last poll_host.
  // Set by the engine end, taken by the editor end.
  std::vector<std::atomic<std::uint64_t>> dirty;
  // Messages dropped on a full ring (a diagnostic). Editor end.
  std::atomic<std::uint64_t> overflows{0};
  // A message was dropped since the last drain: set by the editor end, taken by the
  // engine end.
  std::atomic<bool> overflowed{false};
  // A whole value set waits in `ui`: set by the editor end, taken by the engine end.
  std::atomic<bool> loaded{false};
};

// The editor end. Main thread only.
class UiLink final : public link::EngineLink {
 public:
  UiLink(telemetry::TelemetryReader reader, std::shared_ptr<Shared> shared,
         std::shared_ptr<EventRing> ring);

  // A value or gesture message for a row at or beyond n is a programming error: throws
  // std::out_of_range.
  void send(const EngineEvent& message) override;
  // Reports only host values newer than the row's latest editor value (see above).
  void poll_host(link::HostSink sink) override;
  // Takes the first min(values, n) rows, each as a new editor value; the rest keep their
  // words.
  void load(std::span<const float> values) override;
  telemetry::TelemetryReader& telemetry() override { return reader_; }

  const Shared& shared() const { return *shared_; }

 private:
  std::uint16_t stamp_next(std::size_t row);

  telemetry::TelemetryReader reader_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<EventRing> ring_;
  // Each row's count of editor values sent or loaded (its latest edit stamp).
  std::vector<std::uint16_t> stamps_;
};

// The engine end. One thread at a time; every operation is wait-free and
// allocation-free. A row at or beyond n stops a debug build; a release build drops the
// call and counts it in `dropped`.
class EngineEnd final : public side::EngineSide {
 public:
  using Handler = quillframe_core::FunctionRef<void(const EngineEvent&)>;
  using ParamSink = quillframe_core::FunctionRef<void(std::uint32_t, float)>;

  EngineEnd(std::shared_ptr<Shared> shared, std::shared_ptr<EventRing> ring,
            telemetry::TelemetryTap tap);

  // Hands the editor's messages to `handler` in order, up to a `stop` message (not
  // handed on; value messages reach it with `slot` 0). After an overflow it first
  // discards the queue (up to and including a `stop`) and hands on a `value` message for
  // every row: the editor's from `ui` where this end has not taken it yet, else the value
  // last handed on (a host value newer than the edit stays). Before either, a `value`
  // message for each row whose edit a load took from a discarded message (see
  // take_load). True when it repaired.
  bool drain(Handler handler);
  // When the editor handed over a whole value set: discards the queue (up to and
  // including a `stop`), takes every row from `ui` and gives it to `set_param` in row
  // order. True when a set was taken. Hands nothing to a drain handler itself; a value
  // the editor sent after the load, whose message it discards, is taken from `ui` like
  // the rest and handed on by the next drain, so the handler's host hears every edit.
  bool take_load(ParamSink set_param);
  // The same without an engine: the set is only kept for the next seed.
  bool take_load();
  template <class E>
    requires requires(E& e, std::uint32_t row, float v) { e.set_param(row, v); }
  bool take_load(E& engine) {
    auto set = [&engine](std::uint32_t row, float v) { engine.set_param(row, v); };
    return take_load(ParamSink(set));
  }
  // A host value for the editor: kept, written to the row's `host` word with the stamp
  // of the row's last editor value taken, and flagged dirty.
  void publish_host(std::uint32_t row, float value);
  // The pending loaded value while a load waits, else the value last handed on.
  float seed(std::uint32_t row) const override;

  std::size_t size() const { return mirror_.size(); }
  telemetry::TelemetryTap& tap() { return tap_; }
  // Calls dropped for a row beyond the link (release builds).
  std::uint64_t dropped() const { return dropped_; }
  const Shared& shared() const { return *shared_; }

 private:
  void discard_to_stop();
  bool take_load_into(const ParamSink* set_param);
  bool row_ok(std::uint32_t row);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<EventRing> ring_;
  // The values this end last handed on (ring values, repairs, loads, host values); a
  // new engine is seeded from them. Owned here, not shared.
  std::vector<float> mirror_;
  // Stamp of the last editor value taken for each row. Owned here, not shared.
  std::vector<std::uint16_t> taken_;
  // 1 for a row whose edit after a load was taken but not yet handed on by a drain.
  std::vector<std::uint8_t> untold_;
  bool any_untold_ = false;
  telemetry::TelemetryTap tap_;
  std::uint64_t dropped_ = 0;
};

// Both ends over `values` (copied into `ui`, `host` and the mirror), a ring holding
// exactly `capacity` messages and a telemetry region with `frame` frame words (at most
// MAX_FRAME). Main thread; allocates.
std::pair<UiLink, EngineEnd> bridge_with_frame(std::span<const float> values,
                                               std::size_t capacity, std::uint32_t frame);

}  // namespace quillframe_bridge::native
