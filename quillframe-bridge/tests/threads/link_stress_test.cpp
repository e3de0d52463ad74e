// The link under two real threads: an editor thread sending and polling host values, an
// audio thread draining, publishing host values and writing telemetry. Iteration counts
// are bounded; nothing here depends on timing. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "quillframe-bridge/native.h"

namespace {

using namespace quillframe_bridge::native;
using quillframe_bridge::event::EngineEvent;
using quillframe_bridge::event::EventTag;

constexpr std::uint32_t ROWS = 64;
constexpr std::uint32_t EDITOR_ROWS = 32;  // rows 0..31 are edited, 32..63 automated
constexpr std::size_t CAPACITY = 1024;
constexpr std::uint64_t MESSAGES = 200000;
constexpr std::uint32_t HOST_VALUES = 50000;

// The k-th message the editor sends: gestures around runs of values, all exact floats.
EngineEvent message(std::uint64_t k) {
  const auto row = static_cast<std::uint32_t>((k / 8) % EDITOR_ROWS);
  switch (k % 8) {
    case 0: return EngineEvent::make_gesture_begin(row);
    case 7: return EngineEvent::make_gesture_end(row);
    default: return EngineEvent::make_value(row, static_cast<float>(k));
  }
}

float last_editor_value(std::uint32_t row, std::uint64_t messages) {
  float last = -1.0f;
  for (std::uint64_t k = 0; k < messages; ++k) {
    const EngineEvent e = message(k);
    if (e.tag == EventTag::value && e.index == row) last = e.value;
  }
  return last;
}

float last_host_value(std::uint32_t row) {
  float last = 0.0f;
  for (std::uint32_t j = 0; j < HOST_VALUES; ++j) {
    if (EDITOR_ROWS + j % (ROWS - EDITOR_ROWS) == row) last = static_cast<float>(j);
  }
  return last;
}

std::vector<float> zeros() { return std::vector<float>(ROWS, 0.0f); }

// Audio side shared by both tests: one block of telemetry per drain.
struct Audio {
  EngineEnd& end;
  std::vector<float> block = std::vector<float>(64);
  std::uint32_t host_sent = 0;
  std::uint32_t blocks = 0;

  void after_drain() {
    // A couple of host values per block, increasing per row.
    for (int i = 0; i < 2 && host_sent < HOST_VALUES; ++i, ++host_sent) {
      end.publish_host(EDITOR_ROWS + host_sent % (ROWS - EDITOR_ROWS),
                       static_cast<float>(host_sent));
    }
    ++blocks;
    for (auto& s : block) s = static_cast<float>(blocks % 1000) / 1000.0f;
    std::array<std::span<float>, 1> channels{block};
    struct Silent {
      bool scope(quillframe_bridge::engine::ScopeSink) { return false; }
      void meters(quillframe_bridge::engine::MeterSink sink) { sink(0, 0.5f, 0.25f); }
      void values(quillframe_bridge::engine::ValueSink sink) { sink(0, 1.0f); }
    } engine;
    end.tap().write_block(engine, channels);
  }
};

// Editor side: polls host values and checks they only move forward, reads telemetry.
struct Editor {
  UiLink& ui;
  std::array<float, ROWS> host_seen{};
  bool host_in_order = true;
  bool telemetry_sane = true;
  std::array<float, 4096> scope{};

