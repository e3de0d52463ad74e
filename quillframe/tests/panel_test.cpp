/*
 * Checks how two panel replies merge into one, which part of a panel's rect counts as opaque, and
 * how the theme slot CURRENT is swapped for a render and put back. The reply tests build their
 * replies from letters through make, while Probe counts destructions to show who owns a carried
 * panel. The theme tests render tiny overlays through a compositor. They write to CURRENT, which
 * outlives a single test on its thread, so they set it back to DEFAULTS at their end.
 */
#include "quillframe/panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quillframe-core/compositor.h"
#include "quillframe-core/layout.h"
#include "quillframe-core/raster.h"
#include "quillframe/theme.h"

namespace {

using quillframe::panel::Panel;
using quillframe::panel::Rect;
using quillframe::panel::Reply;
using quillframe::panel::standard_opaque;
using quillframe_core::draw::Pixmap;
using quillframe_core::draw::PixmapView;
using quillframe_core::geom::Transform;

// A panel that counts its drops, so a test sees which carried panel was dropped.
class Probe final : public Panel {
 public:
  Probe(Rect r, int* drops) : r_(r), drops_(drops) {}
  ~Probe() override {
    // The counter is optional: make passes null for panels whose lifetime is of no interest.
    // Otherwise it must outlive the probe.
    if (drops_) ++*drops_;
  }
  Rect rect() const override { return r_; }
  void draw(PixmapView, const Transform&) const override {}
  std::uint8_t cursor(float, float) const override { return 0; }
  Reply input(const quillframe_core::input::RawKind&, quillframe::editor::EditorState&) override {
    return Reply::Nothing{};
  }
  std::optional<Rect> opaque() const override { return standard_opaque(r_); }

