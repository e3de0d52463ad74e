// The factory presets heard through the CLAP ABI: each plays one phrase (a held chord,
// single low and high notes, soft and hard) cleanly, every sound is its own, each on a
// phrase of its kind is as loud as the set and, where played with attack, brighter struck
// harder, those with reverb play evenly up the keyboard and those with an echo evenly
// from one held key to the next, a split's two sides are as loud
// as each other, each played as hard as its comment invites keeps its true peak clear of
// full scale (struck again and again and held on the pedal too), every layer without a
// vibrato its comment names holds its pitch, each plays evenly over its range and from
// strike to strike, pads hold their notes, and each does what its name and comment
// promise where a measure exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "clap-test-host/events.h"
#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "dsp_test/loudness.h"
#include "dsp_test/signal.h"
#include "dsp_test/spectrum.h"
#include "qel7t/factory_presets.h"
#include "qel7t/params.h"

namespace {

using clap_test_host::InputEvents;
using clap_test_host::OutputEvents;
using quillframe_model::preset::Preset;

constexpr const char* ID = "labs.tarsen.qel7t";
constexpr double FS = 48000.0;
constexpr std::uint32_t BLOCK = 512;

std::uint64_t frames(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * FS)); }

// The row of that name; the name checks change a few on top of a preset.
std::uint32_t row(std::string_view name) {
  for (const auto& spec : qel7t::PARAMS)
    if (spec.name == name) return spec.id;
  ADD_FAILURE() << "no row " << name;
  return 0;
}

// The preset's own value of the row of that name.
double preset_value(std::size_t preset, std::string_view name) {
  const auto parsed = Preset::parse(qel7t::FACTORY_PRESETS.at(preset).text);
  EXPECT_TRUE(parsed.ok());
  const auto values = parsed->values_for(qel7t::PARAMS);
  for (std::size_t i = 0; i < qel7t::PARAMS.size(); ++i)
    if (qel7t::PARAMS[i].name == name) return values[i];
  ADD_FAILURE() << "no row " << name;
  return 0.0;
}

constexpr int CHORD[] = {43, 52, 55, 60, 64};  // G2 E3 G3 C4 E4: both sides of C3 and of C4
constexpr int LOW = 36;
constexpr int HIGH = 72;
constexpr double SOFT = 40.0 / 127.0;
constexpr double HARD = 110.0 / 127.0;
constexpr double CHORD_HELD = 1.5;

struct Audio {
  std::vector<float> left;
  std::vector<float> right;

  std::size_t size() const { return left.size(); }
  // (L + R) / 2 over [from, to) seconds.
  std::vector<float> mid(double from, double to) const {
    std::vector<float> out;
    for (std::size_t i = frames(from); i < std::min<std::size_t>(frames(to), size()); ++i)
      out.push_back(0.5f * (left[i] + right[i]));
    return out;
  }
  std::vector<float> side(double from, double to) const {
    std::vector<float> out;
    for (std::size_t i = frames(from); i < std::min<std::size_t>(frames(to), size()); ++i)
      out.push_back(0.5f * (left[i] - right[i]));
    return out;
  }
  // K-weighted loudness over [from, to) seconds, in LUFS.
  double lufs(double from, double to) const {
    const std::size_t a = std::min<std::size_t>(frames(from), size()), b = std::min<std::size_t>(frames(to), size());
    return dsp_test::integrated_lufs(std::span<const float>(left).subspan(a, b - a),
                                     std::span<const float>(right).subspan(a, b - a), FS);
  }
  // The right channel's K-weighted loudness over the left's, in dB: how far the sound
  // leans right.
  double right_over_left_db() const {
    return dsp_test::integrated_lufs(right, right, FS) - dsp_test::integrated_lufs(left, left, FS);
  }
  double rms(double from, double to) const {
    std::vector<float> both;
    for (std::size_t i = frames(from); i < std::min<std::size_t>(frames(to), size()); ++i) {
      both.push_back(left[i]);
      both.push_back(right[i]);
    }
    return dsp_test::rms(both);
  }
};

struct Event {
  double at;  // seconds
  std::function<void(InputEvents&, std::uint32_t)> add;
};
Event on(double at, int key, double velocity) {
  return {at, [=](InputEvents& in, std::uint32_t t) { in.note_on(t, key, velocity); }};
}
Event off(double at, int key) {
  return {at, [=](InputEvents& in, std::uint32_t t) { in.note_off(t, key); }};
}
Event midi(double at, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  return {at, [=](InputEvents& in, std::uint32_t t) { in.midi(t, status, d1, d2); }};
}
Event param(double at, std::uint32_t row, double value) {
  return {at, [=](InputEvents& in, std::uint32_t t) { in.param_value(t, row, value); }};
}

// Settling time after the preset's values reach the engine, before the first note.
constexpr double LEAD_IN = 0.05;

// Renders `seconds` of one fresh instance playing the preset; event times count from the
// end of the lead-in, and the audio returned starts there too. With `until_silent`, stops
// early once 50 ms in a row stay below `until_silent` (linear) after `silent_after`.
Audio render(std::size_t preset, std::vector<Event> events, double seconds, double silent_after = -1.0,
             double until_silent = 0.0) {
  clap_test_host::Module module(QEL7T_MODULE_PATH);
  clap_test_host::Host host;
  clap_test_host::Plugin plugin(module, host, ID);
  EXPECT_TRUE(module.loaded()) << module.error();
  EXPECT_TRUE(plugin.created() && plugin.init());
  EXPECT_TRUE(plugin.activate(FS, BLOCK));
  EXPECT_TRUE(plugin.start_processing());

  const auto parsed = Preset::parse(qel7t::FACTORY_PRESETS.at(preset).text);
  EXPECT_TRUE(parsed.ok());
  const auto values = parsed->values_for(qel7t::PARAMS);
  std::vector<Event> all;
  for (std::uint32_t row = 0; row < values.size(); ++row) all.push_back(param(-LEAD_IN, row, values[row]));
  for (auto& e : events) all.push_back(std::move(e));
  std::stable_sort(all.begin(), all.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

  Audio a;
  const std::uint64_t lead = frames(LEAD_IN);
  const std::uint64_t total = lead + frames(seconds);
  std::size_t next = 0;
  std::uint64_t quiet = 0;
  for (std::uint64_t done = 0; done < total;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(BLOCK, total - done));
    InputEvents in;
    OutputEvents out;
    out.reserve(4096);
    while (next < all.size() && frames(all[next].at + LEAD_IN) < done + n) {
      const auto at = frames(std::max(0.0, all[next].at + LEAD_IN));
      all[next].add(in, static_cast<std::uint32_t>(at > done ? at - done : 0));
      ++next;
    }
    const auto b = plugin.process(n, in, out);
    EXPECT_EQ(b.status, CLAP_PROCESS_CONTINUE);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (done + i < lead) continue;
      a.left.push_back(b.out[0][i]);
      a.right.push_back(b.out[1][i]);
    }
    done += n;
    if (silent_after >= 0.0 && done > lead + frames(silent_after)) {
      const double loud = std::max(dsp_test::peak(b.out[0]), dsp_test::peak(b.out[1]));
      quiet = loud < until_silent ? quiet + n : 0;
      if (quiet >= frames(0.05)) break;
    }
  }
  plugin.stop_processing();
  plugin.deactivate();
  return a;
}

std::string name_of(std::size_t preset) { return std::string(qel7t::FACTORY_PRESETS.at(preset).name); }

std::size_t index_of(std::string_view name) {
  for (std::size_t i = 0; i < qel7t::FACTORY_PRESETS.size(); ++i)
    if (qel7t::FACTORY_PRESETS[i].name == name) return i;
  ADD_FAILURE() << "no factory preset " << name;
  return 0;
}

std::vector<Event> chord(double velocity, double held) {
  std::vector<Event> events;
  for (int key : CHORD) {
    events.push_back(on(0.0, key, velocity));
    events.push_back(off(held, key));
  }
  return events;
}