  void look() {
    ui.poll_host([&](std::uint32_t row, float v) {
      if (row < EDITOR_ROWS || v < host_seen[row]) host_in_order = false;
      host_seen[row] = v;
    });
    ui.telemetry().scope(scope);
    for (float s : scope) telemetry_sane &= s >= 0.0f && s < 1.0f;
    const auto peaks = ui.telemetry().take_peaks();
    telemetry_sane &= peaks.first >= 0.0f && peaks.first < 1.0f;
  }
};

// Every row ends at its latest value: editor rows at the editor's last send, host rows
// at the host's last value, seen by the editor too.
void expect_latest_values(const EngineEnd& end, const Editor& editor) {
  for (std::uint32_t row = 0; row < EDITOR_ROWS; ++row) {
    EXPECT_EQ(end.seed(row), last_editor_value(row, MESSAGES)) << row;
  }
  for (std::uint32_t row = EDITOR_ROWS; row < ROWS; ++row) {
    const float last = last_host_value(row);
    EXPECT_EQ(editor.host_seen[row], last) << row;
    EXPECT_EQ(end.seed(row), last) << row;
  }
}

TEST(LinkStress, ThrottledEditorLosesAndReordersNothing) {
  auto ends = bridge_with_frame(zeros(), CAPACITY, 0);
  UiLink& ui = ends.first;
  EngineEnd& end = ends.second;
  // How many messages the audio side has taken; lets the editor never overfill the ring.
  std::atomic<std::uint64_t> taken{0};
  std::atomic<bool> editor_done{false};
  std::atomic<bool> audio_done{false};

  std::uint64_t received = 0;
  bool in_order = true;
  Audio audio{end};

  std::thread audio_thread([&] {
    // Until every message is in, or a drain begun after the editor's last send found them
    // all: a lost message ends the run however fast either thread runs.
    while (received < MESSAGES) {
      const bool all_sent = editor_done.load(std::memory_order_acquire);
      end.drain([&](const EngineEvent& e) {
        if (!(e == message(received))) in_order = false;
        ++received;
      });
      taken.store(received, std::memory_order_release);
      audio.after_drain();
      if (all_sent) break;
    }
    while (audio.host_sent < HOST_VALUES) audio.after_drain();
    audio_done.store(true, std::memory_order_release);
  });

  Editor editor{ui};
  for (std::uint64_t k = 0; k < MESSAGES; ++k) {
    while (k - taken.load(std::memory_order_acquire) >= CAPACITY &&
           !audio_done.load(std::memory_order_acquire)) {
      std::this_thread::yield();
    }
    ui.send(message(k));
    if (k % 64 == 0) editor.look();
  }
  editor_done.store(true, std::memory_order_release);
  audio_thread.join();
  editor.look();

  EXPECT_EQ(received, MESSAGES);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(ui.shared().overflows.load(), 0u);
  EXPECT_EQ(end.dropped(), 0u);
  EXPECT_TRUE(editor.host_in_order);
  EXPECT_TRUE(editor.telemetry_sane);
  expect_latest_values(end, editor);
}

TEST(LinkStress, FloodingEditorIsRepairedToTheLatestValues) {
  auto ends = bridge_with_frame(zeros(), CAPACITY, 0);
  UiLink& ui = ends.first;
  EngineEnd& end = ends.second;
  std::atomic<bool> editor_done{false};
  std::atomic<bool> audio_done{false};
  bool rows_match = true;
  Audio audio{end};

  std::thread audio_thread([&] {
    auto check = [&](const EngineEvent& e) {
      // Every value handed on was sent for that row (or is the row's start or host value).
      if (e.tag == EventTag::value && e.index < EDITOR_ROWS && e.value != 0.0f) {
        const auto k = static_cast<std::uint64_t>(e.value);
        rows_match &= message(k) == e;
      }
    };
    while (!editor_done.load(std::memory_order_acquire)) {
      end.drain(check);
      audio.after_drain();
    }
    end.drain(check);  // everything the editor sent is in by now
    while (audio.host_sent < HOST_VALUES) audio.after_drain();
    audio_done.store(true, std::memory_order_release);
  });

  Editor editor{ui};
  for (std::uint64_t k = 0; k < MESSAGES; ++k) {
    ui.send(message(k));
    if (k % 256 == 0) editor.look();
  }
  editor_done.store(true, std::memory_order_release);
  audio_thread.join();
  editor.look();

  RecordProperty("overflows", std::to_string(ui.shared().overflows.load()));
  EXPECT_TRUE(rows_match);
  EXPECT_EQ(end.dropped(), 0u);
  EXPECT_TRUE(editor.host_in_order);
  expect_latest_values(end, editor);
}

// Both sides change the same rows at once, then end with an edit the engine has not yet
// taken when the host's value of the row arrives and the editor pumps. Whatever the
// interleaving, the editor ends showing what the engine end handled last for every row.
TEST(LinkStress, EditsAndHostValuesOfOneRowEndAgreed) {
  constexpr std::uint32_t SHARED_ROWS = 8;
  constexpr std::uint64_t EDITS = 100000;
  auto ends = bridge_with_frame(zeros(), CAPACITY, 0);
  UiLink& ui = ends.first;
  EngineEnd& end = ends.second;
  // 0 both run; 1 the editor asks the audio side to pause; 2 paused; 3 the editor has
  // sent its last edits; 4 the host has published every row; 5 the editor has pumped.
  std::atomic<int> phase{0};
  const auto await = [&](int p) {
    while (phase.load(std::memory_order_acquire) < p) std::this_thread::yield();
  };
  const auto drain = [&] { end.drain([](const EngineEvent&) {}); };

  std::thread audio_thread([&] {
    std::uint32_t published = 0;
    // A block: the editor's messages, then a host value.
    while (phase.load(std::memory_order_acquire) == 0) {
      drain();
      ++published;
      end.publish_host(published % SHARED_ROWS, -static_cast<float>(published));
    }
    phase.store(2, std::memory_order_release);
    await(3);
    for (std::uint32_t row = 0; row < SHARED_ROWS; ++row) {
      end.publish_host(row, -static_cast<float>(++published));
    }
    phase.store(4, std::memory_order_release);
    await(5);
    drain();
  });

  std::array<float, SHARED_ROWS> shown{};
  const auto look = [&] {
    ui.poll_host([&](std::uint32_t row, float v) { shown.at(row) = v; });
  };
  const auto edit = [&](std::uint64_t k) {
    const auto row = static_cast<std::uint32_t>(k % SHARED_ROWS);
    shown[row] = static_cast<float>(k);
    ui.send(EngineEvent::make_value(row, shown[row]));
  };
  for (std::uint64_t k = 1; k <= EDITS; ++k) {
    edit(k);
    if (k % 16 == 0) look();
  }
  phase.store(1, std::memory_order_release);
  await(2);
  for (std::uint64_t k = EDITS + 1; k <= EDITS + SHARED_ROWS; ++k) edit(k);
  phase.store(3, std::memory_order_release);
  await(4);
  look();
  phase.store(5, std::memory_order_release);
  audio_thread.join();
  look();

  for (std::uint32_t row = 0; row < SHARED_ROWS; ++row) {
    EXPECT_EQ(shown[row], end.seed(row)) << row;
    EXPECT_GT(shown[row], static_cast<float>(EDITS)) << row << ": the last edit stands";
  }
}

}  // namespace
