// The preset browser: one search keystroke, from the key to the rendered frame, over a
// directory store of 30,000 presets (written once in a temporary HOME, removed at the end)
// and over 100,000 presets in memory; one step of reading a folder of 100,000 presets.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../tests/view_rig.h"
#include "qel7t/factory_presets.h"
#include "quillframe-host-native/presets.h"
#include "quillframe/browser.h"
#include "quillframe/memory_store.h"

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

// The browser over 100,000 user presets in memory (100 folders of 1,000), read whole: one
// search keystroke from the key to the rendered frame. "P" matches every preset, "7" about
// a third of them and "zq" none; each is typed and then deleted, so every keystroke changes
// the query, and both halves count.
void BM_BrowserSearchKeystroke100k(benchmark::State& bench, const char* query) {
  Rig rig(1.0f);
  {
    auto store = std::make_unique<quillframe::presets::MemoryStore>();
    for (int f = 0; f < 100; ++f) {
      const std::string folder = "Folder " + std::to_string(f);
      for (int p = 0; p < 1000; ++p) {
        (void)store->write({folder, "Preset " + std::to_string(f * 1000 + p)}, "");
      }
    }
    rig.state->set_presets(std::move(store), qel7t::FACTORY_PRESETS);
  }
  rig.click(centre(first_of(Kind::Preset)));
  const auto browser = [&]() -> const quillframe::browser::PresetBrowser* {
    for (const auto& panel : rig.view->panels()) {
      const auto guard = panel.read();
      if (const auto* b = dynamic_cast<const quillframe::browser::PresetBrowser*>(&*guard)) return b;
    }
    return nullptr;
  };
  // Each tick reads at least one entry; the budget is far more than the store needs.
  for (int step = 0; step < 100000 && browser() && browser()->shared().read()->reading(); ++step) {
    rig.tick_at(rig.time + 20.0);
  }
  if (!browser() || browser()->shared().read()->reading()) {
    bench.SkipWithError("the browser did not read the store");
    return;
  }
  rig.render();
  const std::string typed(query);
  std::size_t listed = 0;
  for (const auto& entry : browser()->shared().read()->listing().entries) {
    if (entry.entry.name.find(typed) != std::string::npos) ++listed;
  }
  std::size_t at = 0;
  bool deleting = false;
  for (auto _ : bench) {
    if (deleting) {
      rig.key(Key::Backspace);
    } else {
      rig.key(Key::Character(static_cast<char32_t>(typed[at])));
    }
    at = deleting ? at - 1 : at + 1;
    if (at == typed.size()) deleting = true;
    if (at == 0) deleting = false;
    rig.render();
  }
  // The query's whole match, as a check that the store was read.
  bench.counters["matches"] = static_cast<double>(listed);
}
BENCHMARK_CAPTURE(BM_BrowserSearchKeystroke100k, all, "P")->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_BrowserSearchKeystroke100k, third, "7")->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_BrowserSearchKeystroke100k, none, "zq")->Unit(benchmark::kMillisecond)->Iterations(40);

// A store of one folder whose presets a lister meets in a shuffled order, as a directory
// gives them, while its gate holds a count: the rest of the time it meets nothing it lists.
class ShuffledFolder final : public quillframe::presets::PresetStore {
 public:
  explicit ShuffledFolder(int count) {
    for (int i = 0; i < count; ++i) names_.push_back("Patch " + std::to_string(100000 + i).substr(1));
    std::shuffle(names_.begin(), names_.end(), std::mt19937(5));
  }
  std::vector<quillframe::presets::Folder> tree() const override { return {}; }
  std::unique_ptr<quillframe::presets::PresetLister> lister() const override {
    return std::make_unique<Lister>(names_, gate);
  }
  std::optional<std::uint64_t> generation() const override { return 1; }
  std::optional<std::string> read(const quillframe::presets::PresetPath&) const override { return {}; }
  quillframe_core::Result<void> write(const quillframe::presets::PresetPath&, std::string_view) override {
    return quillframe_core::fail("read only");
  }
  quillframe_core::Result<void> remove(const quillframe::presets::PresetPath&) override {
    return quillframe_core::fail("read only");
  }
  quillframe_core::Result<void> add_folder(std::string_view) override { return quillframe_core::fail("read only"); }
  quillframe_core::Result<void> rename_folder(std::string_view, std::string_view) override {
    return quillframe_core::fail("read only");
  }
  quillframe_core::Result<void> remove_folder(std::string_view) override { return quillframe_core::fail("read only"); }

  std::shared_ptr<std::size_t> gate = std::make_shared<std::size_t>(0);

 private:
  class Lister final : public quillframe::presets::PresetLister {
   public:
    Lister(const std::vector<std::string>& names, std::shared_ptr<std::size_t> gate)
        : names_(names), gate_(std::move(gate)) {}
    Met next() override {
      if (*gate_ == 0) return Met::other;
      --*gate_;
      if (!met_root_) {
        met_root_ = true;
        return Met::folder;
      }
      if (at_ == names_.size()) return Met::end;
      name_ = names_[at_++];
      return Met::preset;
    }
    const std::optional<std::string>& folder() const override { return folder_; }
    const std::string& name() const override { return name_; }

   private:
    const std::vector<std::string>& names_;
    std::shared_ptr<std::size_t> gate_;
    bool met_root_ = false;
    std::size_t at_ = 0;
    std::optional<std::string> folder_;
    std::string name_;
  };
  std::vector<std::string> names_;
};

// One step of reading a folder of 100,000 presets met in no order, half of them read: the
// step reads one preset and puts it in name order among those before, as every step of the
// browser's reading does before the lists show what came.
void BM_BrowserListingStep100k(benchmark::State& bench) {
  quillframe::browser::Shared shared;
  auto store = std::make_unique<ShuffledFolder>(100000);
  const auto gate = store->gate;
  shared.store = std::move(store);
  *gate = 1 + 50000;
  using Clock = std::chrono::steady_clock;
  shared.look(Clock::now() + std::chrono::milliseconds(5));
  while (*gate > 0) shared.read_on(Clock::now() + std::chrono::milliseconds(5));
  for (auto _ : bench) {
    *gate = 1;
    shared.read_on(Clock::time_point{});
  }
  bench.counters["listed"] = static_cast<double>(shared.listing().entries.size());
}
BENCHMARK(BM_BrowserListingStep100k)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace
