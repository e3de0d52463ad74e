// A library of tiny presets imported into the preset folder on this machine's disk, in
// steps as the editor runs it: the time grows with the number of presets, not its square.
// Beside it, another program's data left unsaved on the same file system: the import's
// steps must not wait for it. QEL7T_BENCH_DIR puts the preset folder (and that data) on a
// file system of your choice, such as a loop image; else the system's temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// Writes `mib` MiB to a file beside the preset folder and leaves it unsaved.
bool leave_unsaved(const fs::path& file, int mib) {
  if (mib == 0) return true;
  std::vector<char> block(std::size_t{1} << 20);
  std::mt19937_64 random(7);
  std::generate(block.begin(), block.end(), [&] { return static_cast<char>(random()); });
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; i < mib && ok; ++i) ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  ::close(fd);
  return ok;
}

// A new folder made HOME, under QEL7T_BENCH_DIR or the system's temporary folder; empty
// when it can't be made.
std::string temporary_home() {
  const char* base = std::getenv("QEL7T_BENCH_DIR");
  std::string pattern = ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "qel7t-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  ::setenv("HOME", pattern.c_str(), 1);
  return pattern;
}

// The library imported by `instances` instances at once into one preset folder, with `mib`
// MiB left unsaved beside, their steps taken in turn on the host's thread. Reports the
// longest step as the host's thread sees it; between rounds that only wait for the stores,
// a tick of 1 ms.
void import_at_once(benchmark::State& state, int count, int mib, int instances) {
  const std::string library = library_of(count);
  const std::string pattern = temporary_home();
  if (pattern.empty()) return state.SkipWithError("no temporary folder");
  const fs::path root = fs::path(pattern) / "Library";
  double longest_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    ::sync();
    if (!leave_unsaved(fs::path(pattern) / "rec.raw", mib)) state.SkipWithError("could not write the data beside");
    std::vector<quillframe_host_native::presets::DirStore> stores;
    std::vector<ImportRun> runs;
    for (int i = 0; i < instances; ++i) {
      stores.push_back(*quillframe_host_native::presets::DirStore::default_for("Tarsen Labs", "qel-7t"));
      runs.emplace_back(library, std::nullopt);
    }
    state.ResumeTiming();
    for (bool more = true; more;) {
      more = false;
      bool waiting = true;
      for (int i = 0; i < instances; ++i) {
        const auto start = ImportRun::Clock::now();
        const bool going = runs[i].step(stores[i], start + std::chrono::milliseconds(25));
        longest_ms =
            std::max(longest_ms, std::chrono::duration<double, std::milli>(ImportRun::Clock::now() - start).count());
        more = more || going;
        waiting = waiting && (!going || runs[i].waiting());
      }
      if (more && waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::size_t imported = 0;
    for (const ImportRun& run : runs) imported += run.result().imported;
    if (imported != static_cast<std::size_t>(count) * instances) state.SkipWithError("presets left out");
  }
  fs::remove_all(pattern);
  state.SetItemsProcessed(state.iterations() * count * instances);
  state.counters["longest_step_ms"] = longest_ms;
}

// Arguments: presets, MiB left unsaved beside.
void BM_ImportTinyPresets(benchmark::State& state) {
  import_at_once(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
}
BENCHMARK(BM_ImportTinyPresets)
    ->Args({2, 0})
    ->Args({2, 256})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 256})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Two instances import one library at once into one preset folder: every name clashes
// once, and the second copy of each preset takes the next free number. Argument: presets.
void BM_ImportTinyPresetsTwiceAtOnce(benchmark::State& state) {
  import_at_once(state, static_cast<int>(state.range(0)), 0, 2);
}
BENCHMARK(BM_ImportTinyPresetsTwiceAtOnce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A name the root does not hold, asked for beside that many presets with accented names:
// the store looks through the folder for one whose name equals it in plain form, as a Save As of
// a new name does (twice: the question, then the write) on the host's thread.
void BM_LookForANameAmongMany(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string pattern = temporary_home();
  if (pattern.empty()) return state.SkipWithError("no temporary folder");
  auto store = quillframe_host_native::presets::DirStore::default_for("Tarsen Labs", "qel-7t");
  const fs::path root = fs::path(pattern) / "Library/Audio/Presets/Tarsen Labs/qel-7t";
  fs::create_directories(root);
  for (int i = 0; i < count; ++i) {
    const std::string name = (i % 2 == 0 ? "Pad " : "Cafe\u0301 ") + std::to_string(i) + ".preset";
    const int fd = ::open((root / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return state.SkipWithError("could not make the presets");
    ::close(fd);
  }
  const quillframe::presets::PresetPath missing(std::nullopt, "Caf\u00e9 new");
  for (auto _ : state) benchmark::DoNotOptimize(store->exists(missing));
  fs::remove_all(pattern);
}
BENCHMARK(BM_LookForANameAmongMany)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
