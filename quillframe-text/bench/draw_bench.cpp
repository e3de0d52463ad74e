// Drawing-core costs the editor pays per frame: labels measured and drawn from a warm
// glyph cache, and small fills and pixmap draws (each call sets up the rasteriser anew).

#include <benchmark/benchmark.h>

#include "quillframe-core/draw.h"
#include "quillframe-text/fonts.h"
#include "quillframe-text/text.h"

namespace {

using namespace quillframe_core;

constexpr std::string_view LABEL = "Cutoff 1.25 kHz  Init Bass 01";

void BM_TextDraw(benchmark::State& state) {
  const quillframe_text::Face face(quillframe_text::JOST_MEDIUM, 0);
  // Created outside the timed loop, so glyphs cached by the first pass serve the later ones.
  quillframe_text::Text text;
  draw::Pixmap target = draw::Pixmap::create(400, 40).value();
  // The style holds the face's address, so the face must outlive the loop.
  const quillframe_text::TextStyle style{&face, draw::Color::rgba8(237, 237, 237), 11.0f};
  // The argument is 1 or 2, which draws the 11 px label at 11 or 22 device pixels.
  const auto scale = static_cast<float>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        text.draw(target.view(), LABEL, style, geom::Transform::scale(scale, scale), 4, 14));
  }
}
BENCHMARK(BM_TextDraw)->Arg(1)->Arg(2);

void BM_TextWidth(benchmark::State& state) {
  const quillframe_text::Face face(quillframe_text::JOST_MEDIUM, 0);
  quillframe_text::Text text;
  // Passing the width on keeps the compiler from dropping a call whose result is otherwise unused.
  for (auto _ : state) benchmark::DoNotOptimize(text.width(face, LABEL, 11.0f, 2.0f));
}
BENCHMARK(BM_TextWidth);

void BM_FillCircle(benchmark::State& state) {
  draw::Pixmap target = draw::Pixmap::create(64, 64).value();
  // The path is built once, so the loop times just the fill. Scaled by 1.25, the circle spans 5 to
  // 55, inside the 64 px target.
  const draw::Path path = *draw::Path::circle(24, 24, 20);
  draw::Paint paint;
  paint.color = draw::Color::rgba8(52, 52, 58);
  for (auto _ : state) {
    draw::fill_path(target.view(), path, paint, geom::Transform::scale(1.25f, 1.25f));
    // Makes the compiler treat the pixels as read, so the drawing is not removed.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillCircle);

void BM_DrawPixmapScaled(benchmark::State& state) {
  draw::Pixmap target = draw::Pixmap::create(128, 128).value();
  draw::Pixmap frame = draw::Pixmap::create(96, 96).value();
  for (auto& b : frame.bytes()) b = 200;
  const draw::ImageStyle style{1.0f, draw::Blend::SourceOver, draw::Filter::Bilinear,
                               draw::Spread::None};
  for (auto _ : state) {
    // At 0.75 the 96 px frame covers 72 px, which fits the target without clipping.
    draw::draw_pixmap(target.view(), 4, 4, frame.view(), style, geom::Transform::scale(0.75f, 0.75f));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPixmapScaled);

}  // namespace