// Power in third-octave bands from 25 Hz to 16 kHz, in dB relative to the total.
std::vector<double> third_octaves(std::span<const float> x) {
  const dsp_test::Spectrum s(x, FS);
  std::vector<double> bands;
  double total = 0.0;
  for (int b = -16; b <= 13; ++b) {
    const double centre = 1000.0 * std::pow(2.0, b / 3.0);
    const double lo = centre * std::pow(2.0, -1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
    double power = 0.0;
    for (std::size_t k = s.bin_of(lo); k < s.bin_of(hi); ++k) power += s.magnitude(k) * s.magnitude(k);
    bands.push_back(power);
    total += power;
  }
  for (auto& band : bands) band = 10.0 * std::log10(std::max(band / total, 1e-8));
  return bands;
}

double spectral_distance_db(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double(a.size()));
}

// Power-weighted mean frequency over 20 Hz to 20 kHz: how bright a stretch sounds.
double centroid_hz(std::span<const float> x) {
  const dsp_test::Spectrum s(x, FS);
  double weighted = 0.0, power = 0.0;
  for (std::size_t k = s.bin_of(20.0); k <= s.bin_of(20000.0); ++k) {
    const double p = s.magnitude(k) * s.magnitude(k);
    weighted += p * double(k) * s.bin_hz();
    power += p;
  }
  return power > 0.0 ? weighted / power : 0.0;
}

// The power above `hz` against the whole, in dB.
double high_share_db(std::span<const float> x, double hz) {
  const dsp_test::Spectrum s(x, FS);
  double high = 0.0, power = 0.0;
  for (std::size_t k = 1; k < s.bins(); ++k) {
    const double p = s.magnitude(k) * s.magnitude(k);
    power += p;
    if (double(k) * s.bin_hz() >= hz) high += p;
  }
  return 10.0 * std::log10(high / power + 1e-30);
}

// The fundamental near `hz` in successive 2048-frame windows, 512 frames apart.
std::vector<double> pitch_track(std::span<const float> x, double hz) {
  std::vector<double> out;
  for (std::size_t at = 0; at + 2048 <= x.size(); at += 512) {
    const dsp_test::Spectrum s(x.subspan(at, 2048), FS);
    out.push_back(s.peak_hz(hz * 0.8, hz * 1.25));
  }
  return out;
}

double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// The power from the fourth harmonic up against the whole, in dB: how bright a note
// sounds whatever its level. The edge lies midway between the third and fourth.
double upper_share_db(std::span<const float> x, int key) { return high_share_db(x, 3.5 * key_hz(key)); }

// How much brighter the key sounds struck at velocity 1 than at 0.25 (each from a fresh
// instance, over the first half second).
double velocity_brightening_db(std::size_t p, int key) {
  const auto share = [&](double velocity) {
    const Audio a = render(p, {on(0.0, key, velocity), off(0.5, key)}, 0.5);
    return upper_share_db(a.mid(0.0, 0.5), key);
  };
  return share(1.0) - share(0.25);
}

// How a note glides in when `to` is struck after `from`: the time from the strike until
// the fundamental stays within 10 % of the way from `from` to `to` of its goal, in
// seconds (0 when it never settles), read in 2048-frame looks that start at the strike or
// later (a look across a note's onset reads its click, not its pitch), so a note that
// starts on its pitch reads as the first look's centre, 21 ms. Echoes are off: they bring
// back the old pitch. `from` sounds for half a second; `to` follows `rest` seconds after
// its release, or overlaps it by 0.1 s when `rest` is 0.
double glide_seconds(std::size_t p, int from, int to, double rest) {
  const double struck = 0.5 + rest;
  const double released = rest > 0.0 ? 0.5 : struck + 0.1;
  const Audio a = render(p,
                         {param(-LEAD_IN / 2, row("Delay"), 0.0), on(0.0, from, HARD), off(released, from),
                          on(struck, to, HARD), off(struck + 0.7, to)},
                         struck + 0.4);
  const auto x = a.mid(struck, struck + 0.4);
  constexpr std::size_t WINDOW = 2048, HOP = 256;
  const double lo = key_hz(std::min(from, to)) * 0.85, hi = key_hz(std::max(from, to)) * 1.15;
  const double start = dsp_test::cents(key_hz(from), 1.0), span = dsp_test::cents(key_hz(to), key_hz(from));
  double settled = 0.0;
  for (std::size_t at = 0; at + WINDOW <= x.size(); at += HOP) {
    const dsp_test::Spectrum s(std::span<const float>(x).subspan(at, WINDOW), FS);
    const double moved = (dsp_test::cents(s.peak_hz(lo, hi), 1.0) - start) / span;
    if (settled == 0.0 && std::fabs(moved - 1.0) <= 0.1) settled = double(at + WINDOW / 2) / FS;
    if (std::fabs(moved - 1.0) > 0.1) settled = 0.0;
  }
  return settled;
}

class FactorySound : public ::testing::TestWithParam<std::size_t> {};

// The phrase: the chord held, then single low and high notes hard, then soft.
TEST_P(FactorySound, PlaysThePhraseCleanlyAndFallsSilent) {
  const std::size_t p = GetParam();
  auto events = chord(HARD, CHORD_HELD);
  double at = CHORD_HELD + 0.5;
  for (const double velocity : {HARD, SOFT}) {
    for (const int key : {LOW, HIGH}) {
      events.push_back(on(at, key, velocity));
      events.push_back(off(at + 0.5, key));
      at += 0.75;
    }
  }
  const double last_release = at - 0.25;
  const Audio a = render(p, std::move(events), last_release + 10.0, last_release, dsp_test::from_db(-80.0));

  EXPECT_TRUE(dsp_test::all_finite(a.left) && dsp_test::all_finite(a.right));
  const double peak = std::max(dsp_test::peak(a.left), dsp_test::peak(a.right));
  EXPECT_LE(peak, 1.0);
  EXPECT_GT(a.rms(0.3, CHORD_HELD), dsp_test::from_db(-40.0));
  // Rendering stopped early once the tail fell below -80 dBFS for 50 ms.
  const double heard_until = double(a.size()) / FS;
  EXPECT_LT(heard_until, last_release + 10.0) << "still above -80 dBFS 10 s after the last release";
  std::printf("  %-22s peak %6.1f dBFS, silent %.2f s after the last release\n", name_of(p).c_str(),
              dsp_test::db(peak), heard_until - last_release);
}

// Each single note, from a fresh instance, soft and hard.
TEST_P(FactorySound, HardNotesAreLouderThanSoftOnes) {
  const std::size_t p = GetParam();
  for (const int key : {LOW, HIGH}) {
    const Audio soft = render(p, {on(0.0, key, SOFT), off(0.5, key)}, 0.5);
    const Audio hard = render(p, {on(0.0, key, HARD), off(0.5, key)}, 0.5);
    const double soft_db = dsp_test::db(soft.rms(0.0, 0.5)), hard_db = dsp_test::db(hard.rms(0.0, 0.5));
    EXPECT_GT(hard_db, soft_db + 1.0) << "key " << key;
    std::printf("  %-22s key %d: soft %6.1f dB, hard %6.1f dB\n", name_of(p).c_str(), key, soft_db, hard_db);
  }
}

std::string test_name(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const char c : name_of(info.param))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Each, FactorySound, ::testing::Range<std::size_t>(0, qel7t::FACTORY_PRESET_COUNT),
                         test_name);

// Every pair of sounds apart in tone by 3 dB RMS over the third-octave bands of the
// held chord. Levels are matched by loudness on each sound's own phrase, below: a chord
// says little of a solo bass's level.
TEST(FactorySet, EverySoundIsItsOwn) {
  std::vector<std::vector<double>> spectra;
  for (std::size_t p = 0; p < qel7t::FACTORY_PRESET_COUNT; ++p) {
    const Audio a = render(p, chord(HARD, CHORD_HELD), CHORD_HELD);
    spectra.push_back(third_octaves(a.mid(0.3, CHORD_HELD)));
  }
  for (std::size_t a = 0; a < spectra.size(); ++a) {
    for (std::size_t b = a + 1; b < spectra.size(); ++b) {
      EXPECT_GE(spectral_distance_db(spectra[a], spectra[b]), 3.0) << name_of(a) << " and " << name_of(b);
    }
  }
}

// The phrases the presets are played on, one for each kind of sound: start, key,
// velocity and length of each note.
struct Note {
  double at;
  int key;
  double velocity;
  double length;
};
using Phrase = std::vector<Note>;

