/*
 * Turns script text or MIDI bytes into one list of events in time order, stopping at the first
 * error. A script line becomes an on and off pair that is already in seconds. MIDI takes two
 * passes: the first walks each track and collects events and tempo changes by absolute tick, the
 * second sorts both lists and converts ticks to seconds. The passes cannot be merged, because a
 * tempo change found in one track also governs the events of the others.
 */
#include "tools/score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace tools::score {

using quillframe_core::fail;
using quillframe_core::Result;

namespace {

// Stability keeps input order at equal times: a zero-length note stays on before off, and a note
// ending at 0.5 is released before a later line starts the same key at 0.5.
void sort(Score& score) {
  std::stable_sort(score.events.begin(), score.events.end(),
                   [](const Event& a, const Event& b) { return a.seconds < b.seconds; });
}

bool number(std::string_view word, double& out) {
  const auto* end = word.data() + word.size();
  const auto r = std::from_chars(word.data(), end, out);
  // from_chars also reads "nan" and "inf", hence the finite test.
  return r.ec == std::errc{} && r.ptr == end && std::isfinite(out);
}

}  // namespace

Result<Score> parse_script(std::string_view text) {
  Score score;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    // Without a final newline nl is npos: line has taken the whole rest, and the empty text ends
    // the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
      const auto from = at;
      while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
      if (at > from) words.push_back(line.substr(from, at - from));
    }
    if (words.empty()) continue;

    // Four words leave f[4] at 0, which makes channel 0 the default.
    double f[5] = {0, 0, 0, 0, 0};
    bool good = words.size() == 4 || words.size() == 5;
    for (std::size_t i = 0; good && i < words.size(); ++i) good = number(words[i], f[i]);
    // These ranges must hold before the casts to 8 bits below; a key of 60.5 fails the floor test.
    good = good && f[0] >= 0 && f[1] >= 0 && f[1] <= 127 && f[1] == std::floor(f[1]) &&
           f[2] >= 0 && f[2] <= 1 && f[3] >= 0 && f[4] >= 0 && f[4] <= 15 &&
           f[4] == std::floor(f[4]);
    if (!good) {
      return fail("line " + std::to_string(line_no) +
                  ": expected start, key 0-127, velocity 0-1, length and an optional channel 0-15");
    }
    Event on;
    on.seconds = f[0];
    on.kind = Kind::note_on;
    on.channel = static_cast<std::uint8_t>(f[4]);
    on.key = static_cast<std::uint8_t>(f[1]);
    on.velocity = static_cast<float>(f[2]);
    Event off = on;
    off.seconds = f[0] + f[3];
    off.kind = Kind::note_off;
    off.velocity = 0.0f;
    score.events.push_back(on);
    score.events.push_back(off);
  }
  sort(score);
  return score;
}

