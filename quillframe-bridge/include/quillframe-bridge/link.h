#pragma once
// The editor's end of the editor-engine link, as the editor state holds it (boxed).
// Main thread only.

#include <cstdint>
#include <span>

#include "quillframe-bridge/event.h"
#include "quillframe-bridge/telemetry.h"
#include "quillframe-core/function_ref.h"

namespace quillframe_bridge::link {

// Called once per row the host changed: (row, plain value).
using HostSink = quillframe_core::FunctionRef<void(std::uint32_t, float)>;

class EngineLink {
 public:
  virtual ~EngineLink() = default;

  // Queues one message for the engine. Never blocks: a full ring drops it and flags a
  // repair, which the engine end makes from the editor's value words.
  virtual void send(const event::EngineEvent& message) = 0;
  // Reports each row the host or engine published since the last poll, once, with its
  // latest value, in row order.
  virtual void poll_host(HostSink sink) = 0;
  // Hands over a whole value set (rows 0, 1, ...), taken by the engine at its next block.
  virtual void load(std::span<const float> values) = 0;
  virtual telemetry::TelemetryReader& telemetry() = 0;
};

}  // namespace quillframe_bridge::link
