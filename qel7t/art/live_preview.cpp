// Draws the live displays through the editor view as a running engine would feed them: a
// saw in the layer 1 scope with its layer meter, and the FX page's meters at spread
// levels with some gain reduction; then the scope alone at zoom 2 on a backing-2 display.
// For people to judge the glow, the meter colours and the gain-reduction bar.
//
// usage: qel7t-live-preview FOLDER  (writes live_layer1_zoom{1,2}.png, live_fx_zoom{1,2}.png
//        and live_scope_backing2.png)

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../tests/live_rig.h"
#include "save_png.h"

namespace {

using qel7t::art::save_png;

using namespace live_rig;

// A few blocks so the meters' ballistics settle at their levels and the peaks hold.
void run(LiveRig& rig, std::uint16_t page, float level_db, float gr_db) {
  rig.show(page);
  for (int i = 0; i < 6; ++i) rig.feed(block(0.9f, 0.0f, level_db, gr_db));
  rig.render();
}

// The pixmap's pixels inside a rect of faceplate points at `scale`.
Pixmap crop(const Pixmap& from, const Rect& rect, float scale) {
  const auto d = rect.to_physical(scale);
  Pixmap out = Pixmap::create(static_cast<std::uint32_t>(d.w), static_cast<std::uint32_t>(d.h)).value();
  for (std::int32_t y = 0; y < d.h; ++y) {
    for (std::int32_t x = 0; x < d.w; ++x) {
      out.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                    from.pixel(static_cast<std::uint32_t>(d.x + x), static_cast<std::uint32_t>(d.y + y)));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const int zoom : {1, 2}) {
    const std::string z = std::to_string(zoom);
    LiveRig layer(static_cast<float>(zoom));
    run(layer, 0, -4.0f, 0.0f);
    save_png(layer.pixmap.view(), folder / ("live_layer1_zoom" + z + ".png"));
    LiveRig fx(static_cast<float>(zoom));
    run(fx, 2, -2.0f, 6.0f);
    save_png(fx.pixmap.view(), folder / ("live_fx_zoom" + z + ".png"));
  }
  LiveRig sharp(4.0f);
  run(sharp, 0, -4.0f, 0.0f);
  const Rect scope = fp::CONTROLS[qel7t::live::SCOPE_L1.value].rect;
  save_png(crop(sharp.pixmap, {scope.x - 4, scope.y - 4, scope.w + 8, scope.h + 8}, 4.0f).view(),
       folder / "live_scope_backing2.png");
  return 0;
}