// Low notes, some overlapping (the solo basses glide there), soft and hard.
const Phrase BASS_LINE{{0.0, 33, 0.9, 0.35},  {0.4, 33, 0.55, 0.2}, {0.7, 36, 0.8, 0.3},  {1.05, 40, 0.7, 0.3},
                       {1.3, 38, 1.0, 0.5},   {1.9, 31, 0.65, 0.6}, {2.6, 33, 0.9, 0.8}};
// A melody around C5, some notes overlapping.
const Phrase LEAD_LINE{{0.0, 67, 0.8, 0.45}, {0.5, 69, 0.65, 0.25}, {0.75, 71, 0.9, 0.5}, {1.2, 74, 1.0, 0.7},
                       {1.9, 72, 0.6, 0.3},  {2.25, 71, 0.8, 0.3},  {2.5, 67, 0.9, 0.9}};
// Two chords held in turn, then a single note over the second.
const Phrase PAD_CHORDS{{0.0, 48, 0.8, 2.6},  {0.0, 55, 0.8, 2.6},  {0.0, 60, 0.8, 2.6},  {0.0, 64, 0.8, 2.6},
                        {2.5, 45, 0.7, 2.5},  {2.5, 52, 0.7, 2.5},  {2.5, 57, 0.7, 2.5},  {2.5, 60, 0.7, 2.5},
                        {3.5, 72, 0.75, 1.5}};
// Struck chords and single notes, hard and soft.
const Phrase STRUCK_KEYS{{0.0, 60, 0.8, 0.8},  {0.0, 64, 0.8, 0.8},  {0.0, 67, 0.8, 0.8}, {1.0, 72, 1.0, 0.4},
                         {1.5, 76, 0.55, 0.4}, {2.0, 57, 0.7, 1.5},  {2.0, 60, 0.7, 1.5}, {2.0, 64, 0.7, 1.5}};
// A chord held below C4 (arpeggiated there) under pad chords from C4 up.
const Phrase ARP_UNDER_PADS{{0.0, 45, 0.85, 3.0}, {0.0, 48, 0.85, 3.0}, {0.0, 52, 0.85, 3.0},
                            {1.0, 60, 0.7, 2.5},  {1.0, 64, 0.7, 2.5},  {1.0, 67, 0.7, 2.5}};
// A bass line below C3 under a melody from C3 up.
const Phrase BASS_UNDER_LEAD{{0.0, 36, 0.9, 0.45},  {0.5, 36, 0.6, 0.2}, {0.75, 43, 0.8, 0.4}, {1.25, 41, 0.9, 0.7},
                             {2.0, 36, 0.7, 0.9},   {0.0, 67, 0.8, 0.7}, {0.75, 72, 0.9, 0.6}, {1.3, 71, 0.7, 0.3},
                             {1.55, 67, 1.0, 1.2}};

std::vector<Event> events_of(const Phrase& phrase) {
  std::vector<Event> events;
  for (const Note& n : phrase) {
    events.push_back(on(n.at, n.key, n.velocity));
    events.push_back(off(n.at + n.length, n.key));
  }
  return events;
}

double end_of(const Phrase& phrase) {
  double end = 0.0;
  for (const Note& n : phrase) end = std::max(end, n.at + n.length);
  return end;
}

// The phrase each preset is played on, and the keys whose tone velocity must open (none
// for pads); the leads across a melody's range, G3 to G5.
struct Sound {
  const char* preset;
  const Phrase& phrase;
  std::vector<int> bright_keys;
  double brighter_db;
};
const std::vector<int> LEAD_RANGE{55, 67, 79}, NONE;
const Sound SOUNDS[] = {
    {"Filter Envelope Bass", BASS_LINE, {36}, 3.0},
    {"Ladder Bass", BASS_LINE, {36}, 3.0},
    {"Wide Sub", BASS_LINE, {36}, 3.0},
    {"Dual Layer Pad", PAD_CHORDS, NONE, 0.0},
    {"Dual Locked Sweep", PAD_CHORDS, NONE, 0.0},
    {"Phase Mod Bell", STRUCK_KEYS, {60, 72}, 4.0},
    {"Sync Lead", LEAD_LINE, LEAD_RANGE, 3.0},
    {"Unlocked PWM", LEAD_LINE, LEAD_RANGE, 3.0},
    {"Wheel Vibrato Lead", LEAD_LINE, LEAD_RANGE, 3.0},
    {"Wide Unison Lead", LEAD_LINE, LEAD_RANGE, 3.0},
    {"Drifting Pad", PAD_CHORDS, NONE, 0.0},
    {"Pressure Pad", PAD_CHORDS, NONE, 0.0},
    {"PWM Strings", PAD_CHORDS, NONE, 0.0},
    {"Split Arp and Pad", ARP_UNDER_PADS, {48}, 3.0},
    {"Split Bass and Lead", BASS_UNDER_LEAD, {36, 55, 67, 79}, 3.0},
};

// Each preset on the phrase of its kind: loudness matched to the set's median, leaning
// to neither side by more than 1.5 dB, peaks under the ceiling, and the sounds that are
// played with attack (basses, keys, leads, plucks) brighter when struck harder, not just
// louder; the leads so across a melody's range, G3 to G5.
TEST(FactorySet, EachPresetOnItsPhraseIsLevelMatchedAndAnswersVelocity) {
  ASSERT_EQ(std::size(SOUNDS), qel7t::FACTORY_PRESET_COUNT);

  std::vector<double> loudness;
  for (const Sound& sound : SOUNDS) {
    SCOPED_TRACE(sound.preset);
    const std::size_t p = index_of(sound.preset);
    const Audio a = render(p, events_of(sound.phrase), end_of(sound.phrase) + 1.5);
    loudness.push_back(dsp_test::integrated_lufs(a.left, a.right, FS));
    const double right_over_left = a.right_over_left_db();
    const double peak = dsp_test::db(std::max(dsp_test::peak(a.left), dsp_test::peak(a.right)));
    char line[160];
    std::snprintf(line, sizeof line, "  %-22s %6.1f LUFS, right %+4.1f dB over left, peak %5.1f dBFS", sound.preset,
                  loudness.back(), right_over_left, peak);
    std::string report = line;
    std::vector<double> brighter;
    for (const int key : sound.bright_keys) {
      brighter.push_back(velocity_brightening_db(p, key));
      std::snprintf(line, sizeof line, ", key %d %+5.1f dB brighter struck hard", key, brighter.back());
      report += line;
    }
    std::printf("%s\n", report.c_str());
    EXPECT_LE(peak, -0.3);
    EXPECT_NEAR(right_over_left, 0.0, 1.5);
    for (std::size_t k = 0; k < brighter.size(); ++k)
      EXPECT_GE(brighter[k], sound.brighter_db) << "key " << sound.bright_keys[k];
  }
  auto sorted = loudness;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (std::size_t i = 0; i < loudness.size(); ++i) EXPECT_NEAR(loudness[i], median, 2.0) << SOUNDS[i].preset;
  std::printf("  median %.1f LUFS\n", median);
}

std::string comment_of(std::size_t preset) {
  const auto parsed = Preset::parse(qel7t::FACTORY_PRESETS.at(preset).text);
  EXPECT_TRUE(parsed.ok());
  return parsed->comment.value_or("");
}

