#include <sys/mman.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <sched.h>

#include "dir_store_fixture.h"

namespace dir_store_test {
namespace {

// A whole preset text of about `size` bytes, its values all `digit`, so that a text
// cut short or mixed from two saves never equals either.
std::string preset_text(char digit, std::size_t size) {
  std::string text = "# quillframe preset\nformat = 1\nname = Pad\n";
  for (int id = 0; text.size() < size; ++id) {
    text += "p" + std::to_string(id) + " = 0." + std::string(8, digit) + "\n";
  }
  return text;
}

// Runs `body` in a child process, which exits with what it returns (0 to 255).
pid_t spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 255;
    try {
      status = body();
    } catch (...) {
    }
    std::fflush(stderr);
    ::_exit(status);
  }
  return pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two hosts saving one preset over and over while a third program reads it: every save
// succeeds, every read gives one whole text, and the preset that stays is complete.
TEST_F(DirStoreTest, TwoWriterProcessesAndAReaderNeverLoseThePreset) {
  const PresetPath path("Pads", "Pad");
  const std::string texts[] = {preset_text('1', 20000), preset_text('2', 30000)};
  ASSERT_TRUE(store().write(path, texts[0]).ok());

  // Shared with the children: set when both writers are done.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* done = new (shared) std::atomic<bool>(false);

  constexpr int WRITES = 150;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = spawn([&, w] {
      auto own = DirStore::default_for("Tarsen Labs", "qel-7t");
      int failures = 0;
      for (int i = 0; i < WRITES; ++i) {
        const auto written = own->write(path, texts[w]);
        if (!written.ok() && failures++ == 0) std::fprintf(stderr, "write: %s\n", written.error().c_str());
      }
      return std::min(failures, 254);
    });
    ASSERT_GT(writers[w], 0);
  }
  const pid_t reader = spawn([&] {
    auto own = DirStore::default_for("Tarsen Labs", "qel-7t");
    int faults = 0;
    while (!done->load()) {
      const auto text = own->read(path);
      if (!own->exists(path) || !text || (*text != texts[0] && *text != texts[1])) {
        if (faults++ == 0) std::fprintf(stderr, "read: %zu bytes\n", text ? text->size() : 0);
      }
    }
    return std::min(faults, 254);
  });
  ASSERT_GT(reader, 0);

  EXPECT_EQ(exit_status(writers[0]), 0) << "failed writes";
  EXPECT_EQ(exit_status(writers[1]), 0) << "failed writes";
  done->store(true);
  EXPECT_EQ(exit_status(reader), 0) << "missing or torn reads";
  ::munmap(shared, sizeof(std::atomic<bool>));

  const auto last = store().read(path);
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == texts[0] || *last == texts[1]);
  EXPECT_EQ(entries(root_ / "Pads"), (std::vector<std::string>{"Pad.preset"}));
}

// Two children run one operation each per round, started together; the parent sets each
// round up and checks it. Lives in memory shared with the children.
struct Race {
  std::atomic<int> round{0};     // the round to run; -1 ends the children
  std::atomic<int> arrived{0};   // children at the start line, over all rounds
  std::atomic<int> finished{0};  // children done with the round
  bool ok[2] = {};
  char message[2][160] = {};
};

