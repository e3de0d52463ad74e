/*
 * Tests how a block is cut into pieces at event times, how a batch range is clamped to the block,
 * how the host's transport is read with defaults, and how the denormal guard sets and restores the
 * floating-point mode. `Events` stands in for a host's input list, and `walk` logs events and
 * renders in order as one string, so a single comparison checks both.
 */
#include "quillframe-clap/block.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quillframe_clap::processor;

// A sorted input list over plain headers, as a host hands them over.
class Events {
 public:
  explicit Events(std::vector<std::uint32_t> times) {
    for (auto t : times) headers_.push_back({sizeof(clap_event_header), t, 0, CLAP_EVENT_NOTE_ON, 0});
    // The C callbacks capture nothing and find the headers through `ctx`, so an `Events` must stay
    // at its address while the list is in use; a copy would still point at the first one.
    list_.ctx = this;
    list_.size = [](const clap_input_events* l) {
      return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->headers_.size());
    };
    list_.get = [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
      return &static_cast<const Events*>(l->ctx)->headers_.at(i);
    };
  }
  const clap_input_events* clap() const { return &list_; }

 private:
  std::vector<clap_event_header> headers_;
  clap_input_events list_{};
};

// The log of a walk: "e<time>" for an event, "[a,b)" for a render.
std::string walk(std::vector<std::uint32_t> times, std::uint32_t frames) {
  Events events(std::move(times));
  std::string log;
  for_each_piece(
      events.clap(), frames, [&](const clap_event_header& e) { log += "e" + std::to_string(e.time) + " "; },
      [&](std::uint32_t a, std::uint32_t b) {
        log += "[" + std::to_string(a) + "," + std::to_string(b) + ") ";
      });
  return log;
}

TEST(BlockPieces, CutAtEventTimes) {
  // Both events at 0 come before the first render, and no empty piece [0,0) is logged.
  EXPECT_EQ(walk({0, 0, 64, 200}, 256), "e0 e0 [0,64) e64 [64,200) e200 [200,256) ");
  EXPECT_EQ(walk({100}, 256), "[0,100) e100 [100,256) ");
  EXPECT_EQ(walk({}, 256), "[0,256) ");
  EXPECT_EQ(walk({200, 300}, 256), "[0,200) e200 [200,256) e300 ");  // late event applies, renders nothing
  EXPECT_EQ(walk({0, 5}, 0), "e0 e5 ");                               // zero frames: events only
  EXPECT_EQ(walk({255}, 256), "[0,255) e255 [255,256) ");
  // Out of order: the late-stamped event joins the current piece.
  EXPECT_EQ(walk({100, 50, 200}, 256), "[0,100) e100 e50 [100,200) e200 [200,256) ");
}

TEST(BlockPieces, BatchRangeBounds) {
  struct Case {
    Piece piece;
    std::uint32_t frames, start, end;
  };
  // An excluded start and an included end each move up by one: 3 becomes 4, 9 becomes 10. With
  // 0xFFFFFFFF that step would wrap to 0 in 32 bits, so those rows expect the block's length
  // instead.
  const Case cases[] = {
      {{Bound::included, 3, Bound::excluded, 9}, 16, 3, 9},
      {{Bound::excluded, 3, Bound::included, 9}, 16, 4, 10},
      {{Bound::open, 3, Bound::open, 9}, 16, 0, 16},
      {{Bound::included, 20, Bound::open, 0}, 16, 16, 16},
      {{Bound::included, 0, Bound::included, 0xFFFFFFFF}, 16, 0, 16},
      {{Bound::excluded, 0xFFFFFFFF, Bound::open, 0}, 16, 16, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batch_range(c.piece, c.frames), std::make_pair(c.start, c.end));
  }
}

TEST(Transport, DefaultsAndHostValues) {
  const auto defaults = read_transport(nullptr);
  EXPECT_EQ(defaults, (quillframe_bridge::engine::Transport{120, 0, 4, 4, false}));

  clap_event_transport t{};
  t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
            CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
  t.tempo = 97.5;
  t.song_pos_beats = 3 * CLAP_BEATTIME_FACTOR + CLAP_BEATTIME_FACTOR / 2;
  t.tsig_num = 7;
  t.tsig_denom = 8;
  EXPECT_EQ(read_transport(&t), (quillframe_bridge::engine::Transport{97.5, 3.5, 7, 8, true}));

  for (double bad : {0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    t.tempo = bad;
    EXPECT_EQ(read_transport(&t).tempo, 120.0) << bad;
  }
  t.tsig_num = 0;
  // The denominator is still 8 here, yet a zero numerator brings back 4/4 as a pair.
  EXPECT_EQ(read_transport(&t).numerator, 4);
  EXPECT_EQ(read_transport(&t).denominator, 4);
  t.flags = CLAP_TRANSPORT_HAS_TEMPO;  // no beats timeline, not playing
  t.tempo = 140;
  const auto no_timeline = read_transport(&t);
  EXPECT_EQ(no_timeline.tempo, 140.0);
  // With a transport but no beats timeline the beat is NaN, whereas no transport at all gives beat
  // 0.
  EXPECT_TRUE(std::isnan(no_timeline.beat));
  EXPECT_FALSE(no_timeline.playing);
}

TEST(DenormalGuard, SetsAndRestoresTheMode) {
  const unsigned before = _mm_getcsr();
  {
    DenormalGuard guard;
    // 0x8000 flushes denormal results to zero and 0x0040 reads denormal inputs as zero.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    // A quarter of the smallest normal float is denormal; volatile keeps the division at run time,
    // under the guard.
    volatile float tiny = std::numeric_limits<float>::min();
    volatile float half = tiny / 4.0f;
    EXPECT_EQ(half, 0.0f);
  }
  EXPECT_EQ(_mm_getcsr(), before);
}

}  // namespace