// A chord struck four times a quarter second apart, at full velocity, each time let go
// just before the next: the last strikes' rings add up under the new one.
const Phrase STRUCK_FOUR_TIMES = [] {
  Phrase out;
  for (int i = 0; i < 4; ++i)
    for (const int key : {60, 64, 67, 72}) out.push_back({0.25 * i, key, 1.0, 0.24});
  return out;
}();
// C3 to C6 up the C major chord, a note every 150 ms, each let go at once: with the
// pedal down all ten ring on together until it is lifted.
const Phrase PEDAL_ARPEGGIO = [] {
  Phrase out;
  const int keys[] = {48, 52, 55, 60, 64, 67, 72, 76, 79, 84};
  for (std::size_t i = 0; i < std::size(keys); ++i) out.push_back({0.15 * double(i), keys[i], 1.0, 0.1});
  return out;
}();
// C, A minor, F and G, four notes each from F2 to E4, in turn at full velocity, a second
// each and each let go just before the next with the pedal held down throughout: every
// note rings on, a shared one struck again, until it is lifted.
const Phrase PEDAL_CHORDS = [] {
  Phrase out;
  const int chords[4][4] = {{48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57}, {43, 50, 55, 59}};
  for (int i = 0; i < 4; ++i)
    for (const int key : chords[i]) out.push_back({1.0 * i, key, 1.0, 0.9});
  return out;
}();
// Every key from E1 to E4 in turn, each held a second at full velocity: detuned voices
// drift into step and peak higher the longer they are held.
const Phrase EVERY_BASS_KEY = [] {
  Phrase out;
  for (int key = 28; key <= 64; ++key) out.push_back({1.0 * (key - 28), key, 1.0, 1.0});
  return out;
}();

// Each preset played as hard as its comment invites stays 0.5 dB under full scale as a
// converter rebuilds it (the true peak), which leaves the limiter's look-ahead room:
// its phrase with every note at full velocity, again with the mod wheel up where the
// comment names the wheel, a four-note chord struck at full velocity and held where it
// names chords; keys, pads, duals and the other sounds whose comment names chords also
// with a chord struck again and again, an arpeggio held on the pedal and four chords
// played in turn on it, and basses over every key of their range, with the wheel up too
// where the comment names it.
class FactoryHeadroom : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FactoryHeadroom, LeavesHalfADecibelOfTruePeakHeadroomPlayedHard) {
  const Sound& sound = SOUNDS[GetParam()];
  const std::size_t p = index_of(sound.preset);
  const std::string comment = comment_of(p);
  Phrase hard = sound.phrase;
  for (Note& n : hard) n.velocity = 1.0;
  const Phrase chord{{0.0, 48, 1.0, 2.0}, {0.0, 55, 1.0, 2.0}, {0.0, 60, 1.0, 2.0}, {0.0, 64, 1.0, 2.0}};

  struct Way {
    const char* name;
    const Phrase& phrase;
    bool wheel_up;
    double pedal_held = 0.0;  // seconds the pedal stays down after the last note ends
  };
  const bool wheel = comment.find("wheel") != std::string::npos;
  std::vector<Way> ways{{"its phrase", hard, false}};
  if (wheel) ways.push_back({"its phrase, wheel up", hard, true});
  if (comment.find("chord") != std::string::npos) ways.push_back({"a chord", chord, false});
  // Played as a keyboard player does: a chord struck again and again, an arpeggio over
  // three octaves and chords in turn held on the pedal; a bass every key of its range.
  const std::string_view category = qel7t::FACTORY_PRESETS[p].category;
  if (category == "Keys" || category == "Pad" || category == "Dual" || comment.find("chord") != std::string::npos) {
    ways.push_back({"a chord struck four times", STRUCK_FOUR_TIMES, false});
    ways.push_back({"an arpeggio on the pedal", PEDAL_ARPEGGIO, false, 6.0});
    ways.push_back({"chords on the pedal", PEDAL_CHORDS, false, 2.0});
  }
  if (category == "Bass") {
    ways.push_back({"every key", EVERY_BASS_KEY, false});
    if (wheel) ways.push_back({"every key, wheel up", EVERY_BASS_KEY, true});
  }

  std::string report = "  " + std::string(sound.preset) + ":";
  for (const Way& way : ways) {
    auto events = events_of(way.phrase);
    if (way.wheel_up) events.push_back(midi(-LEAD_IN / 2, 0xB0, 1, 127));
    if (way.pedal_held > 0.0) {
      events.push_back(midi(-LEAD_IN / 2, 0xB0, 64, 127));
      events.push_back(midi(end_of(way.phrase) + way.pedal_held, 0xB0, 64, 0));
    }
    const Audio a = render(p, std::move(events), end_of(way.phrase) + way.pedal_held + 1.0);
    const double dbtp = dsp_test::db(std::max(dsp_test::true_peak(a.left), dsp_test::true_peak(a.right)));
    EXPECT_LE(dbtp, -0.5) << way.name;
    char line[80];
    std::snprintf(line, sizeof line, " %s %+.2f dBTP;", way.name, dbtp);
    report += line;
  }
  std::printf("%s\n", report.c_str());
}

std::string sound_name(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const char c : std::string_view(SOUNDS[info.param].preset))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Each, FactoryHeadroom, ::testing::Range<std::size_t>(0, std::size(SOUNDS)), sound_name);

// A held note of every layer whose comment names no vibrato holds its pitch with the
// wheel down, Layer 2 switched on alone too where the preset leaves it off (a leads'
// vibrato comes with the wheel): it moves less than a cent over a second once the filter
// envelopes have settled (a closing filter tilts the spectrum, which reads as a slight
// bend). Read on the first harmonic from 400 Hz up in 4096-frame looks, within a
// quarter of the fundamental of it, so neighbouring harmonics and those of an oscillator
// an octave down stay out. Echoes are off, as their old pitches would blur the track;
// the arpeggio is read with its arpeggiator off, on the note it would repeat, unison
// stacks as one voice and detuned pairs as one oscillator, as detuned voices beat and so
// read as moving, and the drifting pad's second layer without the drift its comment
// names.
struct Still {
  const char* preset;
  int key;
  std::vector<std::pair<const char*, double>> set;  // rows changed for the look
};
const std::vector<std::pair<const char*, double>> AS_IS;
const std::vector<std::pair<const char*, double>> LAYER_2_ALONE{{"Layer 2", 1.0}, {"L1 Layer Mute", 1.0}};
const Still STILL[] = {
    {"Filter Envelope Bass", 48, AS_IS},
    {"Filter Envelope Bass", 48, LAYER_2_ALONE},
    {"Ladder Bass", 48, AS_IS},
    {"Ladder Bass", 48, LAYER_2_ALONE},
    {"Wide Sub", 48, {{"L2 Width", 0.0}}},
    {"Phase Mod Bell", 72, AS_IS},
    {"Phase Mod Bell", 72, LAYER_2_ALONE},
    {"Sync Lead", 72, AS_IS},
    {"Sync Lead", 72, LAYER_2_ALONE},
    {"Unlocked PWM", 72, LAYER_2_ALONE},
    {"Wheel Vibrato Lead", 72, LAYER_2_ALONE},
    {"Wide Unison Lead", 72, {{"L1 Width", 0.0}}},
    {"Wide Unison Lead", 72, LAYER_2_ALONE},
    {"Drifting Pad", 72, {{"Layer 2", 1.0}, {"L1 Layer Mute", 1.0}, {"Drift", 0.0}}},
    {"Pressure Pad", 72, LAYER_2_ALONE},
    {"PWM Strings", 72, LAYER_2_ALONE},
    {"Split Arp and Pad", 48, {{"L2 Arp", 0.0}}},
    {"Split Arp and Pad", 72, {{"L1 Width", 0.0}}},
    {"Split Bass and Lead", 45, AS_IS},
    {"Split Bass and Lead", 72, {{"L1 Osc 2 Level", 0.0}}},
};

class FactoryStillPitch : public ::testing::TestWithParam<Still> {};

TEST_P(FactoryStillPitch, HeldNoteHoldsItsPitchWithTheWheelDown) {
  const Still& still = GetParam();
  std::vector<Event> events{param(-LEAD_IN / 2, row("Delay"), 0.0), param(-LEAD_IN / 2, row("Reverb"), 0.0),
                            midi(-LEAD_IN / 2, 0xB0, 1, 0), on(0.0, still.key, HARD)};
  for (const auto& [name, value] : still.set) events.push_back(param(-LEAD_IN / 2, row(name), value));
  const Audio a = render(index_of(still.preset), std::move(events), 1.6);
  const double fundamental = key_hz(still.key);
  const double hz = std::ceil(400.0 / fundamental) * fundamental;
  const auto x = a.mid(0.6, 1.6);
  std::vector<double> track;
  for (std::size_t at = 0; at + 4096 <= x.size(); at += 512) {
    const dsp_test::Spectrum s(std::span<const float>(x).subspan(at, 4096), FS);
    track.push_back(s.peak_hz(hz - fundamental / 4, hz + fundamental / 4));
  }
  const auto [lo, hi] = std::minmax_element(track.begin(), track.end());
  const double swing = dsp_test::cents(*hi, *lo);
  EXPECT_LT(swing, 1.0);
  std::printf("  %-22s key %d: pitch swing %.2f ct\n", still.preset, still.key, swing);
}

