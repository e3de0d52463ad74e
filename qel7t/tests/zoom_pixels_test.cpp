// The product faceplate's full redraw at every zoom step and page, held to the bytes it
// had before its rasters were made in parts: a hash of each picture, recorded then.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qel7t/faceplate.h"
#include "quillframe-core/compositor.h"
#include "quillframe-core/widget_for.h"

namespace {

using namespace quillframe_core;
namespace fp = qel7t::faceplate;

constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// FNV-1a over the pixel bytes.
std::uint64_t hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct Redraw {
  raster::SkinCache skins;
  compositor::Compositor compositor;
  raster::EmbeddedRaster face{fp::FACEPLATE, raster::PAGE_FILL};
  std::vector<widget::ControlState> states;

  Redraw() : compositor(make()), states(fp::CONTROL_COUNT) {
    for (std::size_t i = 0; i < states.size(); ++i) states[i].value = float(i % 11) / 10.0f;
  }
  compositor::Compositor make() {
    std::vector<std::unique_ptr<widget::Widget>> widgets;
    for (const layout::Control& c : fp::CONTROLS) widgets.push_back(widget::widget_for(c, skins));
    return compositor::Compositor::with_widgets(fp::LAYOUT, std::move(widgets));
  }
  std::uint64_t picture(float zoom, std::uint16_t page) {
    compositor.set_scale(zoom);
    compositor.show_page(0, page);
    compositor.damage_all();
    const auto [w, h] = compositor.frame_size();
    draw::Pixmap target = draw::Pixmap::create(w, h).value();
    compositor.render(target.view(), face, states);
    return hash(target.bytes());
  }
};

// Recorded from the whole-image resamples, zoom steps in order, pages 0 to 2 each.
constexpr std::array<std::array<std::uint64_t, 3>, 5> RECORDED = {{
    {0xc57380a460e36206ull, 0xecfd8d248dacf4f0ull, 0xfe5fdda037528c01ull},
    {0xdec750fd4e2ab43eull, 0xbce0e179ff071ab8ull, 0xb1cf7232c6b23ba0ull},
    {0x788bd8f118dcc02cull, 0xa801c313b984be85ull, 0x55a5b5961008c0a8ull},
    {0xe6788631a321eadeull, 0x63cefced693c4cc4ull, 0x942b6e88094516f1ull},
    {0x3747af03ae72ccc1ull, 0x4229fb81cc6e64b9ull, 0x329d782c788d0693ull},
}};

TEST(ZoomPixels, EveryZoomAndPageDrawsTheRecordedBytes) {
  Redraw r;
  for (std::size_t z = 0; z < ZOOM_STEPS.size(); ++z) {
    for (std::uint16_t page = 0; page < 3; ++page) {
      SCOPED_TRACE(testing::Message() << "zoom " << ZOOM_STEPS[z] << " page " << page);
      const std::uint64_t got = r.picture(ZOOM_STEPS[z], page);
      EXPECT_EQ(got, RECORDED[z][page]);
    }
  }
}

// Each step made ahead (as a worker makes it) while the previous step shows, the page
// kept or switched meanwhile: the zoom change then draws the recorded bytes, and without
// a decode on the editor's thread when the page stayed.
TEST(ZoomPixels, StepsMadeAheadDrawTheRecordedBytes) {
  const std::atomic<bool> go{false};
  for (std::size_t z = 0; z < ZOOM_STEPS.size(); ++z) {
    for (const bool switch_page : {false, true}) {
      SCOPED_TRACE(testing::Message() << "zoom " << ZOOM_STEPS[z] << (switch_page ? ", page switched" : ""));
      Redraw r;
      r.picture(z == 0 ? 1.0f : ZOOM_STEPS[z - 1], 1);
      auto step = r.compositor.step(r.face, ZOOM_STEPS[z]);
      ASSERT_TRUE(step);
      step->make(go);
      ASSERT_TRUE(step->made());
      r.compositor.adopt(std::move(*step), r.face);
      EXPECT_FALSE(r.compositor.step(r.face, ZOOM_STEPS[z])) << "nothing left to make";
      const std::uint16_t page = switch_page ? 2 : 1;
      const std::uint64_t decodes = r.face.decodes();
      EXPECT_EQ(r.picture(ZOOM_STEPS[z], page), RECORDED[z][page]);
      EXPECT_EQ(r.face.decodes(), decodes);
    }
  }
}

// A step stopped while it is made stays unmade and changes nothing when taken back.
TEST(ZoomPixels, AStoppedStepIsDropped) {
  Redraw r;
  r.picture(1.0f, 0);
  const std::atomic<bool> stop{true};
  auto step = r.compositor.step(r.face, 2.0f);
  ASSERT_TRUE(step);
  step->make(stop);
  EXPECT_FALSE(step->made());
  r.compositor.adopt(std::move(*step), r.face);
  EXPECT_TRUE(r.compositor.step(r.face, 2.0f));
  EXPECT_EQ(r.picture(2.0f, 0), RECORDED[4][0]);
}

}  // namespace
