// A library of tiny presets imported into the preset folder on this machine's disk, in
// steps as the editor runs it: the time grows with the number of presets, not its square.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "quillframe-host-native/presets.h"
#include "quillframe/library.h"

namespace {

namespace fs = std::filesystem;
using quillframe::library::ImportRun;

std::string library_of(int count) {
  std::string text = "# quillframe preset library\nlibrary = 1\n";
  for (int i = 0; i < count; ++i) {
    // Every tenth name repeats, so numbering is part of the work.
    const std::string name = "Pad " + std::to_string(i % 10 == 0 ? 0 : i);
    text += "\n[" + name + "]\n# quillframe preset\nformat = 1\nname = " + name + "\np3 = 0.5\n";
  }
  return text;
}

void BM_ImportTinyPresets(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string library = library_of(count);
  std::string pattern = (fs::temp_directory_path() / "qel7t-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return state.SkipWithError("no temporary folder");
  ::setenv("HOME", pattern.c_str(), 1);
  const fs::path root = fs::path(pattern) / "Library";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    auto store = quillframe_host_native::presets::DirStore::default_for("Tarsen Labs", "qel-7t");
    ImportRun run(library, std::nullopt);
    state.ResumeTiming();
    while (run.step(*store, ImportRun::Clock::now() + std::chrono::milliseconds(25))) {}
    if (run.result().imported != static_cast<std::size_t>(count)) state.SkipWithError("presets left out");
  }
  fs::remove_all(pattern);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ImportTinyPresets)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