std::string still_name(const ::testing::TestParamInfo<Still>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.preset))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  name += "Key" + std::to_string(info.param.key);
  for (const auto& [row, value] : info.param.set)
    if (std::string_view(row) == "Layer 2") name += "Layer2";
  return name;
}

INSTANTIATE_TEST_SUITE_P(WithoutVibrato, FactoryStillPitch, ::testing::ValuesIn(STILL), still_name);

// The keyboard played evenly. The reverb's eight lines ring a steady tone that lands on
// one of their modes far louder than its neighbour, the more so the longer it rings and
// the more of it is mixed in; the presets that use it must still play evenly.
constexpr int SCAN_LOWEST = 36, SCAN_HIGHEST = 84;
constexpr double SCAN_VELOCITY = 0.7, SCAN_NOTE = 0.6;
// A note is heard for its 0.6 s and the first 0.2 s of its release and echoes.
constexpr double SCAN_HEARD = 0.8;
// Repeated strikes lie this far apart: each comes as the last one's tail fades, three
// quarters further through the reverb's 2 s modulation cycle.
constexpr double STRIKES_APART = 3.5;

// Each key from 36 to 84 from a fresh instance, K-weighted, in LUFS.
std::vector<double> keyboard_loudness(std::size_t p) {
  std::vector<double> lufs;
  for (int key = SCAN_LOWEST; key <= SCAN_HIGHEST; ++key) {
    const Audio a = render(p, {on(0.0, key, SCAN_VELOCITY), off(SCAN_NOTE, key)}, SCAN_HEARD);
    lufs.push_back(a.lufs(0.0, SCAN_HEARD));
  }
  return lufs;
}

// The key that stands out most above the mean of its two neighbours: the one on the
// reverb's strongest mode, where its slow modulation and the voice's drift move it most.
int most_prominent_key(const std::vector<double>& lufs) {
  std::size_t best = 1;
  const auto prominence = [&](std::size_t i) { return lufs[i] - 0.5 * (lufs[i - 1] + lufs[i + 1]); };
  for (std::size_t i = 2; i + 1 < lufs.size(); ++i)
    if (prominence(i) > prominence(best)) best = i;
  return SCAN_LOWEST + static_cast<int>(best);
}

// The presets whose row of that name stands at 0.5 or more: an effect switched on, a
// level held.
std::vector<std::size_t> presets_with(std::string_view name) {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < qel7t::FACTORY_PRESET_COUNT; ++p)
    if (preset_value(p, name) >= 0.5) out.push_back(p);
  return out;
}

class FactoryKeyboard : public ::testing::TestWithParam<std::size_t> {};

// Neighbouring keys within 3 dB, and the most prominent key struck four times in one
// instance within 2 dB.
TEST_P(FactoryKeyboard, PlaysEvenlyFromKeyToKeyAndStrikeToStrike) {
  const std::size_t p = GetParam();
  const auto lufs = keyboard_loudness(p);
  double worst_step = 0.0;
  int worst_key = SCAN_LOWEST;
  for (std::size_t i = 1; i < lufs.size(); ++i) {
    const double step = std::fabs(lufs[i] - lufs[i - 1]);
    EXPECT_LE(step, 3.0) << "keys " << SCAN_LOWEST + int(i) - 1 << " and " << SCAN_LOWEST + int(i);
    if (step > worst_step) {
      worst_step = step;
      worst_key = SCAN_LOWEST + int(i) - 1;
    }
  }

  const int key = most_prominent_key(lufs);
  std::vector<Event> strikes;
  for (int i = 0; i < 4; ++i) {
    strikes.push_back(on(i * STRIKES_APART, key, SCAN_VELOCITY));
    strikes.push_back(off(i * STRIKES_APART + SCAN_NOTE, key));
  }
  const Audio a = render(p, std::move(strikes), 3 * STRIKES_APART + SCAN_HEARD);
  std::vector<double> struck;
  for (int i = 0; i < 4; ++i) struck.push_back(a.lufs(i * STRIKES_APART, i * STRIKES_APART + SCAN_HEARD));
  const auto [quietest, loudest] = std::minmax_element(struck.begin(), struck.end());
  EXPECT_LE(*loudest - *quietest, 2.0) << "key " << key;
  std::printf("  %-22s worst neighbour step %.1f dB (keys %d-%d); key %d struck four times: %.1f dB apart\n",
              name_of(p).c_str(), worst_step, worst_key, worst_key + 1, key, *loudest - *quietest);
}

INSTANTIATE_TEST_SUITE_P(WithReverb, FactoryKeyboard, ::testing::ValuesIn(presets_with("Reverb")), test_name);

// The keys each preset is played over, one side of a split at a time: basses E1 to E4,
// leads C3 to C7, the rest C2 to C7; below a split at C3 or under a bass, else from C2.
struct Side {
  int lowest, highest;
};
constexpr int E1 = 28, C2 = 36, C3 = 48, C4 = 60, E4 = 64, C7 = 96;

std::vector<Side> sides_of(std::size_t p) {
  const std::string_view category = qel7t::FACTORY_PRESETS[p].category;
  if (category == "Bass") return {{E1, E4}};
  if (category == "Lead") return {{C3, C7}};
  if (category == "Split") {
    const int split = static_cast<int>(std::lround(preset_value(p, "Split Point")));
    return {{split <= C3 ? E1 : C2, split - 1}, {split, C7}};
  }
  return {{C2, C7}};
}

// Every third key of the side and its top key.
std::vector<int> sampled_keys(const Side& side) {
  std::vector<int> keys;
  for (int key = side.lowest; key < side.highest; key += 3) keys.push_back(key);
  keys.push_back(side.highest);
  return keys;
}

// K-weighted loudness of each `window` seconds in [from, to), in LUFS, ungated: how the
// level of a held sound moves.
std::vector<double> windowed_lufs(const Audio& a, double from, double to, double window) {
  const auto l = dsp_test::k_weighted_squares(a.left, FS), r = dsp_test::k_weighted_squares(a.right, FS);
  std::vector<double> out;
  for (double at = from; at + window <= to + 1e-9; at += window) {
    double sum = 0.0;
    for (std::size_t i = frames(at); i < frames(at + window); ++i) sum += l[i] + r[i];
    out.push_back(-0.691 + 10.0 * std::log10(sum / double(frames(window)) + 1e-30));
  }
  return out;
}

class FactoryRange : public ::testing::TestWithParam<std::size_t> {};

// One note held at a time over the preset's range, each from a fresh instance: no key
// stands 3 dB apart from the next one looked at, nor falls 18 dB under the loudest.
TEST_P(FactoryRange, PlaysEvenlyOverItsRange) {
  const std::size_t p = GetParam();
  constexpr double HELD = 1.0, VELOCITY = 0.8;
  std::string report = "  " + name_of(p) + ":";
  for (const Side& side : sides_of(p)) {
    const auto keys = sampled_keys(side);
    std::vector<double> lufs;
    for (const int key : keys)
      lufs.push_back(render(p, {on(0.0, key, VELOCITY), off(HELD, key)}, HELD).lufs(0.0, HELD));
    const double loudest = *std::max_element(lufs.begin(), lufs.end());
    double worst_step = 0.0, quietest = loudest;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_GE(lufs[i], loudest - 18.0) << "key " << keys[i];
      quietest = std::min(quietest, lufs[i]);
      if (i == 0) continue;
      EXPECT_LE(std::fabs(lufs[i] - lufs[i - 1]), 3.0) << "keys " << keys[i - 1] << " and " << keys[i];
      worst_step = std::max(worst_step, std::fabs(lufs[i] - lufs[i - 1]));
    }
    char line[120];
    std::snprintf(line, sizeof line, " keys %d-%d within %.1f dB, worst step %.1f dB;", side.lowest, side.highest,
                  loudest - quietest, worst_step);
    report += line;
  }
  std::printf("%s\n", report.c_str());
}