namespace {

// A bounds-checked cursor over bytes it does not own. at_ never passes size_, so left() cannot
// wrap. A failed be, skip or tag leaves the cursor where it was, but a failed vlq may have
// consumed bytes.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::size_t left() const { return size_ - at_; }
  bool u8(std::uint32_t& v) {
    if (at_ >= size_) return false;
    v = data_[at_++];
    return true;
  }
  bool be(int bytes, std::uint32_t& v) {
    if (left() < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[at_++];
    return true;
  }
  // Variable-length quantity of at most four bytes.
  bool vlq(std::uint32_t& v) {
    // Seven bits a byte, high bit set on all but the last: 0x83 0x60 gives 3 * 128 + 96 = 480.
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint32_t b = 0;
      if (!u8(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool skip(std::size_t n) {
    if (left() < n) return false;
    at_ += n;
    return true;
  }
  bool tag(const char* four) {
    if (left() < 4 || std::string_view(reinterpret_cast<const char*>(data_ + at_), 4) != four)
      return false;
    at_ += 4;
    return true;
  }
  const std::uint8_t* here() const { return data_ + at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The tick counts from the start of the file's time; event.seconds stays 0 until the second pass.
struct Timed {
  std::uint64_t tick;
  Event event;
};

struct Tempo {
  std::uint64_t tick;
  double seconds_per_quarter;
};

}  // namespace

Result<Score> parse_midi(const std::vector<std::uint8_t>& bytes) {
  Reader file(bytes.data(), bytes.size());
  std::uint32_t header_len = 0, format = 0, tracks = 0, division = 0;
  // The operands run left to right, each read moving the cursor. header_len - 6 is reached once
  // header_len is known to be at least 6, so it cannot wrap.
  if (!file.tag("MThd") || !file.be(4, header_len) || header_len < 6 || !file.be(2, format) ||
      !file.be(2, tracks) || !file.be(2, division) || !file.skip(header_len - 6)) {
    return fail("not a standard MIDI file");
  }
  if (format > 2) return fail("unknown MIDI file format " + std::to_string(format));
  if (division == 0) return fail("MIDI file has no time division");

  // SMPTE timing is fixed ticks per second; metrical timing follows the tempo map.
  double smpte_seconds_per_tick = 0.0;
  if (division & 0x8000) {
    // The high byte is the frame rate negated in two's complement: for 0xE728, 256 - 231 gives 25
    // frames of 40 ticks, so a tick is 1 ms.
    const int fps = 256 - static_cast<int>(division >> 8);
    const int per_frame = static_cast<int>(division & 0xFF);
    if (fps <= 0 || per_frame == 0) return fail("MIDI file has a bad SMPTE division");
    smpte_seconds_per_tick = 1.0 / ((fps == 29 ? 29.97 : fps) * per_frame);
  }

  std::vector<Timed> timed;
  std::vector<Tempo> tempi;
  for (std::uint32_t t = 0; t < tracks; ++t) {
    std::uint32_t len = 0;
    // Unknown chunks are skipped, as the file format asks.
    while (!file.done() && !file.tag("MTrk")) {
      if (!file.skip(4) || !file.be(4, len) || !file.skip(len)) return fail("truncated MIDI file");
    }
    if (file.done() || !file.be(4, len) || file.left() < len) return fail("truncated MIDI track");
    // A reader confined to the chunk keeps a bad event from running into the next one. The file
    // cursor moves past the chunk at once, so the loop below may stop early.
    Reader track(file.here(), len);
    (void)file.skip(len);

    std::uint64_t tick = 0;
    std::uint32_t running = 0;
    while (!track.done()) {
      std::uint32_t delta = 0, status = 0;
      if (!track.vlq(delta) || !track.u8(status)) return fail("truncated MIDI track");
      tick += delta;
      std::uint32_t d1 = 0, d2 = 0;
      // After 90 3C 40, the bytes 3E 40 following the next delta are another note-on, for key 62.
      if (status < 0x80) {  // running status: this byte is the first data byte
        if (running == 0) return fail("MIDI data byte without a status");
        d1 = status;
        status = running;
      } else if (status < 0xF0) {
        running = status;
        if (!track.u8(d1)) return fail("truncated MIDI event");
      } else {
        // System and meta events cancel running status, so the next channel event must bring its
        // own.
        running = 0;
        std::uint32_t type = 0, n = 0;
        if (status == 0xFF && !track.u8(type)) return fail("truncated MIDI meta event");
        if ((status != 0xFF && status != 0xF0 && status != 0xF7) || !track.vlq(n) ||
            track.left() < n) {
          return fail("bad MIDI system event");
        }
        if (status == 0xFF && type == 0x51 && n == 3) {
          const auto* p = track.here();
          // Three bytes, high first, in microseconds per quarter: 07 A1 20 is 500000, or 0.5 s. A
          // zero is ignored, leaving the earlier tempo in force.
          const double usec = (p[0] << 16) | (p[1] << 8) | p[2];
          if (usec > 0) tempi.push_back({tick, usec * 1e-6});
        }
        (void)track.skip(n);
        if (status == 0xFF && type == 0x2F) break;
        continue;
      }
      const auto high = status & 0xF0;
      // Program change and channel pressure carry one data byte, so d2 stays 0 for them.
      if (high != 0xC0 && high != 0xD0 && !track.u8(d2)) return fail("truncated MIDI event");
      if ((d1 | d2) & 0x80) return fail("bad MIDI data byte");

      Event e;
      e.channel = static_cast<std::uint8_t>(status & 0x0F);
      // A note-on with velocity 0 is a note-off in MIDI and falls to the next branch, where its
      // release velocity is 0.
      if (high == 0x90 && d2 > 0) {
        e.kind = Kind::note_on;
        e.key = static_cast<std::uint8_t>(d1);
        e.velocity = static_cast<float>(d2) / 127.0f;
      } else if (high == 0x80 || high == 0x90) {
        e.kind = Kind::note_off;
        e.key = static_cast<std::uint8_t>(d1);
        e.velocity = high == 0x80 ? static_cast<float>(d2) / 127.0f : 0.0f;
      } else {
        e.kind = Kind::midi;
        e.data[0] = static_cast<std::uint8_t>(status);
        e.data[1] = static_cast<std::uint8_t>(d1);
        e.data[2] = static_cast<std::uint8_t>(d2);
      }
      timed.push_back({tick, e});
    }
  }

  // At equal ticks the order stays by track, then by position within the track.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
  std::stable_sort(tempi.begin(), tempi.end(),
                   [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });

  Score score;
  score.events.reserve(timed.size());
  const double ticks_per_quarter = static_cast<double>(division & 0x7FFF);
  double seconds_per_quarter = 0.5;  // 120 bpm until the first tempo event
  std::uint64_t tempo_tick = 0;
  double tempo_seconds = 0.0;
  std::size_t next_tempo = 0;
  for (auto& t : timed) {
    if (smpte_seconds_per_tick > 0.0) {
      t.event.seconds = static_cast<double>(t.tick) * smpte_seconds_per_tick;
    } else {
      // tempo_seconds is the time at tempo_tick, and each change closes the stretch before it at
      // the old tempo. At 480 ticks a quarter, with a change to 1 s at tick 960, that is 960 / 480
      // * 0.5 = 1 s; an event at tick 1440 then falls at 1 + 1 = 2 s.
      while (next_tempo < tempi.size() && tempi[next_tempo].tick <= t.tick) {
        const auto& change = tempi[next_tempo++];
        tempo_seconds += static_cast<double>(change.tick - tempo_tick) / ticks_per_quarter *
                         seconds_per_quarter;
        tempo_tick = change.tick;
        seconds_per_quarter = change.seconds_per_quarter;
      }
      t.event.seconds =
          tempo_seconds + static_cast<double>(t.tick - tempo_tick) / ticks_per_quarter * seconds_per_quarter;
    }
    // Time does not fall as ticks rise, so the list is already in order and needs no second sort.
    score.events.push_back(t.event);
  }
  return score;
}

}  // namespace tools::score
