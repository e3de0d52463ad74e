// The preset browser over a directory store of 30,000 presets (30 folders of 1,000): one
// search keystroke, from the key to the rendered frame. The store is written once, in a
// temporary HOME, and removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/view_rig.h"
#include "qel7t/factory_presets.h"
#include "quillframe-host-native/presets.h"

namespace {

namespace fs = std::filesystem;
using namespace view_rig;

constexpr int FOLDERS = 30;
constexpr int PER_FOLDER = 1000;

void BM_BrowserSearchKeystroke(benchmark::State& bench) {
  std::string pattern = (fs::temp_directory_path() / "qel7t-browser-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    bench.SkipWithError("no temporary folder");
    return;
  }
  const fs::path home(pattern);
  ::setenv("HOME", home.c_str(), 1);
  const fs::path root = home / "Library" / "Audio" / "Presets" / "Tarsen Labs" / "qel-7t";
  const std::string text(qel7t::FACTORY_PRESETS[0].text);
  for (int f = 0; f < FOLDERS; ++f) {
    const fs::path folder = root / ("Folder " + std::to_string(f));
    fs::create_directories(folder);
    for (int p = 0; p < PER_FOLDER; ++p) {
      std::ofstream(folder / ("Preset " + std::to_string(f * PER_FOLDER + p) + ".preset")) << text;
    }
  }
  {
    Rig rig(1.0f);
    auto store = quillframe_host_native::presets::DirStore::default_for("Tarsen Labs", "qel-7t");
    rig.state->set_presets(std::make_unique<quillframe_host_native::presets::DirStore>(std::move(*store)),
                           qel7t::FACTORY_PRESETS);
    const Point field = centre(first_of(Kind::Preset));
    rig.click(field);
    rig.tick_at(rig.time + 20.0);
    rig.render();
    // "1" then its deletion, so every keystroke changes the query.
    bool typed = false;
    for (auto _ : bench) {
      rig.key(typed ? Key::Backspace : Key::Character(U'1'));
      typed = !typed;
      rig.tick_at(rig.time + 20.0);
      rig.render();
    }
  }
  fs::remove_all(home);
}
BENCHMARK(BM_BrowserSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