// Runs `rounds` rounds of `set_up`, the two operations at once and `check` (given each
// operation's result); stops at the first round `check` fails.
void race(int rounds, const std::function<void()>& set_up,
          const std::function<quillframe_core::Result<void>(DirStore&)> (&operations)[2],
          const std::function<bool(const quillframe_core::Result<void> (&)[2])>& check) {
  void* shared = ::mmap(nullptr, sizeof(Race), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* r = new (shared) Race;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = spawn([&, c] {
      auto own = DirStore::default_for("Tarsen Labs", "qel-7t");
      for (int n = 1;; ++n) {
        int now;
        while ((now = r->round.load()) != n && now != -1) ::sched_yield();
        if (now == -1) return 0;
        r->arrived.fetch_add(1);
        while (r->arrived.load() < 2 * n) {
        }
        const auto result = operations[c](*own);
        r->ok[c] = result.ok();
        std::snprintf(r->message[c], sizeof r->message[c], "%s", result.ok() ? "" : result.error().c_str());
        r->finished.fetch_add(1);
      }
    });
    ASSERT_GT(children[c], 0);
  }
  for (int n = 1; n <= rounds; ++n) {
    set_up();
    r->finished.store(0);
    r->round.store(n);
    while (r->finished.load() < 2) ::sched_yield();
    const quillframe_core::Result<void> results[2] = {
        r->ok[0] ? quillframe_core::Result<void>() : quillframe_core::fail(r->message[0]),
        r->ok[1] ? quillframe_core::Result<void>() : quillframe_core::fail(r->message[1])};
    if (!check(results)) {
      ADD_FAILURE() << "round " << n << ": " << (r->ok[0] ? "ok" : r->message[0]) << " / "
                    << (r->ok[1] ? "ok" : r->message[1]);
      break;
    }
  }
  r->round.store(-1);
  EXPECT_EQ(exit_status(children[0]), 0);
  EXPECT_EQ(exit_status(children[1]), 0);
  ::munmap(shared, sizeof(Race));
}

constexpr int ROUNDS = 200;

// Two hosts renaming two presets onto one name: one wins, the other is told the name is
// taken, and both presets are still there.
TEST_F(DirStoreTest, TwoProcessesRenamingOntoOneNameNeverLoseAPreset) {
  const PresetPath sources[2] = {{"Pads", "First"}, {"Pads", "Second"}};
  const PresetPath target("Pads", "Target");
  const std::function<quillframe_core::Result<void>(DirStore&)> operations[2] = {
      [&](DirStore& own) { return own.rename(sources[0], "Target"); },
      [&](DirStore& own) { return own.rename(sources[1], "Target"); }};
  race(
      ROUNDS,
      [&] {
        fs::remove_all(root_ / "Pads");
        put(root_ / "Pads" / "First.preset", "first");
        put(root_ / "Pads" / "Second.preset", "second");
      },
      operations,
      [&](const quillframe_core::Result<void>(&results)[2]) {
        if (results[0].ok() == results[1].ok()) return false;
        const int winner = results[0].ok() ? 0 : 1;
        const char* texts[2] = {"first", "second"};
        return results[1 - winner].error() == "a preset called \"Pads/Target\" already exists" &&
               store().read(target) == texts[winner] && !store().exists(sources[winner]) &&
               store().read(sources[1 - winner]) == texts[1 - winner];
      });
}

// A host saving a preset while another renames a preset onto its name: every outcome is
// one of the two done in turn. A save that found the name free never replaces what the
// rename put there (its host is told the name is taken), and a rename never replaces the
// save; only a save that began after the rename saves over it, as a save over a preset
// does.
TEST_F(DirStoreTest, ASaveRacingARenameOntoItsNameLosesNeither) {
  const PresetPath source("Pads", "Source"), target("Pads", "Target");
  const std::function<quillframe_core::Result<void>(DirStore&)> operations[2] = {
      [&](DirStore& own) { return own.write(target, "saved"); },
      [&](DirStore& own) { return own.rename(source, "Target"); }};
  race(
      ROUNDS,
      [&] {
        fs::remove_all(root_ / "Pads");
        put(root_ / "Pads" / "Source.preset", "renamed");
      },
      operations,
      [&](const quillframe_core::Result<void>(&results)[2]) {
        const std::string taken = "a preset called \"Pads/Target\" already exists";
        const bool saved = results[0].ok(), renamed = results[1].ok();
        if (entries(root_ / "Pads").size() != (saved && !renamed ? 2u : 1u)) return false;  // no temporaries
        if (saved && !renamed) {  // save, then rename
          return results[1].error() == taken && store().read(target) == "saved" && store().read(source) == "renamed";
        }
        if (renamed && !saved) {  // rename while the save was under way
          return results[0].error() == taken && store().read(target) == "renamed" && !store().exists(source);
        }
        return saved && renamed && store().read(target) == "saved";  // rename, then a save over it
      });
}

}  // namespace
}  // namespace dir_store_test
