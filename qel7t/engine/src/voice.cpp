/*
 * Assigns notes to voices. A note-on spreads its stack over positions from -1 to 1, picks voices
 * (free or stolen ones in poly mode, the first n otherwise) and hands each to `start`, which sets
 * the voice up and adds it to the returned fire list unless it only glides. Solo notes also go
 * through a list of held keys, newest last, so a note-off can fall back to the previous key. A
 * voice is in use while `alive` is set and held while `gate` is set; releasing a key here clears
 * only `gate`.
 */
#include "qel7t-engine/voice.h"

#include <cmath>

#include "quillframe-bridge/check.h"

namespace qel7t_engine::voice {

namespace {

// Clamps before the cast, so a 64-bit count above VOICES cannot be cut down to some small number;
// 0 still gives one voice.
std::size_t stack_size(std::uint64_t count) {
  return count == 0 ? 1 : count > VOICES ? VOICES : static_cast<std::size_t>(count);
}

// NaN gives 0.
float unit_clamp(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

}  // namespace

// Outside `rnd`, n members are spaced evenly: n = 3 gives -1, 0, 1, and a single member sits at 0,
// which avoids dividing by n - 1 = 0. `geo` takes the square root of the distance from the centre
// and keeps its sign, so -0.25 becomes -0.5. Entries from n on stay 0.
StackPositions Voices::fill_stack_pos(std::size_t n, Distribution distribution) {
  StackPositions p{};
  n = n > VOICES ? VOICES : n;
  for (std::size_t i = 0; i < n; ++i) {
    if (distribution == Distribution::rnd) {
      p[i] = rng_spread.next_unit() * 2.0f - 1.0f;
      continue;
    }
    const float lin =
        n == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1) * 2.0f - 1.0f;
    p[i] = distribution == Distribution::geo ? std::copysign(std::sqrt(std::fabs(lin)), lin) : lin;
  }
  return p;
}

void Voices::start(std::size_t v, std::uint8_t ch, std::uint8_t k, float vel, float pos,
                   std::uint32_t g, bool legato_move, std::size_t n, const StackParams& params,
                   FireList& fired) {
  alive[v] = true;
  gate[v] = true;
  key[v] = k;
  channel[v] = ch;
  velocity[v] = unit_clamp(vel);
  detune[v] = params.detune * pos;
  stack_pos[v] = pos;
  group[v] = g;
  if (legato_move) return;  // keeps its envelopes and phases, glides to the new key
  pressure[v] = 0.0f;
  note_random[v] = rng_note.next_unit();
  // The steal search compares serials, so a retriggered voice counts as new while a gliding one,
  // which returned above, keeps its age.
  serial[v] = next_serial++;
  FireEntry e;
  e.voice = static_cast<std::uint8_t>(v);
  if (n >= 2) {
    e.random_phase = true;
    e.start_phase = rng_phase.next_unit() * unit_clamp(params.phase);
  }
  fired.push(e);
}

FireList Voices::note_on_stack(std::uint8_t ch, std::uint8_t k, const StackParams& params,
                               float vel) {
  FireList fired;
  // A mode switch drops what the other mode relied on: entering solo releases the sounding voices,
  // leaving it empties the held-key list.
  if (params.mode != mode) {
    if (params.mode == VoiceMode::solo) gate.fill(false);
    else held_count = 0;
    mode = params.mode;
  }
  const std::size_t n = stack_size(params.count);
  const StackPositions pos = fill_stack_pos(n, params.distribution);

  if (params.mode == VoiceMode::poly) {
    std::array<bool, VOICES> taken{};
    std::array<std::uint8_t, VOICES> order{};
    std::size_t m = 0;
    for (std::size_t v = 0; v < VOICES && m < n; ++v) {
      if (!alive[v]) {
        taken[v] = true;
        order[m++] = static_cast<std::uint8_t>(v);
      }
    }
    while (m < n) {
      // Released before held, then the oldest, then the lowest index.
      int victim = -1;
      for (std::size_t v = 0; v < VOICES; ++v) {
        if (!alive[v] || taken[v]) continue;
        if (victim < 0) {
          victim = static_cast<int>(v);
          continue;
        }
        const std::size_t b = static_cast<std::size_t>(victim);
        if (gate[v] != gate[b] ? !gate[v] : serial[v] < serial[b]) victim = static_cast<int>(v);
      }
      if (victim < 0) break;
      // The whole stack goes; members beyond n sound their release and stay unused.
      const std::uint32_t g = group[static_cast<std::size_t>(victim)];
      for (std::size_t v = 0; v < VOICES; ++v) {
        if (!alive[v] || taken[v] || group[v] != g) continue;
        // Voices that make it into `order` get their gate back in `start`; only the surplus stays
        // released. With n = 2, no free voice and a stolen stack of 3, two restart and one is left
        // with its gate off.
        gate[v] = false;
        taken[v] = true;
        if (m < n) order[m++] = static_cast<std::uint8_t>(v);
      }
    }
    const std::uint32_t g = next_group++;
    for (std::size_t i = 0; i < m; ++i)
      start(order[i], ch, k, vel, pos[i], g, false, n, params, fired);
  } else {
    const bool sounding = alive[0] && gate[0];
    // Has to be read before `push_held`, which leaves the list non-empty.
    const bool had_keys = held_count > 0;
    push_held(k);
    const bool legato = sounding && had_keys && params.legato;
    const std::uint32_t g = legato ? group[0] : next_group++;
    // A voice that is not sounding under the key cannot glide: it starts afresh, so a
    // stack widened mid-phrase gets triggered voices.
    for (std::size_t v = 0; v < n; ++v)
      start(v, ch, k, vel, pos[v], g, legato && alive[v] && gate[v], n, params, fired);
    for (std::size_t v = n; v < VOICES; ++v) gate[v] = false;
  }
  // Equal-power scaling: a stack of 4 gets 0.5.
  stack_gain = n >= 2 ? 1.0f / std::sqrt(static_cast<float>(n)) : 1.0f;
  return fired;
}

FireList Voices::note_off_stack(std::uint8_t ch, std::uint8_t k, const StackParams& params) {
  FireList fired;
  if (params.mode == VoiceMode::poly) {
    release_key(ch, k);
    return fired;
  }
  std::size_t at = held_count;
  for (std::size_t i = 0; i < held_count; ++i)
    if (held_keys[i] == k) at = i;
  if (at == held_count) {
    release_key(ch, k);
    return fired;
  }
  // Only releasing the newest key changes the sound. With 60 then 64 held, letting go of 60 just
  // shortens the list; letting go of 64 takes the voices back to 60.
  const bool top = at + 1 == held_count;
  remove_held(at);
  if (!top) return fired;
  if (held_count == 0) {
    // Every gated voice, not just the current width: "Width" may have narrowed since
    // the note started.
    gate.fill(false);
    return fired;
  }
  // Back to the previous key, as a note-on of it.
  const std::uint8_t back = held_keys[held_count - 1];
  const std::size_t n = stack_size(params.count);
  const std::uint32_t g = params.legato ? group[0] : next_group++;
  const StackPositions pos = fill_stack_pos(n, params.distribution);
  for (std::size_t v = 0; v < n; ++v)
    start(v, ch, back, velocity[v], pos[v], g, params.legato && alive[v] && gate[v], n, params,
          fired);
  for (std::size_t v = n; v < VOICES; ++v) gate[v] = false;
  return fired;
}

void Voices::channel_pressure(std::uint8_t ch, float p) {
  const float value = unit_clamp(p);
  for (std::size_t v = 0; v < VOICES; ++v)
    if (alive[v] && channel[v] == ch) pressure[v] = value;
}

void Voices::release_key(std::uint8_t ch, std::uint8_t k) {
  for (std::size_t v = 0; v < VOICES; ++v)
    if (alive[v] && gate[v] && channel[v] == ch && key[v] == k) gate[v] = false;
}

// A key already in the list moves to the end, so no key appears twice. A full list loses its first
// entry before the write, which keeps the index below MAX_HELD_KEYS.
void Voices::push_held(std::uint8_t k) {
  std::size_t at = held_count;
  for (std::size_t i = 0; i < held_count; ++i)
    if (held_keys[i] == k) at = i;
  if (at < held_count) remove_held(at);
  else if (held_count == MAX_HELD_KEYS) remove_held(0);  // drop the oldest
  held_keys[held_count++] = k;
}

void Voices::remove_held(std::size_t index) {
  quillframe_bridge::check::holds(index < held_count, "held key index within the stack");
  for (std::size_t i = index; i + 1 < held_count; ++i) held_keys[i] = held_keys[i + 1];
  --held_count;
}

}  // namespace qel7t_engine::voice