INSTANTIATE_TEST_SUITE_P(Each, FactoryRange, ::testing::Range<std::size_t>(0, qel7t::FACTORY_PRESET_COUNT),
                         test_name);

// The sounds that hold their notes: layer 1's amplitude envelope sustains.
std::vector<std::size_t> presets_that_hold() { return presets_with("L1 Env 2 Sustain"); }

class FactoryBalance : public ::testing::TestWithParam<std::size_t> {};

// A four-note chord held on C3, C4, C5 and C6 at velocity 0.7, each from a fresh instance:
// its left and right within 1 dB of each other over the hold and the release.
TEST_P(FactoryBalance, HeldChordsSitInTheCentre) {
  const std::size_t p = GetParam();
  constexpr double HELD = 2.0, HEARD = 2.5;
  std::string report = "  " + name_of(p) + ": right over left";
  for (const int root : {C3, C4, C4 + 12, C4 + 24}) {
    std::vector<Event> events;
    for (const int interval : {0, 4, 7, 12}) {
      events.push_back(on(0.0, root + interval, 0.7));
      events.push_back(off(HELD, root + interval));
    }
    const Audio a = render(p, std::move(events), HEARD);
    const double right_over_left = a.right_over_left_db();
    EXPECT_NEAR(right_over_left, 0.0, 1.0) << "chord on key " << root;
    char line[40];
    std::snprintf(line, sizeof line, " %+.2f dB on key %d;", right_over_left, root);
    report += line;
  }
  std::printf("%s\n", report.c_str());
}

INSTANTIATE_TEST_SUITE_P(Holding, FactoryBalance, ::testing::ValuesIn(presets_that_hold()), test_name);

class FactoryEcho : public ::testing::TestWithParam<std::size_t> {};

// An echo under a held note combs it: its repeats come back in or out of phase with the
// note, so that one key sounds louder and the next quieter. One note held 2 s at a time,
// each from a fresh instance with the preset's own echo, read over its last second,
// once the repeats have come in: within 3 dB of the key above it. On each side every
// third key against its upper neighbour.
TEST_P(FactoryEcho, HeldNeighbouringKeysPlayAsLoud) {
  const std::size_t p = GetParam();
  constexpr double HELD = 2.0, REPEATS_IN = 1.0, VELOCITY = 0.8;
  const auto held_lufs = [&](int key) {
    return render(p, {on(0.0, key, VELOCITY), off(HELD, key)}, HELD).lufs(REPEATS_IN, HELD);
  };
  std::string report = "  " + name_of(p) + ":";
  for (const Side& side : sides_of(p)) {
    double worst = 0.0;
    int worst_key = side.lowest;
    for (int key = side.lowest; key < side.highest; key += 3) {
      const double step = held_lufs(key + 1) - held_lufs(key);
      EXPECT_LE(std::fabs(step), 3.0) << "keys " << key << " and " << key + 1;
      if (std::fabs(step) > worst) {
        worst = std::fabs(step);
        worst_key = key;
      }
    }
    char line[96];
    std::snprintf(line, sizeof line, " keys %d-%d: worst step %.1f dB (keys %d-%d);", side.lowest, side.highest, worst,
                  worst_key, worst_key + 1);
    report += line;
  }
  std::printf("%s\n", report.c_str());
}

INSTANTIATE_TEST_SUITE_P(WithDelay, FactoryEcho, ::testing::ValuesIn(presets_with("Delay")), test_name);

std::vector<std::size_t> pads_and_duals() {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < qel7t::FACTORY_PRESET_COUNT; ++p)
    if (qel7t::FACTORY_PRESETS[p].category == "Pad" || qel7t::FACTORY_PRESETS[p].category == "Dual") out.push_back(p);
  return out;
}

class FactoryHeld : public ::testing::TestWithParam<std::size_t> {};

// C4, C5 and C6 held for 6 s each: once the slowest attack is over, no quarter second
// falls 20 dB under the loudest, whatever a sweep or drift does meanwhile.
TEST_P(FactoryHeld, HeldNotesStayHeard) {
  const std::size_t p = GetParam();
  constexpr double HELD = 6.0, SETTLED = 1.5;
  std::string report = "  " + name_of(p) + ":";
  for (const int key : {60, 72, 84}) {
    const Audio a = render(p, {on(0.0, key, 0.8)}, HELD);
    const auto lufs = windowed_lufs(a, SETTLED, HELD, 0.25);
    const auto [quietest, loudest] = std::minmax_element(lufs.begin(), lufs.end());
    EXPECT_LE(*loudest - *quietest, 20.0) << "key " << key;
    char line[80];
    std::snprintf(line, sizeof line, " key %d swings %.1f dB;", key, *loudest - *quietest);
    report += line;
  }
  std::printf("%s\n", report.c_str());
}

INSTANTIATE_TEST_SUITE_P(PadsAndDuals, FactoryHeld, ::testing::ValuesIn(pads_and_duals()), test_name);

// The sounds whose comment promises that no two strikes sound alike, each with the words
// that promise it.
struct Unalike {
  const char* preset;
  const char* promise;
};
constexpr Unalike UNALIKE[] = {
    {"Dual Locked Sweep", "one slow LFO sweeps"},
    {"Unlocked PWM", "no two notes start alike"},
    {"Drifting Pad", "drifts"},
};

bool promises_unalike_strikes(std::size_t p) {
  return std::any_of(std::begin(UNALIKE), std::end(UNALIKE),
                     [&](const Unalike& u) { return name_of(p) == u.preset; });
}

TEST(FactoryStrikes, OnlyTheSoundsThatPromiseItStrikeUnalike) {
  for (const Unalike& u : UNALIKE)
    EXPECT_NE(comment_of(index_of(u.preset)).find(u.promise), std::string::npos) << u.preset;
}

std::vector<std::size_t> presets_struck_alike() {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < qel7t::FACTORY_PRESET_COUNT; ++p)
    if (!promises_unalike_strikes(p)) out.push_back(p);
  return out;
}

class FactoryStrikes : public ::testing::TestWithParam<std::size_t> {};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The checked builds render many times slower and look for memory faults, which each
// side's lowest key already plays through; the Release build strikes the rest.
constexpr bool LOWEST_KEY_ONLY = true;
#else
constexpr bool LOWEST_KEY_ONLY = false;
#endif

// Every sixth key of a side from its lowest, where detuned voices beat slowest and so
// start most unalike, on up the side: how a stack's start phases or an echo's comb show
// from one strike to the next differs from key to key.
std::vector<int> struck_keys(std::size_t p) {
  std::vector<int> keys;
  for (const Side& side : sides_of(p)) {
    for (int key = side.lowest; key <= side.highest; key += 6) {
      keys.push_back(key);
      if (LOWEST_KEY_ONLY) break;
    }
  }
  return keys;
}

// One key struck eight times at velocity 0.8, each held a second and struck again half a
// second after its release, in one instance: the first second of every strike within
// 2 dB of the others.
TEST_P(FactoryStrikes, StrikesAlikeAgainAndAgain) {
  const std::size_t p = GetParam();
  constexpr double HELD = 1.0, APART = 1.5;
  std::string report = "  " + name_of(p) + ":";
  for (const int key : struck_keys(p)) {
    std::vector<Event> events;
    for (int i = 0; i < 8; ++i) {
      events.push_back(on(i * APART, key, 0.8));
      events.push_back(off(i * APART + HELD, key));
    }
    const Audio a = render(p, std::move(events), 7 * APART + HELD);
    std::vector<double> struck;
    for (int i = 0; i < 8; ++i) struck.push_back(a.lufs(i * APART, i * APART + HELD));
    const auto [quietest, loudest] = std::minmax_element(struck.begin(), struck.end());
    EXPECT_LE(*loudest - *quietest, 2.0) << "key " << key;
    char line[80];
    std::snprintf(line, sizeof line, " key %d %.1f dB apart;", key, *loudest - *quietest);
    report += line;
  }
  std::printf("%s\n", report.c_str());
}

INSTANTIATE_TEST_SUITE_P(Each, FactoryStrikes, ::testing::ValuesIn(presets_struck_alike()), test_name);

