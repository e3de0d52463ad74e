#pragma once
// An editor end of the link that records what the editor state sends; its telemetry
// stays idle.

#include <utility>
#include <vector>

#include "quillframe-bridge/link.h"
#include "quillframe-bridge/telemetry.h"

namespace qel7t_test {

class RecordingLink final : public quillframe_bridge::link::EngineLink {
 public:
  explicit RecordingLink(std::vector<quillframe_bridge::event::EngineEvent>& sent) : sent_(sent) {}
  void send(const quillframe_bridge::event::EngineEvent& message) override { sent_.push_back(message); }
  void poll_host(quillframe_bridge::link::HostSink) override {}
  void load(std::span<const float>) override {}
  quillframe_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.second; }

 private:
  std::vector<quillframe_bridge::event::EngineEvent>& sent_;
  std::pair<quillframe_bridge::telemetry::TelemetryTap, quillframe_bridge::telemetry::TelemetryReader>
      telemetry_ = quillframe_bridge::telemetry::telemetry_with_frame(0);
};

}  // namespace qel7t_test
