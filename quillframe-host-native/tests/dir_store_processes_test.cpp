#include <sys/mman.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <functional>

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

}  // namespace
}  // namespace dir_store_test
