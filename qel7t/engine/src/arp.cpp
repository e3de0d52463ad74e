/*
 * Turns a set of held keys into a timed run of single notes on a beat grid. key_down stores a key
 * and starts the grid, advance plays the latest due step and ends the sounding note, and play_step
 * picks the key and octave through pick_index. Steps are integer indices that step_start converts
 * to beats, so a change of step length or origin needs the pending index found again. order_ holds
 * indices into held_ sorted by key and must be rebuilt whenever entries are added or move.
 */
#include "qel7t-engine/arp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillframe-core/num.h"
#include "tarsen-dsp/xorshift.h"

namespace qel7t_engine::arp {

namespace {

// Steps 0.125 beats apart: between a start estimate from floor() and the true first
// step lie at most a few steps, even with swing and rounding; the bound keeps a broken
// beat (infinite) from looping.
constexpr int MAX_STEP_WALK = 8;

std::int64_t floor_to_i64(double v) {
  // Casting NaN or an out-of-range double to an integer is undefined, so both are caught before
  // the cast.
  if (std::isnan(v)) return 0;
  constexpr double lo = -0x1p62, hi = 0x1p62;  // far from overflow when stepping on
  return static_cast<std::int64_t>(std::floor(std::clamp(v, lo, hi)));
}

}  // namespace

double Arp::step_start(std::int64_t k) const {
  // Swing delays odd steps by a fraction of a step: with length 0.25, swing 0.5 and origin 0, step
  // 3 starts at 3.5 * 0.25 = 0.875.
  const double swing = (k & 1) != 0 ? swing_ : 0.0;
  return (static_cast<double>(k) + swing) * step_length_ + origin_;
}

std::int64_t Arp::first_step_from(double beat) const {
  // Starts one below the estimate so rounding cannot skip a step; the 1e-9 still accepts a step
  // that starts at `beat` itself.
  std::int64_t k = floor_to_i64((beat - origin_) / step_length_) - 1;
  for (int i = 0; i < MAX_STEP_WALK && step_start(k) < beat - 1e-9; ++i) ++k;
  return k;
}

void Arp::set(ArpField field, float value, NoteCallback callback, double beat) {
  const ParamDesc& row = ARP_PARAMS[static_cast<std::size_t>(field)];
  // fmax first: a NaN value lands on the row's minimum.
  const float v = std::fmin(std::fmax(value, row.min), row.max);
  const std::int64_t rounded = quillframe_core::round_to<std::int64_t>(v);
  const auto n = static_cast<std::uint8_t>(std::clamp<std::int64_t>(rounded, 0, 255));
  switch (field) {
    case ArpField::On:
      if (on_ && v < 0.5f) clear(callback);
      on_ = v >= 0.5f;
      break;
    case ArpField::Hold:
      hold_ = v >= 0.5f;
      // Turning Hold off drops the keys that sounded on only because of it.
      if (!hold_) retain_down();
      break;
    case ArpField::Mode:
      mode_ = static_cast<ArpMode>(n);
      break;
    case ArpField::Octaves:
      octaves_ = static_cast<std::uint8_t>(n + 1);
      break;
    case ArpField::Rate: {
      const double length = ARP_RATES[std::min<std::size_t>(n, ARP_RATES.size() - 1)];
      if (length != step_length_) {
        step_length_ = length;
        // The old index means another beat on the new grid: going from 0.25 to 0.5 at beat 1.1,
        // index 5 (1.25) would become 2.5, so it is found again as 3 (1.5).
        if (next_step_) next_step_ = first_step_from(beat);
      }
      break;
    }
    case ArpField::Gate:
      gate_ = static_cast<double>(v) / 100.0;
      break;
    case ArpField::Swing:
      swing_ = static_cast<double>(v) / 100.0;
      break;
  }
}

void Arp::key_down(std::uint8_t channel, std::uint8_t key, bool playing, float velocity,
                   double beat) {
  Held* const held_end = held_.data() + held_count_;
  // With Hold, the first key pressed after all were let go replaces the latched chord; the running
  // grid carries on.
  if (hold_ && std::none_of(held_.data(), held_end, [](const Held& h) { return h.down; })) {
    held_count_ = 0;
    position_ = 0;
  }
  Held* const found = std::find_if(held_.data(), held_.data() + held_count_,
                                   [&](const Held& h) { return h.channel == channel && h.key == key; });
  if (found != held_.data() + held_count_) {
    found->down = true;
    found->velocity = velocity;
  } else if (held_count_ < MAX_HELD) {
    held_[held_count_++] = Held{velocity, channel, key, true};
    rebuild_order();
  }
  if (!next_step_) {
    // While the host plays, steps lie on the song's grid; otherwise the grid starts at the key
    // press, so the first note comes at once.
    origin_ = playing ? 0.0 : beat;
    position_ = 0;
    next_step_ = first_step_from(beat);
  }
}

bool Arp::key_up(std::uint8_t channel, std::uint8_t key) {
  for (std::size_t i = 0; i < held_count_; ++i) {
    Held& h = held_[i];
    if (h.channel == channel && h.key == key && h.down) {
      // The entry stays in the list until retain_down removes it, which lets Hold keep it playing.
      h.down = false;
      return true;
    }
  }
  return false;
}

void Arp::retain_down() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < held_count_; ++i) {
    if (held_[i].down) held_[kept++] = held_[i];
  }
  if (kept != held_count_) {
    held_count_ = kept;
    rebuild_order();
  }
  // Without a pending step the next key_down anchors a new grid; a sounding note still runs to its
  // end.
  if (held_count_ == 0) next_step_.reset();
}

