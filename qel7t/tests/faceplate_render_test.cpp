// The product faceplate through the compositor: every zoom step at backing scales 1 and 2,
// through seeded sequences of edits, each render byte-equal to a full redraw.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel7t/faceplate.h"
#include "quillframe-core/compositor.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "quillframe-core/telemetry.h"
#include "quillframe-core/widget_for.h"

namespace {

using namespace quillframe_core;
using compositor::Compositor;
using compositor::Overlay;
using draw::Pixmap;
using geom::Rect;
using layout::ControlId;
using layout::Kind;
using widget::ControlState;
namespace fp = qel7t::faceplate;

// Each step is multiplied by the backing scale, so the frames run from 0.75 to 4.0 times the
// layout size. Steps such as 0.75 and 1.25 put control edges inside a pixel, where a partial
// redraw is most likely to differ from a full one.
constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// Returns one widget per control in CONTROLS order, the same order as the states passed to render.
// Meters and scopes are built by hand so that they hold fixed, non-empty telemetry to draw.
std::vector<std::unique_ptr<widget::Widget>> product_widgets(raster::SkinCache& skins) {
  std::vector<std::unique_ptr<widget::Widget>> out;
  for (const layout::Control& c : fp::CONTROLS) {
    if (c.kind.tag == Kind::Meter) {
      auto meter = std::make_unique<telemetry::Meter>();
      *meter->levels() = {2, {-9.0f, -14.0f}, {-2.5f, -7.0f}};
      out.push_back(std::move(meter));
    } else if (c.kind.tag == Kind::Scope) {
      auto scope = std::make_unique<telemetry::Scope>();
      auto& s = *scope->samples.change();
      // 1024 samples at 0.0245 radians each make about 25.1 radians, close to four cycles of the
      // sine.
      for (int i = 0; i < 1024; ++i) s.push_back(0.7f * std::sin(float(i) * 0.0245f));
      out.push_back(std::move(scope));
    } else {
      out.push_back(widget::widget_for(c, skins));
    }
  }
  return out;
}

class Panel final : public Overlay {
 public:
  Panel(Rect r, bool opaque) : r_(r), opaque_(opaque) {}
  Rect rect() const override { return r_; }
  void draw(draw::PixmapView target, const geom::Transform& t) override {
    widget::fill_rounded(target, draw::Color::rgba8(24, 24, 27, opaque_ ? 255 : 200), r_, t);
  }
  // The rounded corners leave the outline partly uncovered, so the claimed area is 3 units smaller
  // on each side: 160.5 by 110 becomes 154.5 by 104. A translucent panel claims nothing, because
  // what lies below shows through.
  std::optional<Rect> opaque() const override {
    if (!opaque_) return std::nullopt;
    return Rect{r_.x + 3, r_.y + 3, r_.w - 6, r_.h - 6};
  }

 private:
  Rect r_;
  bool opaque_;
};

// Where two pictures first differ, with the controls there; empty when they are equal.
std::string first_difference(const Pixmap& a, const Pixmap& b, float scale) {
  // Only a's size bounds the scan, so b must be at least as large; the test creates both with the
  // same width and height.
  for (std::uint32_t y = 0; y < a.height(); ++y) {
    for (std::uint32_t x = 0; x < a.width(); ++x) {
      const auto p = a.pixel(x, y), q = b.pixel(x, y);
      if (p == q) continue;
      std::string out = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                        std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a) + " vs " +
                        std::to_string(q.r) + "," + std::to_string(q.g) + "," + std::to_string(q.b) + "," + std::to_string(q.a) + " near";
      for (const layout::Control& c : fp::CONTROLS) {
        const auto r = c.rect.to_physical(scale);
        // The 2 pixel margin also names controls whose edge lies just beside the difference: with
        // r.x = 100 and r.w = 20, x from 98 to 121 matches.
        if (int(x) >= r.x - 2 && int(x) < r.x + r.w + 2 && int(y) >= r.y - 2 && int(y) < r.y + r.h + 2) {
          out += " " + std::string(c.name);
        }
      }
      return out;
    }
  }
  return "";
}

TEST(FaceplateRender, IncrementalRendersEqualAFullRedrawAtEveryZoom) {
  // More sequences put other edges at the damage borders; the largest frames, at backing
  // scale 2, take one.
  for (const unsigned seed : {0u, 1u, 2u}) {
  for (const float backing : {1.0f, 2.0f}) {
    if (backing > 1.0f && seed > 0) continue;
    for (const float zoom : ZOOM_STEPS) {
      const float scale = zoom * backing;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", scale " + std::to_string(scale));
      // The seed depends only on scale and sequence, so a failing run repeats exactly: scale 1.25
      // with seed 2 gives 125 + 2000 = 2125.
      std::mt19937 rng(static_cast<unsigned>(scale * 100) + seed * 1000);
      std::uniform_real_distribution<float> u(0.0f, 1.0f);
      raster::SkinCache skins;
      Compositor c = Compositor::with_widgets(fp::LAYOUT, product_widgets(skins));
      c.set_scale(scale);
      const auto [w, h] = c.frame_size();
      ASSERT_EQ(w, static_cast<std::uint32_t>(std::lround(fp::WIDTH * scale)));
      Pixmap target = Pixmap::create(w, h).value();
      Pixmap fresh = Pixmap::create(w, h).value();
      raster::EmbeddedRaster face(fp::FACEPLATE, raster::PAGE_FILL);
      std::vector<ControlState> states(fp::CONTROL_COUNT);
      for (ControlState& s : states) s.value = u(rng);
      // This first render has to fill the whole target, because the later ones repaint it only
      // where something was damaged.
      c.render(target.view(), face, states);

      for (int step = 0; step < 6; ++step) {
        for (int k = 0; k < 6; ++k) {
          const auto id = static_cast<std::uint16_t>(rng() % fp::CONTROL_COUNT);
          ControlState& s = states[id];
          switch (rng() % 3) {
            case 0: s.value = u(rng); break;
            case 1: s.hovered = !s.hovered; s.pressed = rng() % 4 == 0; break;
            case 2: s.dimmed = !s.dimmed; break;
          }
          // States change outside the compositor, so each changed control is reported here. The
          // same id may come up twice in one step.
          c.damage_control(ControlId{id});
        }
        // No damage is reported for these changes, so the compositor must track what a page,
        // overlay or badge change uncovers. A pop may also come when no overlay is up.
        switch (rng() % 4) {
          case 0: c.show_page(0, static_cast<std::uint16_t>(rng() % 3)); break;
          case 1: {
            // The fractions keep the edges off whole pixels at scale 1. The largest x, 899.5, plus
            // 160.5 just reaches the layout width of 1060.
            const Rect r{float(rng() % 900) + 0.5f, float(rng() % 450) + 0.25f, 160.5f, 110.0f};
            c.push_overlay(std::make_unique<Panel>(r, rng() % 2 == 0));
            break;
          }
          case 2: c.pop_overlay(); break;
          case 3: c.set_badge(rng() % 3 ? std::optional<std::string>("0.1." + std::to_string(step)) : std::nullopt); break;
        }
        c.render(target.view(), face, states);
        // This must follow the render into target: damaging everything earlier would turn that one
        // into a full redraw too, and the comparison would prove nothing.
        c.damage_all();
        c.render(fresh.view(), face, states);
        ASSERT_EQ(first_difference(target, fresh, scale), "") << "step " << step;
      }
    }
  }
  }
}

}  // namespace
