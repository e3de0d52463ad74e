/*
 * Passes scope samples, peaks, meters, values and frames to the editor through one region of
 * shared words. `TelemetryTap` stores scope samples before the position that counts them, and
 * `TelemetryReader` loads that position before the samples, so the counted ones are visible. Peaks
 * and meters grow by maximum until the reader swaps in 0, while values are simply overwritten.
 * Both ends compute the frame capacity when constructed, so the capacity word must be in place
 * first.
 */
#include "quillframe-bridge/telemetry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quillframe_bridge::telemetry {

namespace {

constexpr std::uint32_t SIGN_BIT = 0x80000000u;
// Masking needs a power-of-two length. As 2^32 is a multiple of 4096, the ring index also stays
// continuous when the position wraps.
constexpr std::uint32_t SCOPE_MASK = SCOPE_LEN - 1;
// Bounds the work of one poll while the sequence keeps moving.
constexpr int MAX_FRAME_COPIES = 4;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
float from_bits(std::uint32_t w) { return std::bit_cast<float>(w); }

void require_region(const words::SharedWords& words, std::size_t base) {
  // The first test keeps the unsigned subtraction from wrapping.
  if (base > words.len() || words.len() - base < REGION_WORDS) {
    throw std::invalid_argument("telemetry region at word " + std::to_string(base) +
                                " does not fit a slice of " + std::to_string(words.len()) +
                                " words");
  }
}

}  // namespace

std::uint32_t frame_capacity(const words::SharedWords& words, std::size_t base) {
  const std::int64_t room = static_cast<std::int64_t>(words.len()) -
                            static_cast<std::int64_t>(base) -
                            static_cast<std::int64_t>(WORD_FRAME);
  if (room < 0) return 0;  // the capacity word itself lies beyond the slice
  // Each half needs a length word besides its payload. With F = 10 the region has 4148 words, so
  // room is 22 and 22 / 2 - 1 gives 10.
  const std::int64_t fits = std::max<std::int64_t>(room / 2 - 1, 0);
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(fits, words.load(base + WORD_FRAME_CAP)));
}

TelemetryTap::TelemetryTap(words::WordSlice words, std::size_t base)
    : words_(std::move(words)), base_(base) {
  require_region(words_, base_);
  frame_capacity_ = telemetry::frame_capacity(words_, base_);
  scope_pos_ = words_.load(base_ + WORD_SCOPE_POS);
  frame_seq_ = words_.load(base_ + WORD_FRAME_SEQ);
}

void TelemetryTap::write_scope(std::span<const float> run) {
  for (std::size_t k = 0; k < run.size(); ++k) {
    // From position 4094, a run of four fills slots 4094, 4095, 0 and 1.
    words_.store(base_ + WORD_SCOPE + ((scope_pos_ + k) & SCOPE_MASK), bits(run[k]));
  }
  scope_pos_ += static_cast<std::uint32_t>(run.size());
  // Stored last, so its release publishes the samples above.
  words_.store(base_ + WORD_SCOPE_POS, scope_pos_);
}

void TelemetryTap::write_channels(engine::Channels channels, bool scope_supplied) {
  if (channels.empty()) return;
  const std::size_t c = std::min<std::size_t>(channels.size(), 2);
  std::size_t n = channels[0].size();
  for (std::size_t k = 1; k < c; ++k) n = std::min(n, channels[k].size());

  if (!scope_supplied) {
    const float scale = 1.0f / static_cast<float>(c);
    for (std::size_t i = 0; i < n; ++i) {
      // Adding to -0.0f leaves every sample exact; +0.0f would turn a sum of negative zeros
      // positive.
      float sum = -0.0f;
      for (std::size_t k = 0; k < c; ++k) sum += channels[k][i];
      words_.store(base_ + WORD_SCOPE + ((scope_pos_ + i) & SCOPE_MASK), bits(sum * scale));
    }
    scope_pos_ += static_cast<std::uint32_t>(n);
    words_.store(base_ + WORD_SCOPE_POS, scope_pos_);
  }

  if (n > 0) {
    for (std::size_t k = 0; k < c; ++k) {
      float peak = 0.0f;
      for (std::size_t i = 0; i < n; ++i) {
        const float m = std::fabs(channels[k][i]);
        // A non-finite sample would pin the meter until the next take.
        if (std::isfinite(m) && m > peak) peak = m;
      }
      // A maximum, not a store: a louder block since the last take must survive a quieter one.
      words_.fetch_max(base_ + WORD_PEAKS + k, bits(peak));
    }
  }
  words_.store(base_ + WORD_CHANNELS, static_cast<std::uint32_t>(c));
}

// Each side is tested alone, so a NaN in one still lets the other count. -0.5 (0xBF000000) is
// recorded as 0x3F000000, which is 0.5.
void TelemetryTap::write_meter(std::uint32_t i, float a, float b) {
  if (i >= METER_PAIRS) return;
  // Magnitudes by clearing the sign; NaN and infinity would win every maximum.
  if (std::isfinite(a)) words_.fetch_max(base_ + WORD_METERS + 2 * i, bits(a) & ~SIGN_BIT);
  if (std::isfinite(b)) words_.fetch_max(base_ + WORD_METERS + 2 * i + 1, bits(b) & ~SIGN_BIT);
}