void Arp::rebuild_order() {
  for (std::size_t i = 0; i < held_count_; ++i) order_[i] = static_cast<std::uint8_t>(i);
  // Stable: two entries with one key (on different channels) keep their arrival order.
  // An insertion sort: std::stable_sort takes a heap buffer, on the audio thread.
  for (std::size_t i = 1; i < held_count_; ++i) {
    const std::uint8_t e = order_[i];
    std::size_t j = i;
    for (; j > 0 && held_[order_[j - 1]].key > held_[e].key; --j) order_[j] = order_[j - 1];
    order_[j] = e;
  }
}

void Arp::advance(NoteCallback callback, double now) {
  // At most one step per call: after the latest due step no other is due, and the bound
  // holds even for a beat beyond what the grid arithmetic resolves.
  bool stepped = false;
  for (;;) {
    const bool note_due = sounding_ && now >= sounding_->end;
    const bool step_due = !stepped && next_step_ && now >= step_start(*next_step_);
    // A step that starts no later than the note's end goes first, so at full gate play_step
    // overlaps the two notes.
    if (note_due && !(step_due && step_start(*next_step_) <= sounding_->end)) {
      callback(release_event(sounding_->channel, sounding_->note));
      sounding_.reset();
      continue;
    }
    if (!step_due) return;
    // The latest due step, found from `now` directly: a jump never walks the steps.
    std::int64_t k = *next_step_;
    // With length 0.25, no swing and now = 2.3, this gives 10, walked back to 9 (2.25); earlier
    // missed steps are dropped.
    std::int64_t latest = floor_to_i64((now - origin_) / step_length_) + 1;
    for (int i = 0; i < MAX_STEP_WALK && step_start(latest) > now; ++i) --latest;
    if (latest > k && step_start(latest) <= now) k = latest;
    next_step_ = k + 1;
    stepped = true;
    play_step(k, callback);
  }
}

std::uint64_t Arp::pick_index(std::uint64_t c, std::uint64_t n, std::uint64_t period) {
  switch (mode_) {
    case ArpMode::Up:
    case ArpMode::Played:
      return c;
    case ArpMode::Down:
      return n - 1 - c;
    case ArpMode::UpDown:
      // For n = 4 the period is 6 and c runs 0 1 2 3 2 1, so neither end note repeats.
      return c < n ? c : period - c;
    case ArpMode::Random: {
      tarsen_dsp::xorshift::Xorshift32 rng{random_state_};
      std::uint64_t i = rng.next() % n;
      if (n > 1 && last_random_ && i == *last_random_) {
        // The offset from the last index is 1 to n - 1, so the same index cannot come twice
        // running: n = 4, last 3, offset 3 gives 2.
        i = (*last_random_ + rng.next() % (n - 1) + 1) % n;
      }
      random_state_ = rng.state;
      last_random_ = i;
      return i;
    }
  }
  return c;
}

void Arp::play_step(std::int64_t k, NoteCallback callback) {
  const std::uint64_t h = held_count_;
  const std::uint64_t n = h * octaves_;
  if (n == 0) return;
  const std::uint64_t period = (mode_ == ArpMode::UpDown && n >= 2) ? 2 * n - 2 : n;
  // Notes above 127 are passed over within the same step; after one full period without a playable
  // note the step stays silent.
  for (std::uint64_t tries = 0; tries < period; ++tries) {
    const std::uint64_t c = position_ % period;
    ++position_;
    const std::uint64_t i = pick_index(c, n, period);
    const Held& entry = mode_ == ArpMode::Played ? held_[i % h] : held_[order_[i % h]];
    // With two keys held, i = 3 is the second key one octave up.
    const std::uint64_t note = entry.key + 12 * (i / h);
    if (note >= 128) continue;
    const auto m = static_cast<std::uint8_t>(note);
    if (sounding_ && sounding_->channel == entry.channel && sounding_->note == m) {
      // The same note must be released first, or the release would end the new one.
      callback(release_event(entry.channel, m));
      callback(play_event(entry.channel, m, entry.velocity));
    } else if (sounding_) {
      // Overlap: the new note starts before the old one ends, so a Solo legato layer glides.
      callback(play_event(entry.channel, m, entry.velocity));
      callback(release_event(sounding_->channel, sounding_->note));
    } else {
      callback(play_event(entry.channel, m, entry.velocity));
    }
    const double start = step_start(k);
    // Gate is a share of the swung distance to the next step: length 0.25, swing 0.5 and gate 0.5
    // end step 0 at 0.1875.
    sounding_ = Sounding{start + gate_ * (step_start(k + 1) - start), entry.channel, m};
    return;
  }
}

void Arp::resync(double beat) {
  origin_ = 0.0;
  if (next_step_) next_step_ = first_step_from(beat);
  // After a jump back the old end could lie far ahead; moving it to `beat` lets the next advance
  // release the note.
  if (sounding_ && sounding_->end > beat + step_length_) sounding_->end = beat;
}

void Arp::clear(NoteCallback callback) {
  if (sounding_) callback(release_event(sounding_->channel, sounding_->note));
  forget();
}

// Unlike clear, sends no release for a sounding note.
void Arp::reset() { forget(); }

void Arp::forget() {
  sounding_.reset();
  next_step_.reset();
  held_count_ = 0;
  position_ = 0;
}

double Arp::next_event() const {
  // Infinity means nothing is pending.
  double t = std::numeric_limits<double>::infinity();
  if (next_step_) t = step_start(*next_step_);
  if (sounding_) t = std::min(t, sounding_->end);
  return t;
}

}  // namespace qel7t_engine::arp