 private:
  Rect r_;
  int* drops_;
};

// The two rects share no number, so a comparison tells which panel or damage area survived a
// merge.
constexpr Rect A{1, 2, 3, 4};
constexpr Rect B{5, 6, 7, 8};

// A reply by a short name: N, R, D (with rects), C, P, X (replace).
Reply make(char kind, std::vector<Rect> rects = {}) {
  switch (kind) {
    case 'N': return Reply::Nothing{};
    case 'R': return Reply::Redraw{};
    case 'D': return Reply::Damage{std::move(rects)};
    case 'C': return Reply::Close{};
    case 'P': return Reply::Push{std::make_unique<Probe>(A, nullptr)};
    case 'X': return Reply::Replace{std::make_unique<Probe>(A, nullptr)};
  }
  // Reached only by a letter outside the switch, since each case returns; a mistyped table row
  // then fails loudly instead of testing the wrong reply.
  throw std::invalid_argument("no such reply");
}

// Nothing yields to the other side, and Redraw swallows Damage. Two Damages join their rects in
// order, self first. Close, Push and Replace beat those three from either side; between two of
// them self wins, so C with P gives 3 and P with C gives 4.
TEST(Reply, AndTakesTheFirstRuleThatApplies) {
  struct Case {
    char self;
    std::vector<Rect> self_rects;
    char other;
    std::vector<Rect> other_rects;
    std::size_t result;  // variant index
    std::vector<Rect> rects;
  };
  const Case cases[] = {
      {'N', {}, 'N', {}, 0, {}},
      {'N', {}, 'R', {}, 1, {}},
      {'R', {}, 'N', {}, 1, {}},
      {'D', {A}, 'D', {B}, 2, {A, B}},
      {'D', {}, 'D', {}, 2, {}},  // an empty Damage stays a Damage
      {'D', {A}, 'R', {}, 1, {}},
      {'R', {}, 'D', {A}, 1, {}},
      {'R', {}, 'R', {}, 1, {}},
      {'D', {A}, 'C', {}, 3, {}},
      {'C', {}, 'D', {A}, 3, {}},
      {'N', {}, 'D', {B}, 2, {B}},
      {'D', {A}, 'N', {}, 2, {A}},
      {'C', {}, 'P', {}, 3, {}},
      {'P', {}, 'C', {}, 4, {}},
      {'R', {}, 'X', {}, 5, {}},
      {'X', {}, 'P', {}, 5, {}},
      {'N', {}, 'C', {}, 3, {}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(1, c.self) + " and " + std::string(1, c.other);
    // Replies are built afresh here because Push and Replace own a panel and can't be copied out
    // of a const table.
    Reply r = make(c.self, c.self_rects).and_(make(c.other, c.other_rects));
    EXPECT_EQ(r.value.index(), c.result) << name;
    if (r.is<Reply::Damage>()) {
      EXPECT_EQ(std::get<Reply::Damage>(r.value).rects, c.rects) << name;
    }
  }
}

// A merge keeps one panel at most. The loser must be destroyed by the end of the merging
// statement, not linger inside the result.
TEST(Reply, AndDropsTheLosingPanelUnopened) {
  int first = 0;
  int second = 0;
  Reply r = Reply(Reply::Push{std::make_unique<Probe>(A, &first)})
                .and_(Reply::Push{std::make_unique<Probe>(B, &second)});
  EXPECT_EQ(second, 1) << "the second panel goes with the merge";
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(r.is<Reply::Push>());
  EXPECT_EQ(std::get<Reply::Push>(r.value).panel->rect(), A);

  int replaced = 0;
  Reply c = Reply(Reply::Close{}).and_(Reply::Replace{std::make_unique<Probe>(B, &replaced)});
  EXPECT_EQ(replaced, 1);
  EXPECT_TRUE(c.is<Reply::Close>());

  // Overwriting the reply destroys the Push it held, which takes first from 0 to 1.
  r = Reply::Nothing{};
  EXPECT_EQ(first, 1) << "a reply owns the panel it carries";
}

// Three units go from each side, so 7 x 7 at (10, 20) leaves 1 x 1 at (13, 23). A side of 6 leaves
// nothing and gives no area at all, even when the other side is long; a NaN width does the same.
TEST(Panel, StandardOpaqueAreaIsTheRectInsetByThree) {
  struct Case {
    Rect rect;
    std::optional<Rect> opaque;
  };
  const Case cases[] = {
      {{10, 20, 6, 6}, std::nullopt},
      {{10, 20, 7, 6}, std::nullopt},
      {{10, 20, 6, 70}, std::nullopt},
      {{10, 20, 7, 7}, Rect{13, 23, 1, 1}},
      {{390, 228, 280, 130}, Rect{393, 231, 274, 124}},
      {{0, 0, std::numeric_limits<float>::quiet_NaN(), 50}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standard_opaque(c.rect), c.opaque) << c.rect.w << " x " << c.rect.h;
  }
}

// A faceplate of one colour.
class Plain final : public quillframe_core::raster::RasterSource {
 public:
  quillframe_core::raster::Size size() const override { return {8, 8}; }
  const Pixmap& faceplate(float) override { return pixmap_; }

 private:
  Pixmap pixmap_ = std::move(Pixmap::create(8, 8).value());
};

// An overlay whose drawing fails.
class Throws final : public quillframe_core::compositor::Overlay {
 public:
  Rect rect() const override { return {0, 0, 8, 8}; }
  void draw(PixmapView, const Transform&) override { throw std::runtime_error("render failed"); }
};

// Reads the accent colour in force while it draws.
class Reads final : public quillframe_core::compositor::Overlay {
 public:
  // The overlay doesn't own seen; the target has to be alive whenever a render draws this overlay.
  explicit Reads(quillframe::theme::Rgba8* seen) : seen_(seen) {}
  Rect rect() const override { return {0, 0, 8, 8}; }
  void draw(PixmapView, const Transform&) override {
    *seen_ = quillframe::theme::CURRENT[quillframe::theme::Role::Accent];
  }

 private:
  quillframe::theme::Rgba8* seen_;
};

TEST(Theme, WithInstallsTheThemeForOneRenderAndPutsTheOldOneBack) {
  using namespace quillframe::theme;
  const quillframe_core::layout::Layout layout{{}, {}, 8, 8};
  Plain raster;
  auto target = Pixmap::create(8, 8);
  Theme editor = DEFAULTS;
  editor[Role::Accent] = {1, 2, 3, 4};
  // This colour differs from both the editor's accent and the default one, so the checks can tell
  // a restored slot from one left changed or reset to DEFAULTS.
  const Rgba8 before = {9, 9, 9, 9};
  CURRENT[Role::Accent] = before;

  auto reading = quillframe_core::compositor::Compositor::with_widgets(layout, {});
  Rgba8 seen;
  reading.push_overlay(std::make_unique<Reads>(&seen));
  with(editor, reading, target->view(), raster, {});
  EXPECT_EQ(seen, (Rgba8{1, 2, 3, 4}));
  EXPECT_EQ(CURRENT[Role::Accent], before);

  auto failing = quillframe_core::compositor::Compositor::with_widgets(layout, {});
  failing.push_overlay(std::make_unique<Throws>());
  // The exception must pass through with to the caller, and the slot must still be restored on
  // that way out.
  EXPECT_THROW(with(editor, failing, target->view(), raster, {}), std::runtime_error);
  EXPECT_EQ(CURRENT[Role::Accent], before) << "a failed render leaves the slot as it was";
  CURRENT = DEFAULTS;
}

TEST(Theme, EachThreadStartsAtTheDefaults) {
  using namespace quillframe::theme;
  // Only this thread's slot changes. Were the slot shared, the new thread would read this colour
  // instead of the default.
  CURRENT[Role::Text] = {1, 1, 1, 1};
  Theme other;
  // The join comes before other is read, so the two threads never touch it at the same time.
  std::thread([&] { other = CURRENT; }).join();
  EXPECT_EQ(other, DEFAULTS);
  EXPECT_EQ(DEFAULTS[Role::Accent], (Rgba8{0xe2, 0x26, 0x2e, 0x96}));
  CURRENT = DEFAULTS;
}

}  // namespace
