// The preset store's own costs on this machine's disk, the page cache warm: a new folder, a
// first look at the store's generation and a whole listing in steps, at a store of a few
// dozen presets, of a few thousand and of a large library imported into the preset folder
// (100,000 presets beside five folders). QEL7T_BENCH_DIR puts the preset folder on a file
// system of your choice, such as a loop image; else the system's temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "quillframe-host-native/presets.h"

namespace {

namespace fs = std::filesystem;
using quillframe_host_native::presets::DirStore;

constexpr int FOLDERS = 5;

// The HOMEs made, removed at the end of the run.
struct Homes {
  std::map<int, std::string> by_count;
  ~Homes() {
    for (const auto& [count, home] : by_count) {
      std::error_code error;
      fs::remove_all(home, error);
    }
  }
};

// A HOME holding a store of `count` presets in the preset folder and five folders of five
// presets, made once for each count and kept for the run.
const std::string& home_of(int count) {
  static Homes homes;
  auto [at, made] = homes.by_count.try_emplace(count);
  if (!made) return at->second;
  const char* base = std::getenv("QEL7T_BENCH_DIR");
  std::string pattern = ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "qel7t-store-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return at->second;
  const fs::path root = fs::path(pattern) / "Library" / "Audio" / "Presets" / "Tarsen Labs" / "qel-7t";
  fs::create_directories(root);
  const auto put = [](const fs::path& file, const std::string& name) {
    std::ofstream(file) << "# quillframe preset\nformat = 1\nname = " << name << "\np3 = 0.5\n";
  };
  for (int i = 0; i < count; ++i) {
    const std::string name = "Patch " + std::to_string(1000000 + i).substr(1);
    put(root / (name + ".preset"), name);
  }
  for (int f = 0; f < FOLDERS; ++f) {
    const fs::path folder = root / ("Folder " + std::to_string(f));
    fs::create_directory(folder);
    for (int i = 0; i < 5; ++i) put(folder / ("Sound " + std::to_string(i) + ".preset"), "Sound");
  }
  at->second = pattern;
  return at->second;
}

DirStore store_at(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  return *DirStore::default_for("Tarsen Labs", "qel-7t");
}

// "+ New Folder": the store picks a free name and makes the folder (removed again untimed).
void BM_DirStoreCreateFolder(benchmark::State& state) {
  const std::string& home = home_of(static_cast<int>(state.range(0)));
  if (home.empty()) return state.SkipWithError("no temporary folder");
  DirStore store = store_at(home);
  for (auto _ : state) {
    auto made = store.create_folder();
    state.PauseTiming();
    if (!made || !store.remove_folder(*made)) state.SkipWithError("no new folder");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DirStoreCreateFolder)->Arg(30)->Arg(3000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the browser asks first when it opens: a new store's generation.
void BM_DirStoreFirstGeneration(benchmark::State& state) {
  const std::string& home = home_of(static_cast<int>(state.range(0)));
  if (home.empty()) return state.SkipWithError("no temporary folder");
  for (auto _ : state) {
    state.PauseTiming();
    DirStore store = store_at(home);
    state.ResumeTiming();
    benchmark::DoNotOptimize(store.generation());
  }
}
BENCHMARK(BM_DirStoreFirstGeneration)->Arg(30)->Arg(3000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The browser's reading of the whole store, every step of it.
void BM_DirStoreListing(benchmark::State& state) {
  const std::string& home = home_of(static_cast<int>(state.range(0)));
  if (home.empty()) return state.SkipWithError("no temporary folder");
  DirStore store = store_at(home);
  using Met = quillframe::presets::PresetLister::Met;
  std::size_t presets = 0;
  for (auto _ : state) {
    presets = 0;
    const auto lister = store.lister();
    for (Met met; (met = lister->next()) != Met::end;) presets += met == Met::preset;
  }
  state.counters["presets"] = static_cast<double>(presets);
}
BENCHMARK(BM_DirStoreListing)->Arg(30)->Arg(3000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