// A split preset's two sides as loud as each other: the same chord an octave below the
// split and from it up within 4 dB, and single notes either side of it too.
TEST(FactorySplit, BothSidesOfTheSplitPlayAsLoud) {
  constexpr double HELD = 2.0, HEARD = 2.5;
  const auto held_lufs = [&](std::size_t p, int root, std::initializer_list<int> intervals) {
    std::vector<Event> events;
    for (const int interval : intervals) {
      events.push_back(on(0.0, root + interval, SCAN_VELOCITY));
      events.push_back(off(HELD, root + interval));
    }
    return render(p, std::move(events), HEARD).lufs(0.0, HEARD);
  };
  std::size_t checked = 0;
  for (std::size_t p = 0; p < qel7t::FACTORY_PRESET_COUNT; ++p) {
    if (preset_value(p, "Split") < 0.5) continue;
    SCOPED_TRACE(name_of(p));
    ++checked;
    const int split = static_cast<int>(std::lround(preset_value(p, "Split Point")));
    const double chord_below = held_lufs(p, split - 12, {0, 4, 7}), chord_above = held_lufs(p, split, {0, 4, 7});
    const double note_below = held_lufs(p, split - 1, {0}), note_above = held_lufs(p, split, {0});
    EXPECT_NEAR(chord_below, chord_above, 4.0);
    EXPECT_NEAR(note_below, note_above, 4.0);
    std::printf("  %-22s chord %.1f LUFS below the split, %.1f from it up; single notes %.1f and %.1f\n",
                name_of(p).c_str(), chord_below, chord_above, note_below, note_above);
  }
  EXPECT_GT(checked, 0u);
}

// What each name promises, measured.
struct Promise {
  const char* preset;
  const char* promise;
  std::function<void(std::size_t)> check;
};

double level_db(const Audio& a, double from, double to) { return dsp_test::db(a.rms(from, to) + 1e-12); }

// Both layers sound: with either one muted the chord still plays.
void uses_both_layers(std::size_t p) {
  for (const std::uint32_t mute : {row("L1 Layer Mute"), row("L2 Layer Mute")}) {
    const Audio a = render(p, [&] {
      auto events = chord(HARD, 1.0);
      events.push_back(param(-LEAD_IN / 2, mute, 1.0));
      return events;
    }(), 1.0);
    EXPECT_GT(level_db(a, 0.3, 1.0), -45.0) << "muted row " << mute;
  }
}

// Below the split point only layer 2 plays, from it up only layer 1, and the two sides
// sound unlike each other. Echoes are off, and the note's first 100 ms are left out: a
// muted layer lets the onset of a note through for a few milliseconds.
void splits_between_layers(std::size_t p, int split) {
  const auto alone = [&](int key, const char* mute) {
    return render(p,
                  {param(-LEAD_IN / 2, row(mute), 1.0), param(-LEAD_IN / 2, row("Delay"), 0.0),
                   param(-LEAD_IN / 2, row("Reverb"), 0.0), on(0.0, key, HARD), off(0.6, key)},
                  0.6);
  };
  EXPECT_LT(level_db(alone(split - 1, "L2 Layer Mute"), 0.1, 0.6), -80.0);
  EXPECT_LT(level_db(alone(split, "L1 Layer Mute"), 0.1, 0.6), -80.0);
  EXPECT_GT(level_db(alone(split - 1, "L1 Layer Mute"), 0.1, 0.6), -45.0);
  EXPECT_GT(level_db(alone(split, "L2 Layer Mute"), 0.1, 0.6), -45.0);
  const Audio below = render(p, {on(0.0, split - 1, HARD)}, 0.6);
  const Audio above = render(p, {on(0.0, split, HARD)}, 0.6);
  const double apart = spectral_distance_db(third_octaves(below.mid(0.1, 0.6)), third_octaves(above.mid(0.1, 0.6)));
  EXPECT_GE(apart, 3.0);
  std::printf("  a semitone either side of the split: %.1f dB apart\n", apart);
}

void wheel_vibrato(std::size_t p) {
  const double hz = 440.0;
  const auto deviation = [&](std::uint8_t wheel) {
    const Audio a = render(p, {midi(-LEAD_IN / 2, 0xB0, 1, wheel), on(0.0, 69, HARD)}, 1.2);
    const auto track = pitch_track(a.mid(0.3, 1.2), hz);
    const auto [lo, hi] = std::minmax_element(track.begin(), track.end());
    return dsp_test::cents(*hi, *lo);
  };
  const double still = deviation(0), moving = deviation(127);
  EXPECT_LT(still, 2.0);
  EXPECT_GT(moving, 15.0);
  std::printf("  pitch swing: wheel down %.2f ct, wheel up %.1f ct\n", still, moving);
}

void pressure_brightens(std::size_t p) {
  const auto brightness = [&](std::uint8_t pressure) {
    const Audio a = render(p, {on(0.0, 60, HARD), midi(0.3, 0xD0, pressure, 0)}, 1.5);
    return centroid_hz(a.mid(0.9, 1.5));
  };
  const double plain = brightness(0), pressed = brightness(127);
  EXPECT_GT(pressed, 1.5 * plain);
  std::printf("  centroid: %.0f Hz plain, %.0f Hz pressed\n", plain, pressed);
}

// A held chord sits in the centre: its left and right within 1 dB of each other over a
// whole cycle of a 0.25 Hz sweep.
void centred(std::size_t p) {
  std::vector<Event> events;
  for (const int key : {48, 55, 60, 64}) {
    events.push_back(on(0.0, key, 0.7));
    events.push_back(off(4.0, key));
  }
  const Audio a = render(p, std::move(events), 4.0);
  const double right_over_left = a.right_over_left_db();
  EXPECT_NEAR(right_over_left, 0.0, 1.0);
  std::printf("  right %+.1f dB over left\n", right_over_left);
}

// The layers panned apart stay as loud as each other through the sweep: left and right
// of a chord held low and of one held high within 3 dB in every quarter second of a
// whole 4 s cycle.
void balanced_through_the_sweep(std::size_t p) {
  for (const auto& keys : {std::vector<int>{48, 55, 60, 64}, std::vector<int>{72, 79, 84, 88}}) {
    std::vector<Event> events;
    for (const int key : keys) events.push_back(on(0.0, key, 0.7));
    const Audio a = render(p, std::move(events), 4.5);
    const Audio left{a.left, a.left}, right{a.right, a.right};
    const auto l = windowed_lufs(left, 0.5, 4.5, 0.25), r = windowed_lufs(right, 0.5, 4.5, 0.25);
    double worst = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_NEAR(r[i], l[i], 3.0) << "chord from key " << keys[0] << " at " << 0.5 + 0.25 * double(i) << " s";
      worst = std::max(worst, std::fabs(r[i] - l[i]));
    }
    std::printf("  chord from key %d: left and right at most %.1f dB apart in any quarter second\n", keys[0], worst);
  }
}

// A single note held through the sweep, up to the top of the keyboard, as the layers'
// filters pass under it: its left and right within 3 dB of each other in every quarter
// second of six seconds, and, once the attack is over, no quarter second 20 dB under
// the loudest.
void single_notes_through_the_sweep(std::size_t p) {
  constexpr double HELD = 6.0, SETTLED = 1.5;
  for (const int key : {60, 84, 96, 108}) {
    const Audio a = render(p, {on(0.0, key, 0.8)}, HELD);
    const Audio left{a.left, a.left}, right{a.right, a.right};
    const auto l = windowed_lufs(left, 0.5, HELD, 0.25), r = windowed_lufs(right, 0.5, HELD, 0.25);
    double apart = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_NEAR(r[i], l[i], 3.0) << "key " << key << " at " << 0.5 + 0.25 * double(i) << " s";
      apart = std::max(apart, std::fabs(r[i] - l[i]));
    }
    const auto held = windowed_lufs(a, SETTLED, HELD, 0.25);
    const auto [quietest, loudest] = std::minmax_element(held.begin(), held.end());
    EXPECT_LE(*loudest - *quietest, 20.0) << "key " << key;
    std::printf("  key %d: left and right at most %.1f dB apart, swings %.1f dB\n", key, apart, *loudest - *quietest);
  }
}

