#include "quillframe-clap/block.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillframe_clap::processor {

namespace {
constexpr unsigned FLUSH_TO_ZERO_AND_DENORMALS_ARE_ZERO = 0x8040;
}

DenormalGuard::DenormalGuard() : saved_(_mm_getcsr()) {
  _mm_setcsr(saved_ | FLUSH_TO_ZERO_AND_DENORMALS_ARE_ZERO);
}

DenormalGuard::~DenormalGuard() { _mm_setcsr(saved_); }

quillframe_bridge::engine::Transport read_transport(const clap_event_transport* t) {
  quillframe_bridge::engine::Transport out;
  if (!t) return out;
  out.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
  if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) && std::isfinite(t->tempo) && t->tempo > 0.0) {
    out.tempo = t->tempo;
  }
  // Without a beat timeline the engine keeps its own clock: a beat of 0 in every block
  // would restart its arpeggiators every block.
  out.beat = (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
                 ? static_cast<double>(t->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR)
                 : std::numeric_limits<double>::quiet_NaN();
  if ((t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) && t->tsig_num != 0 && t->tsig_denom != 0) {
    out.numerator = t->tsig_num;
    out.denominator = t->tsig_denom;
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> batch_range(Piece piece, std::uint32_t frames) {
  // 64-bit so that an inclusive bound at the top of the range cannot wrap.
  std::uint64_t start = 0;
  switch (piece.start_kind) {
    case Bound::included: start = piece.start; break;
    case Bound::excluded: start = std::uint64_t{piece.start} + 1; break;
    case Bound::open: start = 0; break;
  }
  std::uint64_t end = frames;
  switch (piece.end_kind) {
    case Bound::included: end = std::uint64_t{piece.end} + 1; break;
    case Bound::excluded: end = piece.end; break;
    case Bound::open: end = frames; break;
  }
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>(start, frames)),
          static_cast<std::uint32_t>(std::min<std::uint64_t>(end, frames))};
}

}  // namespace quillframe_clap::processor
