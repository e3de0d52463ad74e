#include "qel7t-engine/qel_dsp/ladder.h"

#include <tarsen-dsp/fx/adaa.h>

#include <cassert>
#include <cmath>

#include "qel_dsp/ladder_kernel.h"

namespace qel7t_engine::qel_dsp::ladder {

using tarsen_dsp::simd::F32x4;

Response response_of(std::uint8_t mode, std::uint8_t slope) {
  const bool steep = slope != 0;
  switch (mode) {
    case 0: return steep ? Response::Lp24 : Response::Lp12;
    case 1: return steep ? Response::Hp24 : Response::Hp12;
    case 2: return steep ? Response::Bp24 : Response::Bp12;
    default: return Response::Notch;
  }
}

namespace {

inline constexpr std::size_t MAX_BANKS = 4;

struct BankState {
  kernel::Group group[2];
  F32x4 g[2], k[2], d[2];
  F32x4 g_step[2], k_step[2], d_step[2];
};

void load(const LadderLanes& l, BankState& b) {
  for (std::size_t h = 0; h < 2; ++h) {
    const std::size_t o = 4 * h;
    kernel::Group& gr = b.group[h];
    gr.s1 = F32x4::loadu((*l.s)[0].data() + o);
    gr.s2 = F32x4::loadu((*l.s)[1].data() + o);
    gr.s3 = F32x4::loadu((*l.s)[2].data() + o);
    gr.s4 = F32x4::loadu((*l.s)[3].data() + o);
    gr.c1 = F32x4::loadu((*l.lin)[0].data() + o);
    gr.c2 = F32x4::loadu((*l.lin)[1].data() + o);
    gr.c3 = F32x4::loadu((*l.lin)[2].data() + o);
    gr.c4 = F32x4::loadu((*l.lin)[3].data() + o);
    b.g[h] = F32x4::loadu(l.g->data() + o);
    b.k[h] = F32x4::loadu(l.k->data() + o);
    b.d[h] = F32x4::loadu(l.drive->data() + o);
    b.g_step[h] = F32x4::loadu(l.g_step->data() + o);
    b.k_step[h] = F32x4::loadu(l.k_step->data() + o);
    b.d_step[h] = F32x4::loadu(l.drive_step->data() + o);
  }
}

void store(const BankState& b, const LadderLanes& l) {
  for (std::size_t h = 0; h < 2; ++h) {
    const std::size_t o = 4 * h;
    const kernel::Group& gr = b.group[h];
    gr.s1.storeu((*l.s)[0].data() + o);
    gr.s2.storeu((*l.s)[1].data() + o);
    gr.s3.storeu((*l.s)[2].data() + o);
    gr.s4.storeu((*l.s)[3].data() + o);
    gr.c1.storeu((*l.lin)[0].data() + o);
    gr.c2.storeu((*l.lin)[1].data() + o);
    gr.c3.storeu((*l.lin)[2].data() + o);
    gr.c4.storeu((*l.lin)[3].data() + o);
    b.g[h].storeu(l.g->data() + o);
    b.k[h].storeu(l.k->data() + o);
    b.d[h].storeu(l.drive->data() + o);
  }
}

// The sub-samples of one frame for every bank, banks innermost so that their chains
// overlap in the core.
template <Response R, std::size_t F>
void run(std::size_t frames, std::span<const LadderBlock> banks) {
  BankState st[MAX_BANKS];
  const std::size_t nb = banks.size();
  for (std::size_t b = 0; b < nb; ++b) load(banks[b].lanes, st[b]);
  for (std::size_t f = 0; f < frames; ++f) {
    kernel::Coefs co[MAX_BANKS][2];
    for (std::size_t b = 0; b < nb; ++b)
      for (std::size_t h = 0; h < 2; ++h) co[b][h] = {st[b].g[h], F32x4(1.0f) - st[b].g[h], st[b].k[h], st[b].d[h]};
    const std::size_t base = f * F * 8;
    for (std::size_t j = 0; j < F; ++j) {
      const std::size_t at = base + 8 * j;
      for (std::size_t b = 0; b < nb; ++b) {
        const float* x = banks[b].x + at;
        float* y = banks[b].y + at;
        const F32x4 y0 = kernel::tick<R>(F32x4::loadu(x), co[b][0], st[b].group[0]);
        const F32x4 y1 = kernel::tick<R>(F32x4::loadu(x + 4), co[b][1], st[b].group[1]);
        y0.storeu(y);
        y1.storeu(y + 4);
      }
    }
    for (std::size_t b = 0; b < nb; ++b)
      for (std::size_t h = 0; h < 2; ++h) {
        st[b].g[h] += st[b].g_step[h];
        st[b].k[h] += st[b].k_step[h];
        st[b].d[h] += st[b].d_step[h];
      }
  }
  for (std::size_t b = 0; b < nb; ++b) store(st[b], banks[b].lanes);
}

template <Response R>
void run_factor(std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  switch (factor) {
    case 2: return run<R, 2>(frames, banks);
    case 4: return run<R, 4>(frames, banks);
    case 8: return run<R, 8>(frames, banks);
    default: assert(false && "oversampling factor is 2, 4 or 8");
  }
}

}  // namespace

void process_banks(Response response, std::size_t factor, std::size_t frames, std::span<const LadderBlock> banks) {
  assert(banks.size() <= MAX_BANKS);
  if (banks.size() > MAX_BANKS) banks = banks.first(MAX_BANKS);
  switch (response) {
    case Response::Lp12: return run_factor<Response::Lp12>(factor, frames, banks);
    case Response::Lp24: return run_factor<Response::Lp24>(factor, frames, banks);
    case Response::Hp12: return run_factor<Response::Hp12>(factor, frames, banks);
    case Response::Hp24: return run_factor<Response::Hp24>(factor, frames, banks);
    case Response::Bp12: return run_factor<Response::Bp12>(factor, frames, banks);
    case Response::Bp24: return run_factor<Response::Bp24>(factor, frames, banks);
    case Response::Notch: return run_factor<Response::Notch>(factor, frames, banks);
  }
}

namespace scalar {

using tarsen_dsp::fx::adaa::PADE_LIMIT;
using tarsen_dsp::fx::adaa::pade_ratio;
using tarsen_dsp::fx::adaa::pade_tanh;

float linear_factor(float v) {
  const float w = std::fmin(std::fmax(v, -PADE_LIMIT), PADE_LIMIT);
  return pade_ratio(w * w) * PADE_LIMIT / std::fmax(std::fabs(v), PADE_LIMIT);
}

float tick(Response response, float x, float g, float k, float drive, Lane& l) {
  const float omg = 1.0f - g;
  const float pi = (l.c[0] * g) * (l.c[1] * g) * (l.c[2] * g) * (l.c[3] * g);
  const float sum =
      (((l.c[1] * g) * omg * l.s[0] + omg * l.s[1]) * (l.c[2] * g) + omg * l.s[2]) * (l.c[3] * g) + omg * l.s[3];
  const float u = (drive * x - k * sum) / (k * pi + 1.0f);
  const float y1 = g * pade_tanh(u) + omg * l.s[0];
  const float y2 = g * pade_tanh(y1) + omg * l.s[1];
  const float y3 = g * pade_tanh(y2) + omg * l.s[2];
  const float y4 = g * pade_tanh(y3) + omg * l.s[3];
  const float y[4] = {y1, y2, y3, y4};
  for (int i = 0; i < 4; ++i) l.s[i] = 2.0f * y[i] - l.s[i];
  l.c[0] = linear_factor(u);
  l.c[1] = linear_factor(y1);
  l.c[2] = linear_factor(y2);
  l.c[3] = linear_factor(y3);
  switch (response) {
    case Response::Lp12: return y2;
    case Response::Lp24: return y4;
    case Response::Hp12: return u - 2.0f * y1 + y2;
    case Response::Hp24: return u - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
    case Response::Bp12: return (y1 - y2) + (y1 - y2);
    case Response::Bp24: return 4.0f * y2 - 8.0f * y3 + 4.0f * y4;
    case Response::Notch: return u - 2.0f * y1 + 2.0f * y2;
  }
  return 0.0f;
}

}  // namespace scalar

}  // namespace qel7t_engine::qel_dsp::ladder
