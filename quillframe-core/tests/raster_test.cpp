/*
 * Checks how images become pixels at a device scale, first for single images and then for the
 * frames of a skin. A raster picks a variant for the scale, decodes and resamples it, and keeps
 * recent results. Embedded images carry their bytes, while named ones ask the asset store and show
 * a fill or another loaded variant until the store's generation advances. The store belongs to the
 * thread, so tests that look at its requests run in a thread of their own. Skin frames are reached
 * through a lease, of which a raster grants one at a time.
 */
#include "quillframe-core/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <thread>

#include "quillframe-core/assets.h"
#include "tiny_png.h"
#include "stops.h"

namespace {

using namespace quillframe_core::raster;
using quillframe_core::assets::STORE;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::Rgba8;
using quillframe_core::geom::Transform;
using quillframe_core::layout::Image;
using quillframe_core::layout::ImageSource;
using quillframe_core::layout::ImageVariant;
using quillframe_core::layout::Skin;
using tiny_png::Rgba;

// Each thread has its own asset store: a fresh thread gives a test an empty one.
template <class F>
void with_fresh_store(F&& body) {
  // Joining before returning lets the body capture locals by reference. A failed ASSERT leaves
  // only the body, and an exception escaping it would end the process.
  std::thread t(std::forward<F>(body));
  t.join();
}

constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba GREEN{0, 255, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
// The pixel that PAGE_FILL is expected to produce; FRAME_FILL is expected to produce CLEAR.
constexpr Rgba8 PAGE_GREY{32, 32, 36, 255};
constexpr Rgba8 CLEAR{0, 0, 0, 0};

// Sets alpha to 255, where straight and premultiplied colour are equal, so PNG colours compare
// directly with pixmap pixels.
Rgba8 opaque(Rgba c) { return {c.r, c.g, c.b, 255}; }

// Declared ahead of the variants because those refer to these bytes without owning them; globals
// in one file are initialised from top to bottom.
const auto RED_10 = tiny_png::solid(10, 10, RED);
const auto GREEN_15 = tiny_png::solid(15, 15, GREEN);
const auto BLUE_20 = tiny_png::solid(20, 20, BLUE);
// Each variant is 10 times its scale in pixels and has its own colour, so a pixel tells which one
// was used.
const std::array<ImageVariant, 3> THREE = {{{1.0f, RED_10, {}}, {1.5f, GREEN_15, {}}, {2.0f, BLUE_20, {}}}};
const Image SQUARE{ImageSource::Embedded, THREE, 10, 10};

std::shared_ptr<const std::vector<std::uint8_t>> shared(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Sizes round to the nearest pixel and are at least 1: 10.8 x 1.5 = 16.2 gives 16, while 10.8 x 1
// gives 11. Zero sizes and a NaN scale both end at 1 x 1.
TEST(Raster, ExactDeviceSizeForEveryScale) {
  const auto png = tiny_png::solid(18, 11, RED);
  const std::array<ImageVariant, 1> one = {{{1.0f, png, {}}}};
  struct Case {
    float w, h, scale;
    std::uint32_t want_w, want_h;
  };
  const Case cases[] = {
      {18, 10.8f, 1.5f, 27, 16},
      {18, 10.8f, 1.0f, 18, 11},
      {0, 0, 1.0f, 1, 1},
      {0, 0, 2.0f, 1, 1},
      {18, 10.8f, std::numeric_limits<float>::quiet_NaN(), 1, 1},
  };
  for (const Case& c : cases) {
    const Image image{ImageSource::Embedded, one, c.w, c.h};
    EmbeddedRaster raster(image, PAGE_FILL);
    const Pixmap& p = raster.faceplate(c.scale);
    EXPECT_EQ(p.width(), c.want_w) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(p.height(), c.want_h) << c.w << "x" << c.h << " at " << c.scale;
    // The reported size stays logical, whatever scale was last drawn.
    EXPECT_EQ(raster.size().w, c.w);
  }
}

// The rule is the smallest variant at or above the scale, else the largest there is. The side
// follows the requested scale, not the variant: 10 x 1.25 = 12.5 rounds up to 13.
TEST(Raster, ChoosesTheVariantForTheScale) {
  struct Case {
    float scale;
    Rgba colour;
    std::uint32_t side;
  };
  // 1.25 takes the 1.5 variant resampled to 13 pixels; 3 the largest; 1 its own.
  const Case cases[] = {{1.25f, GREEN, 13}, {3.0f, BLUE, 30}, {1.0f, RED, 10}, {0.5f, RED, 5}};
  // The choice must depend on the scales, not on the order in which variants are listed.
  const std::array<ImageVariant, 3> shuffled = {{THREE[2], THREE[0], THREE[1]}};
  for (const auto& variants : {std::span<const ImageVariant>(THREE), std::span<const ImageVariant>(shuffled)}) {
    for (const Case& c : cases) {
      const Image image{ImageSource::Embedded, variants, 10, 10};
      EmbeddedRaster raster(image, PAGE_FILL);
      const Pixmap& p = raster.faceplate(c.scale);
      ASSERT_EQ(p.width(), c.side) << c.scale;
      ASSERT_EQ(p.height(), c.side) << c.scale;
      // Corners too: the resampled edge shows no transparent rim.
      for (auto [x, y] : {std::pair{0u, 0u}, {c.side - 1, c.side - 1}, {c.side / 2, c.side / 2}}) {
        EXPECT_EQ(p.pixel(x, y), opaque(c.colour)) << c.scale << " at " << x << "," << y;
      }
    }
  }
  // On equal scales the first listed wins, both when the variants cover the scale (1.0) and when
  // they are the fallback as largest (2.0). An empty list gives no choice.
  const std::array<ImageVariant, 2> tie = {{{1.5f, {}, "first"}, {1.5f, {}, "second"}}};
  EXPECT_EQ(choose_variant(tie, 1.0f), std::optional<std::size_t>(0));
  EXPECT_EQ(choose_variant(tie, 2.0f), std::optional<std::size_t>(0));
  EXPECT_EQ(choose_variant({}, 1.0f), std::nullopt);
}

// The current scale and a step either side of it.
TEST(Raster, KeepsTheThreeNewestResults) {
  struct Case {
    std::vector<float> scales;
    std::uint64_t decodes;
  };
  // With 1, 2, 1.5, 0.75 the fourth result pushes out the one for 1, so asking for 1 again is the
  // fifth decode. With three distinct scales the return to 1 costs nothing.
  const Case cases[] = {{{1, 2, 1}, 2}, {{1, 2, 1.5f, 1}, 3}, {{1, 2, 1.5f, 0.75f, 1}, 5},
                        {{1, 1, 1}, 1}, {{2, 1, 2, 1}, 2}};
  for (const Case& c : cases) {
    EmbeddedRaster raster(SQUARE, PAGE_FILL);
    for (float s : c.scales) raster.faceplate(s);
    EXPECT_EQ(raster.decodes(), c.decodes) << ::testing::PrintToString(c.scales);
  }
}

// Colour is multiplied by alpha and rounded: 200 x 128 / 255 = 100.4 gives 100, and likewise 100
// gives 50 and 50 gives 25. Alpha itself stays 128.
TEST(Raster, DecodesToPremultipliedPixels) {
  const auto png = tiny_png::solid(2, 1, {200, 100, 50, 128});
  const std::array<ImageVariant, 1> one = {{{1.0f, png, {}}}};
  const Image image{ImageSource::Embedded, one, 2, 1};
  EmbeddedRaster raster(image, PAGE_FILL);
  const Pixmap& p = raster.faceplate(1.0f);
  EXPECT_EQ(p.pixel(0, 0), (Rgba8{100, 50, 25, 128}));
  EXPECT_EQ(p.pixel(1, 0), (Rgba8{100, 50, 25, 128}));
}

TEST(Raster, EmbeddedImagesNeverTouchTheStore) {
  with_fresh_store([] {
    EmbeddedRaster raster(SQUARE, PAGE_FILL);
    for (float s : {1.0f, 1.25f, 2.0f, 3.0f}) {
      raster.want(s);
      raster.faceplate(s);
    }
    EXPECT_TRUE(STORE.wanted().empty());
  });
}

// No bytes here: the third field is the name under which the store is asked for them.
const std::array<ImageVariant, 2> NAMED_VARIANTS = {{{1.0f, {}, "pad@1"}, {2.0f, {}, "pad@2"}}};
const Image NAMED{ImageSource::Named, NAMED_VARIANTS, 10, 10};

TEST(Raster, AbsentNamedImageShowsItsFillUntilLoaded) {
  with_fresh_store([] {
    struct Case {
      Rgba8 fill_pixel;
      quillframe_core::draw::Color fill;
    };
    for (const Case& c : {Case{PAGE_GREY, PAGE_FILL}, Case{CLEAR, FRAME_FILL}}) {
      EmbeddedRaster raster(NAMED, c.fill);
      // Repeated drawing, as a host would do while the asset is loading, must neither change the
      // fill nor pile up requests.
      for (int i = 0; i < 50; ++i) {
        const Pixmap& p = raster.faceplate(1.0f);
        ASSERT_EQ(p.width(), 10u);
        ASSERT_EQ(p.pixel(5, 5), c.fill_pixel);
      }
    }
    // A hundred calls through two rasters leave one entry, since a name already requested is not
    // listed again.
    EXPECT_EQ(STORE.wanted(), std::vector<std::string>{"pad@1"});

    EmbeddedRaster raster(NAMED, PAGE_FILL);
    // Asking ahead is enough to register the request; nothing has to be drawn at that scale.
    raster.want(2.0f);
    EXPECT_EQ(STORE.wanted(), (std::vector<std::string>{"pad@1", "pad@2"}));

    // This keeps a provisional result for scale 1, which the checks after the put depend on.
    EXPECT_EQ(raster.faceplate(1.0f).pixel(5, 5), PAGE_GREY);
    STORE.put("pad@1", shared(tiny_png::solid(10, 10, GREEN)));
    // Nothing changes until the loader moves the generation.
    EXPECT_EQ(raster.faceplate(1.0f).pixel(5, 5), PAGE_GREY);
    STORE.advance();
    EXPECT_EQ(raster.faceplate(1.0f).pixel(5, 5), opaque(GREEN));
    // Only the real image counts; drawing the fill is not a decode.
    EXPECT_EQ(raster.decodes(), 1u);
    // A loaded result is no longer provisional: a later generation keeps it.
    STORE.advance();
    raster.faceplate(1.0f);
    EXPECT_EQ(raster.decodes(), 1u);
  });
}

TEST(Raster, NamedImageUsesWhatIsLoadedWhileItsOwnVariantIsMissing) {
  with_fresh_store([] {
    // No advance is needed here, as the raster has no earlier result that could be out of date.
    STORE.put("pad@1", shared(tiny_png::solid(10, 10, RED)));
    EmbeddedRaster raster(NAMED, PAGE_FILL);
    const Pixmap& p = raster.faceplate(2.0f);  // wants pad@2, shows pad@1 meanwhile
    // The loaded 10-pixel image is stretched to the full 20 pixels of scale 2, so the size does
    // not jump when the right variant arrives.
    EXPECT_EQ(p.width(), 20u);
    EXPECT_EQ(p.pixel(10, 10), opaque(RED));
    EXPECT_EQ(STORE.wanted(), std::vector<std::string>{"pad@2"});
    STORE.put("pad@2", shared(tiny_png::solid(20, 20, BLUE)));
    // An image drawn from another variant is provisional too, so the new generation replaces it.
    STORE.advance();
    EXPECT_EQ(raster.faceplate(2.0f).pixel(10, 10), opaque(BLUE));
  });
}

TEST(Raster, CorruptNamedAssetShowsItsFillAndIsReportedOnce) {
  with_fresh_store([] {
    std::vector<std::uint8_t> bad = tiny_png::solid(10, 10, RED);
    // Half a PNG keeps its valid start but cannot be decoded completely.
    bad.resize(bad.size() / 2);
    STORE.put("pad@1", shared(bad));
    EmbeddedRaster raster(NAMED, PAGE_FILL);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(raster.faceplate(1.0f).pixel(5, 5), PAGE_GREY);
    STORE.advance();
    EXPECT_EQ(raster.faceplate(1.0f).pixel(5, 5), PAGE_GREY);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Both draws fall inside the capture, so a second report after the advance would show up as a
    // second line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("\"pad@1\""), std::string::npos) << err;
    // Mended bytes are taken up at the next generation.
    STORE.put("pad@1", shared(tiny_png::solid(10, 10, GREEN)));
    STORE.advance();
    EXPECT_EQ(raster.faceplate(1.0f).pixel(5, 5), opaque(GREEN));
  });
}

// Broken embedded bytes are a programming fault and throw, unlike a broken named asset, which
// falls back to its fill. The message gives the variant's scale, 1.5, not the requested 1.0.
TEST(RasterStop, CorruptEmbeddedPngStops) {
  static const std::vector<std::uint8_t> junk = {1, 2, 3, 4};
  static const std::array<ImageVariant, 1> one = {{{1.5f, junk, {}}}};
  static const Image image{ImageSource::Embedded, one, 4, 4};
  expect_stop(
      [] {
        EmbeddedRaster raster(image, PAGE_FILL);
        raster.faceplate(1.0f);
      },
      "faceplate PNG for scale 1.5 (embedded) is corrupt: ");
}

TEST(RasterStop, TooLargeStops) {
  // A million pixels wide at scale 1. The variant list is empty, so no PNG data plays a part in
  // the stop.
  static const Image huge{ImageSource::Embedded, {}, 1e6f, 10};
  expect_stop(
      [] {
        EmbeddedRaster raster(huge, PAGE_FILL);
        raster.faceplate(1.0f);
      },
      "faceplate has non-zero size");
}

// Skins: frame 0 red 4 x 4 logical, frame 1 named and absent.
const auto RED_8 = tiny_png::solid(8, 8, RED);
// 8 pixels at scale 2 make the 4 logical units of the frame.
const std::array<ImageVariant, 1> RED_AT_2 = {{{2.0f, RED_8, {}}}};
const std::array<ImageVariant, 2> KNOB_NAMED = {{{1.0f, {}, "knob@1"}, {1.5f, {}, "knob@1.5"}}};
const std::array<Image, 2> FRAMES = {{{ImageSource::Embedded, RED_AT_2, 4, 4},
                                      {ImageSource::Named, KNOB_NAMED, 4, 4}}};
const Skin SKIN_A{"a", FRAMES, 270, 0};
const Skin SKIN_B{"a", FRAMES, 270, 0};  // same content, another record

// The cache goes by the address of the skin record, not by its name or content, and the raster
// refers back to that same record. Records must therefore outlive their rasters.
TEST(SkinRaster, OneSharedRasterPerSkinRecord) {
  SkinCache cache;
  const auto a1 = cache.get(SKIN_A);
  const auto b = cache.get(SKIN_B);
  const auto a2 = cache.get(SKIN_A);
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b);
  EXPECT_EQ(&a1->skin(), &SKIN_A);
  EXPECT_EQ(a1->frame_count(), 2u);
}

TEST(SkinRaster, PreparesForTheTransformsScaleAndDrawsFramesAtTheirOrigin) {
  with_fresh_store([] {
    SkinRaster raster(SKIN_A);
    {
      // A quarter turn at scale 1.5: the scale is the first row's length.
      auto lease = raster.prepare(Transform{0.0f, 1.5f, -1.5f, 0.0f, 0.0f, 0.0f});
      EXPECT_EQ(lease.scale(), 1.5f);
      // The request is there before the frame is asked for; the embedded frame 0 adds none.
      EXPECT_EQ(STORE.wanted(), std::vector<std::string>{"knob@1.5"});
      // The absent frame is transparent, at its device size.
      const Pixmap& absent = lease.frame(1);
      // 4 logical units x 1.5 = 6 pixels.
      EXPECT_EQ(absent.width(), 6u);
      EXPECT_EQ(absent.pixel(3, 3), CLEAR);
    }
    {
      // The earlier lease ended with its block; while it lived, this call would have thrown.
      auto lease = raster.prepare(Transform::scale_translate(2.0f, 2.0f, 0.0f));
      auto target = Pixmap::create(20, 20);
      ASSERT_TRUE(target.ok());
      // The origin is logical and goes through the transform: x = 3 x 2 + 2 = 8, y = 2 x 2 = 4.
      // The checks below probe two opposite corners and the pixels just outside.
      lease.draw(target->view(), 0, {3, 2}, Transform::scale_translate(2.0f, 2.0f, 0.0f));
      // 4 x 4 logical at (3, 2), scaled by 2 and moved 2 right: pixels 8..15 by 4..11.
      EXPECT_EQ(target->pixel(8, 4), opaque(RED));
      EXPECT_EQ(target->pixel(15, 11), opaque(RED));
      EXPECT_EQ(target->pixel(7, 4), CLEAR);
      EXPECT_EQ(target->pixel(16, 11), CLEAR);
      EXPECT_EQ(target->pixel(8, 12), CLEAR);
      // At scale 2 the named frame still chooses 1.5, already requested once.
      EXPECT_EQ(STORE.wanted(), std::vector<std::string>{"knob@1.5"});
    }
  });
}

TEST(SkinRaster, TakingFramesTwiceStopsAndTheFirstLeaseStillWorks) {
  SkinRaster raster(SKIN_A);
  {
    auto first = raster.prepare(Transform{});
    // The throw has to come before a second lease exists, or its destructor would clear the mark
    // the first one still needs.
    expect_stop([&] { auto second = raster.prepare(Transform{}); },
                "skin raster \"a\" is already in use");
  }
  // The refused lease left the mark to its holder: once that is gone, frames can be taken.
  auto again = raster.prepare(Transform{});
}

}  // namespace