// A note starts without a tick: the treble above 5 kHz over its first 5 ms at most 10 dB
// over the held note's, for a low and a high key of the range.
void starts_without_a_tick(std::size_t p) {
  constexpr double STRUCK = 0.1;  // the treble filter settles on the silence before
  for (const int key : {E1, 40, 52, E4}) {
    const Audio a = render(p, {on(STRUCK, key, 0.8)}, STRUCK + 0.6);
    const auto x = a.mid(0.0, STRUCK + 0.6);
    const double onset = dsp_test::treble_dbfs(x, frames(STRUCK), frames(STRUCK + 0.005), FS);
    const double held = dsp_test::treble_dbfs(x, frames(STRUCK + 0.4), frames(STRUCK + 0.6), FS);
    EXPECT_LE(onset, held + 10.0) << "key " << key;
    std::printf("  key %d: treble %.1f dBFS in the first 5 ms, %.1f dBFS held\n", key, onset, held);
  }
}

// The mod wheel opens the saws: 400 Hz to 4 kHz at least 6 dB louder with it up, on
// every key of the range played firmly and hard. Every key: a harmonic that crosses
// 400 Hz from one key to the next is in the band before the wheel moves, so the wheel
// opens the keys just above such a crossing least.
void wheel_opens(std::size_t p) {
  for (const double velocity : {0.8, 1.0}) {
    double least = 1e9;
    int least_key = E1;
    for (int key = E1; key <= E4; ++key) {
      const auto band = [&](std::uint8_t wheel) {
        const Audio a = render(p, {midi(-LEAD_IN / 2, 0xB0, 1, wheel), on(0.0, key, velocity)}, 1.0);
        const dsp_test::Spectrum s(a.mid(0.3, 1.0), FS);
        return 10.0 * std::log10(s.band_power(400.0, 4000.0) + 1e-30);
      };
      const double lift = band(127) - band(0);
      EXPECT_GE(lift, 6.0) << "key " << key << " at velocity " << velocity;
      if (lift < least) {
        least = lift;
        least_key = key;
      }
    }
    std::printf("  velocity %.1f: the wheel lifts 400 Hz-4 kHz by at least %.1f dB (key %d)\n", velocity, least,
                least_key);
  }
}

// The filter closes: the share of the note's power above 400 Hz falls by 10 dB from
// its first 50 ms to 250-300 ms.
void darkens_over_300_ms(std::size_t p) {
  const Audio a = render(p, {on(0.0, LOW, HARD)}, 0.4);
  const double early = high_share_db(a.mid(0.0, 0.05), 400.0), late = high_share_db(a.mid(0.25, 0.3), 400.0);
  EXPECT_LT(late, early - 10.0);
  std::printf("  power above 400 Hz: %.1f dB of the whole at the start, %.1f dB at 250-300 ms\n", early, late);
}

void carries_side_signal(std::size_t p) {
  const Audio a = render(p, {on(0.0, LOW + 12, HARD)}, 1.0);
  const double mid = dsp_test::rms(a.mid(0.3, 1.0)), side = dsp_test::rms(a.side(0.3, 1.0));
  EXPECT_GT(side, dsp_test::from_db(-20.0) * mid);
  std::printf("  side %.1f dB against mid\n", dsp_test::db(side / mid));
}

// A Solo layer with a glide time glides every note from the last pitch it played, after
// a rest as well as between overlapping notes: the pitch settles `least` to `most`
// seconds after the strike, both after a second's rest and overlapping.
void glides(std::size_t p, int from, int to, double least, double most) {
  for (const double rest : {1.0, 0.0}) {
    const double seconds = glide_seconds(p, from, to, rest);
    EXPECT_GT(seconds, least) << "after a rest of " << rest << " s";
    EXPECT_LT(seconds, most) << "after a rest of " << rest << " s";
    std::printf("  glide from key %d to %d after %.0f s: settled %.0f ms after the strike\n", from, to, rest,
                1000.0 * seconds);
  }
}

// The pitch drifts, never steps: over a held note it swings by some cents, yet moves by
// less than a cent from one 10 ms look to the next. Echoes are off, as their old pitches
// would blur the track.
void drifts_smoothly(std::size_t p) {
  const int key = 81;
  const Audio a = render(p,
                         {param(-LEAD_IN / 2, row("Reverb"), 0.0), param(-LEAD_IN / 2, row("Delay"), 0.0),
                          on(0.0, key, HARD)},
                         6.0);
  const auto track = pitch_track(a.mid(1.0, 6.0), key_hz(key));
  const auto [lo, hi] = std::minmax_element(track.begin(), track.end());
  double largest_move = 0.0;
  for (std::size_t i = 1; i < track.size(); ++i)
    largest_move = std::max(largest_move, std::fabs(dsp_test::cents(track[i], track[i - 1])));
  EXPECT_GT(dsp_test::cents(*hi, *lo), 4.0);
  EXPECT_LT(largest_move, 1.0);
  std::printf("  pitch swing %.1f ct over 5 s, at most %.2f ct from one look to the next\n", dsp_test::cents(*hi, *lo),
              largest_move);
}

// The ring darkens as it decays: the upper harmonics' share falls by 6 dB from the
// strike to two seconds on.
void shimmer_fades(std::size_t p) {
  const Audio a = render(p, {on(0.0, 72, HARD), off(2.5, 72)}, 2.5);
  const double early = upper_share_db(a.mid(0.0, 0.3), 72), late = upper_share_db(a.mid(1.7, 2.0), 72);
  EXPECT_LT(late, early - 6.0);
  std::printf("  upper harmonics: %.1f dB of the whole at the strike, %.1f dB at 1.7-2 s\n", early, late);
}

TEST(FactoryNames, EachSoundDoesWhatItsNamePromises) {
  const Promise promises[] = {
      {"Dual Layer Pad", "uses both layers", uses_both_layers},
      {"Dual Locked Sweep", "uses both layers", uses_both_layers},
      {"Dual Locked Sweep", "sits in the centre with its layers panned apart", centred},
      {"Dual Locked Sweep", "keeps its layers as loud as each other through the sweep", balanced_through_the_sweep},
      {"Dual Locked Sweep", "keeps a single note centred and heard through the sweep up to C8",
       single_notes_through_the_sweep},
      {"Wide Sub", "starts every note without a tick", starts_without_a_tick},
      {"Wide Sub", "opens its saws with the mod wheel", wheel_opens},
      {"Split Arp and Pad", "uses both layers", uses_both_layers},
      {"Split Bass and Lead", "uses both layers", uses_both_layers},
      {"Split Arp and Pad", "splits at C4", [](std::size_t p) { splits_between_layers(p, 60); }},
      {"Split Bass and Lead", "splits at C3", [](std::size_t p) { splits_between_layers(p, 48); }},
      {"Wheel Vibrato Lead", "moves in pitch only with the wheel up", wheel_vibrato},
      {"Pressure Pad", "brightens under aftertouch", pressure_brightens},
      {"Filter Envelope Bass", "darkens over its first 300 ms", darkens_over_300_ms},
      {"Wide Sub", "carries side signal", carries_side_signal},
      {"Wide Unison Lead", "carries side signal", carries_side_signal},
      {"Wide Unison Lead", "glides into every note", [](std::size_t p) { glides(p, 67, 74, 0.06, 0.3); }},
      {"Ladder Bass", "slides into every note", [](std::size_t p) { glides(p, 55, 62, 0.05, 0.25); }},
      {"Sync Lead", "slides briefly into every note", [](std::size_t p) { glides(p, 67, 74, 0.03, 0.15); }},
      {"Wheel Vibrato Lead", "slides briefly into every note", [](std::size_t p) { glides(p, 67, 74, 0.03, 0.15); }},
      {"Split Bass and Lead", "slides into every lead note", [](std::size_t p) { glides(p, 67, 74, 0.03, 0.2); }},
      {"Drifting Pad", "drifts in pitch", drifts_smoothly},
      {"Phase Mod Bell", "loses its shimmer as it decays", shimmer_fades},
  };
  for (const auto& promise : promises) {
    SCOPED_TRACE(std::string(promise.preset) + " " + promise.promise);
    promise.check(index_of(promise.preset));
  }
}

}  // namespace
