#pragma once
// An editor end of the link that records what the editor state hands it and serves host
// values that a test queues. The record outlives the link, which the state owns.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "quillframe-bridge/link.h"
#include "quillframe-bridge/telemetry.h"

namespace quillframe_test {

struct LinkRecord {
  std::vector<quillframe_bridge::event::EngineEvent> sent;
  std::vector<std::vector<float>> loads;
  std::vector<std::pair<std::uint32_t, float>> host;  // handed out by the next poll
};

class FakeLink final : public quillframe_bridge::link::EngineLink {
 public:
  explicit FakeLink(std::shared_ptr<LinkRecord> record) : record_(std::move(record)) {}

  void send(const quillframe_bridge::event::EngineEvent& message) override {
    record_->sent.push_back(message);
  }
  void poll_host(quillframe_bridge::link::HostSink sink) override {
    for (const auto& [row, value] : std::exchange(record_->host, {})) sink(row, value);
  }
  void load(std::span<const float> values) override {
    record_->loads.emplace_back(values.begin(), values.end());
  }
  quillframe_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.second; }

 private:
  std::shared_ptr<LinkRecord> record_;
  std::pair<quillframe_bridge::telemetry::TelemetryTap, quillframe_bridge::telemetry::TelemetryReader>
      telemetry_ = quillframe_bridge::telemetry::telemetry_with_frame(0);
};

}  // namespace quillframe_test
