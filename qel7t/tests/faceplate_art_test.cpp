// The embedded faceplate pictures: every variant decodes at its exact device size, and the
// frames show what their widgets rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qel7t/faceplate.h"
#include "quillframe-core/num.h"
#include "quillframe-core/pixmap.h"

namespace {

using namespace qel7t::faceplate;
using quillframe_core::draw::Pixmap;

// Decodes the embedded pictures and checks their pixels, from plain sizes up to what rotation,
// state changes and page switching need. each_image walks the faceplate, the pages and the skin
// frames, while the other tests pick out the skins or pages they concern. A picture that will not
// decode records a failure and yields a 1 by 1 pixmap, so the calling test carries on and later
// checks on that picture may fail too.
Pixmap decode(const Image& image, std::size_t variant) {
  auto p = Pixmap::decode_png(image.variants[variant].png);
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
  return p.ok() ? std::move(p.value()) : std::move(Pixmap::create(1, 1).value());
}

// The sizes are compared first because std::equal is given only the start of the second range and
// would read past its end if that were shorter.
bool same_pixels(const Pixmap& a, const Pixmap& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
}

void each_image(const auto& visit) {
  visit(FACEPLATE, std::string("faceplate"));
  for (std::size_t p = 0; p < PAGES[0].pages.size(); ++p) visit(PAGES[0].pages[p], "page " + std::to_string(p));
  for (const Skin* s : skins::ALL) {
    for (std::size_t f = 0; f < s->frames.size(); ++f) {
      visit(s->frames[f], std::string(s->name) + " frame " + std::to_string(f));
    }
  }
}

TEST(FaceplateArt, EveryVariantDecodesAtItsExactSize) {
  int images = 0;
  each_image([&](const Image& image, const std::string& name) {
    ++images;
    SCOPED_TRACE(name);
    EXPECT_EQ(image.source, quillframe_core::layout::ImageSource::Embedded);
    ASSERT_EQ(image.variants.size(), 3u);
    const float scales[3] = {1.0f, 1.5f, 2.0f};
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_EQ(image.variants[v].scale, scales[v]);
      const Pixmap p = decode(image, v);
      // The scaled size is rounded, not the base size: 23.3 * 2 = 46.6 gives 47, while rounding
      // 23.3 first would give 46.
      EXPECT_EQ(p.width(), quillframe_core::round_to<std::uint32_t>(image.width * scales[v])) << v;
      EXPECT_EQ(p.height(), quillframe_core::round_to<std::uint32_t>(image.height * scales[v])) << v;
    }
  });
  // Counting the visits guards against a list that is empty or has lost entries, which the loops
  // alone would pass without complaint.
  EXPECT_EQ(images, 1 + 3 + 70);
  // A 23.3-unit rocker is 23, 35 and 47 pixels wide.
  EXPECT_EQ(decode(skins::ROCKER_23_3X36.frames[0], 1).width(), 35u);
  EXPECT_EQ(decode(skins::ROCKER_23_3X36.frames[0], 2).width(), 47u);
}

TEST(FaceplateArt, KnobFramesPaintOnlyInsideTheInscribedCircle) {
  for (const Skin* s : {&skins::KNOB_36, &skins::KNOB_48, &skins::WAVE_LFO, &skins::WAVE_OSC}) {
    for (std::size_t f = 0; f < s->frames.size(); ++f) {
      for (std::size_t v = 0; v < 3; ++v) {
        const Pixmap p = decode(s->frames[f], v);
        const float cx = p.width() / 2.0f, cy = p.height() / 2.0f;
        // The shorter half side, so the circle also fits a picture that is not square.
        const float r = std::fmin(cx, cy);
        int painted_outside = 0, painted = 0;
        for (std::uint32_t y = 0; y < p.height(); ++y) {
          for (std::uint32_t x = 0; x < p.width(); ++x) {
            // Measures from the pixel's centre. In a 72 by 72 picture, pixel 0,0 lies about 50.2
            // from the middle, outside the radius of 36.
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            const bool alpha = p.pixel(x, y).a != 0;
            painted += alpha;
            // Any pixel a rotation could move outside the control's rect.
            if (std::sqrt(dx * dx + dy * dy) > r && alpha) ++painted_outside;
          }
        }
        EXPECT_EQ(painted_outside, 0) << s->name << " frame " << f << " variant " << v;
        // A fully transparent frame would pass the check above.
        EXPECT_GT(painted, 0) << s->name << " frame " << f << " variant " << v;
      }
    }
  }
}

TEST(FaceplateArt, FramesOfDifferentStatesDiffer) {
  for (std::size_t v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    for (const Skin* s : skins::ALL) {
      SCOPED_TRACE(std::string(s->name));
      const std::size_t n = s->frames.size();
      if (n == 2) {
        // Off and on, unselected and selected.
        EXPECT_FALSE(same_pixels(decode(s->frames[0], v), decode(s->frames[1], v)));
      } else if (n == 4) {
        EXPECT_FALSE(same_pixels(decode(s->frames[0], v), decode(s->frames[1], v)));  // track, lit
        EXPECT_FALSE(same_pixels(decode(s->frames[2], v), decode(s->frames[3], v)));  // cap, dimmed
      } else {
        ASSERT_EQ(n, 9u);
        for (std::size_t f = 1; f < n; ++f) {
          // Frame 0 is outside the cycle, so it is not compared. Frame 8 is compared with 1,
          // because those two also follow each other on screen.
          const std::size_t next = f == n - 1 ? 1 : f + 1;  // the body cycles 8 -> 1
          EXPECT_FALSE(same_pixels(decode(s->frames[f], v), decode(s->frames[next], v))) << f;
        }
      }
    }
  }
}

TEST(FaceplateArt, PagesAreOneFlatColourOutsideTheRegion) {
  for (std::size_t p = 0; p < 3; ++p) {
    // Variant 0 has scale 1, so pixel positions can be tested against the region without
    // conversion.
    const Pixmap page = decode(PAGES[0].pages[p], 0);
    const auto first = page.pixel(0, 0);
    // Every pixel outside the region must equal this one, so checking its alpha covers the opacity
    // of them all.
    EXPECT_EQ(first.a, 255);
    for (std::uint32_t y = 0; y < page.height(); ++y) {
      for (std::uint32_t x = 0; x < page.width(); ++x) {
        if (PAGES[0].region.contains(x + 0.5f, y + 0.5f)) continue;
        // ASSERT stops at the first wrong pixel, so a bad page does not report thousands of
        // failures.
        ASSERT_EQ(page.pixel(x, y), first) << "page " << p << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