void TelemetryTap::write_value(std::uint32_t i, float v) {
  // A non-finite report leaves the previous value showing.
  if (i >= ENGINE_VALUES || !std::isfinite(v)) return;
  words_.store(base_ + WORD_VALUES + i, bits(v));
}

TelemetryReader::TelemetryReader(words::ReaderWords words, std::size_t base)
    : words_(std::move(words)), ring_(SCOPE_LEN), base_(base) {
  require_region(*words_, base_);
  frame_capacity_ = telemetry::frame_capacity(*words_, base_);
  // Room for the largest frame is made here, so `poll_frame` can copy and assign without
  // allocating.
  frame_.reserve(frame_capacity_);
  scratch_.resize(frame_capacity_);
}

TelemetryReader TelemetryReader::over(words::ReaderWords words, std::size_t base) {
  if (!words) throw std::invalid_argument("telemetry reader over no words");
  return TelemetryReader(std::move(words), base);
}

bool TelemetryReader::scope(std::span<float, SCOPE_LEN> out) {
  const std::uint32_t p = words_->load(base_ + WORD_SCOPE_POS);
  words_->load_range(base_ + WORD_SCOPE, ring_);
  // The oldest sample sits where the next one will be written. At p = 4098, out[0] is slot 2
  // (sample 2) and out[4095] is slot 1 (sample 4097).
  for (std::size_t j = 0; j < SCOPE_LEN; ++j) out[j] = from_bits(ring_[(p + j) & SCOPE_MASK]);
  const bool moved = p != scope_seen_;
  scope_seen_ = p;
  return moved;
}

Peaks TelemetryReader::take_peaks() {
  const std::uint32_t m = words_->load(base_ + WORD_CHANNELS);
  if (m == 0) return {};
  Peaks peaks;
  peaks.channels = std::min<std::uint32_t>(m, 2);
  peaks.first = from_bits(words_->swap(base_ + WORD_PEAKS, 0));
  // With one channel, `second` stays 0 and its word is left untaken.
  if (m >= 2) peaks.second = from_bits(words_->swap(base_ + WORD_PEAKS + 1, 0));
  return peaks;
}

std::pair<float, float> TelemetryReader::take_engine_peaks(std::uint32_t i) {
  if (i >= METER_PAIRS) return {0.0f, 0.0f};
  const float a = from_bits(words_->swap(base_ + WORD_METERS + 2 * i, 0));
  const float b = from_bits(words_->swap(base_ + WORD_METERS + 2 * i + 1, 0));
  return {a, b};
}

std::array<float, ENGINE_VALUES> TelemetryReader::engine_values() const {
  std::array<std::uint32_t, ENGINE_VALUES> raw{};
  words_->load_range(base_ + WORD_VALUES, raw);
  std::array<float, ENGINE_VALUES> values{};
  for (std::size_t i = 0; i < ENGINE_VALUES; ++i) values[i] = from_bits(raw[i]);
  return values;
}

bool TelemetryReader::poll_frame() {
  std::uint32_t s = words_->load(base_ + WORD_FRAME_SEQ);
  for (int copies = 0; copies < MAX_FRAME_COPIES; ++copies) {
    if (s == 0 || s == frame_seen_) return false;
    // With capacity 10, sequence 3 selects half 1, whose length word is at base + 4137 and payload
    // starts one word later.
    const std::size_t half = base_ + WORD_FRAME + (s % 2) * (std::size_t{frame_capacity_} + 1);
    // Clamped so that the copy cannot overrun `scratch_`.
    const std::uint32_t t = std::min(words_->load(half), frame_capacity_);
    words_->load_range(half + 1, std::span(scratch_).first(t));
    const std::uint32_t again = words_->load(base_ + WORD_FRAME_SEQ);
    // The copy is accepted only if the sequence did not move meanwhile; otherwise the loop retries
    // with the newer one and `frame_` keeps the last accepted frame.
    if (again == s) {
      frame_.assign(scratch_.begin(), scratch_.begin() + t);
      frame_seen_ = s;
      return true;
    }
    s = again;
  }
  return false;
}

std::pair<TelemetryTap, TelemetryReader> telemetry_with_frame(std::uint32_t frame) {
  if (frame > MAX_FRAME) {
    throw std::length_error("a frame of " + std::to_string(frame) + " words is over MAX_FRAME");
  }
  words::WordSlice words(REGION_WORDS + 2 * std::size_t{frame});
  // Must precede both constructors, which read this word; a zero there would give them a capacity
  // of 0.
  words.store(WORD_FRAME_CAP, frame);
  TelemetryTap tap(words, 0);
  TelemetryReader reader = TelemetryReader::over(std::make_unique<words::WordSlice>(words), 0);
  return {std::move(tap), std::move(reader)};
}

}  // namespace quillframe_bridge::telemetry
