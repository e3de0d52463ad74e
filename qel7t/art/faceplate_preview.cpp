// Draws the faceplate as the editor will show it, from the embedded pictures through the
// raster sources: the base, each page over the region, and every skinned control's frames
// at its rect (switches off, fader caps mid-travel, knobs as stored); then a sheet of all
// skin frames. For people to judge the artwork.
//
// usage: qel7t-faceplate-preview FOLDER  (writes page{0,1,2}_zoom{1,2}.png, frames_zoom{1,2}.png)

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qel7t/faceplate.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/raster.h"
#include "quillframe-text/fonts.h"
#include "quillframe-text/text.h"

namespace {

using namespace quillframe_core;
using draw::Pixmap;
using geom::Transform;
using layout::Kind;
namespace fp = qel7t::faceplate;

void save(const Pixmap& p, const std::filesystem::path& file) {
  const auto png = draw::encode_png(p.view());
  if (!png) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), png.error().c_str());
    std::exit(1);
  }
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// Fills a logical rect with an image placed at (x, y) at its own logical size.
void paint_image(draw::PixmapView target, const geom::Rect& clip, const Pixmap& image, float x,
                 float y, float scale) {
  const auto path = draw::Path::rect(clip);
  if (!path) return;
  draw::Paint paint;
  paint.pattern = draw::Pattern{image.view(), Transform{1 / scale, 0, 0, 1 / scale, x, y},
                                draw::Filter::Bilinear, 1.0f};
  draw::fill_path(target, *path, paint, Transform::scale(scale, scale));
}

void draw_control(draw::PixmapView target, const layout::Control& c, raster::SkinCache& skins,
                  std::uint16_t shown_page, float zoom) {
  const Transform base = Transform::scale(zoom, zoom);
  auto lease = skins.get(*c.skin)->prepare(base);
  const geom::Rect& r = c.rect;
  switch (c.kind.tag) {
    case Kind::Fader: {
      const float cap = std::fmin(0.6f * r.w, 0.25f * r.h);
      const float travel = std::fmax(r.h - cap, 1.0f);
      const float cap_y = r.y + travel * 0.5f;
      lease.draw(target, 0, {r.x, r.y}, base);
      const float centre = cap_y + cap / 2;
      paint_image(target, {r.x, centre, r.w, r.y + r.h - centre}, lease.frame(1), r.x, r.y, lease.scale());
      lease.draw(target, 2, {r.x, cap_y}, base);
      break;
    }
    case Kind::Knob:
      lease.draw(target, 1, {r.x, r.y}, base);
      lease.draw(target, 0, {r.x, r.y}, base);
      break;
    case Kind::Tab:
      lease.draw(target, c.kind.payload == shown_page ? 1 : 0, {r.x, r.y}, base);
      break;
    default:
      lease.draw(target, 0, {r.x, r.y}, base);
  }
}

Pixmap page(std::uint16_t index, float zoom, raster::SkinCache& skins) {
  raster::EmbeddedRaster base(fp::FACEPLATE, raster::PAGE_FILL);
  Pixmap out = Pixmap::copy_of(base.faceplate(zoom).view());
  const layout::PageGroup& group = fp::PAGES[0];
  raster::EmbeddedRaster page(group.pages[index], raster::PAGE_FILL);
  paint_image(out.view(), group.region, page.faceplate(zoom), 0, 0, zoom);
  const std::uint16_t shown[1] = {index};
  for (const layout::Control& c : fp::CONTROLS) {
    if (c.skin && c.shown_with(shown)) draw_control(out.view(), c, skins, index, zoom);
  }
  return out;
}

Pixmap sheet(float zoom, raster::SkinCache& skins, quillframe_text::Text& text,
             const quillframe_text::Face& face) {
  constexpr float W = 1060, ROW = 160, LABEL = 120, GAP = 8;
  float height = 10;
  for (const layout::Skin* s : fp::skins::ALL) {
    float h = 0;
    for (const auto& f : s->frames) h = std::fmax(h, f.height);
    height += std::fmin(h, ROW) + GAP + 4;
  }
  Pixmap out = std::move(Pixmap::create(static_cast<std::uint32_t>(W * zoom),
                                        static_cast<std::uint32_t>(height * zoom)).value());
  const Transform base = Transform::scale(zoom, zoom);
  if (const auto all = draw::Path::rect({0, 0, W, height})) {
    draw::Paint grey;
    grey.color = draw::Color::rgba8(32, 32, 36);
    draw::fill_path(out.view(), *all, grey, base);
  }
  float y = 10;
  for (const layout::Skin* s : fp::skins::ALL) {
    text.draw(out.view(), s->name, {&face, draw::Color::rgba8(222, 222, 228), 9}, base, 10, y + 10);
    auto lease = skins.get(*s)->prepare(base);
    float x = LABEL, h = 0;
    for (std::size_t f = 0; f < s->frames.size(); ++f) {
      lease.draw(out.view(), f, {x, y}, base);
      x += s->frames[f].width + GAP;
      h = std::fmax(h, s->frames[f].height);
    }
    y += std::fmin(h, ROW) + GAP + 4;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qel7t-faceplate-preview FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  {
    quillframe_text::Face face(quillframe_text::JOST_MEDIUM, 1);
    quillframe_text::Text text;
    raster::SkinCache skins;
    for (float zoom : {1.0f, 2.0f}) {
      const std::string z = zoom == 1.0f ? "1" : "2";
      for (std::uint16_t p = 0; p < 3; ++p) {
        save(page(p, zoom, skins), dir / ("page" + std::to_string(p) + "_zoom" + z + ".png"));
      }
      save(sheet(zoom, skins, text, face), dir / ("frames_zoom" + z + ".png"));
    }
  }
  draw::release_static_data();
  return 0;
}
