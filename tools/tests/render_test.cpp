// The render tool run as a user runs it: what it refuses, with which line, and that no
// refusal or failure leaves a file behind or harms one that was there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;  // exit status, or minus the signal that ended it
  std::string errors;
};

// Runs the tool with `args`, its file size limited to `size_limit` bytes when given.
Ran render(const std::vector<std::string>& args, std::optional<rlim_t> size_limit = std::nullopt) {
  char pattern[] = "/tmp/qel7t-render-errors-XXXXXX";
  const int errors = ::mkstemp(pattern);
  if (errors < 0) return {};
  ::unlink(pattern);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (size_limit) {
      const rlimit limit{*size_limit, *size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(errors, 2);
    std::vector<char*> argv{const_cast<char*>(QEL7T_RENDER_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QEL7T_RENDER_PATH, argv.data());
    ::_exit(127);
  }
  Ran run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  ::lseek(errors, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t got; (got = ::read(errors, buffer, sizeof buffer)) > 0;) run.errors.append(buffer, static_cast<std::size_t>(got));
  ::close(errors);
  return run;
}

// Read in one piece: the module is large, and a byte at a time is slow in checked builds.
std::optional<std::string> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A standard MIDI file of 44 bytes: the slowest tempo, then a note 0x0FFFFFFF quarters
// later, about 4.5e9 seconds in.
std::string far_midi_file() {
  const unsigned char bytes[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 1,  // format 0, one track, 1 tick a quarter
      'M', 'T', 'r', 'k', 0, 0, 0, 22,                   //
      0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,          // 16.8 s a quarter
      0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100,             // 0x0FFFFFFF ticks later: note on
      0x01, 0x80, 60, 0,                                 // note off
      0x00, 0xFF, 0x2F, 0x00};                           // end of track
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class RenderTool : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qel7t-render-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every name in the folder, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(RenderTool, RefusesBadInputWithOneLineAndWritesNothing) {
  const std::string out = (dir_ / "out.wav").string();
  const std::string folder = (dir_ / "folder").string();
  const std::string fifo = (dir_ / "fifo").string();
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Sparse: sized past the limits without the bytes.
  const std::string huge_notes = (dir_ / "huge.notes").string();
  const std::string huge_preset = (dir_ / "huge.preset").string();
  put(huge_notes, "");
  put(huge_preset, "");
  fs::resize_file(huge_notes, (std::uintmax_t{64} << 20) + 1);
  fs::resize_file(huge_preset, (std::uintmax_t{1} << 20) + 1);
  const std::string far_midi = (dir_ / "far.mid").string();
  put(far_midi, far_midi_file());
  const std::string endless_note = (dir_ / "endless.notes").string();
  put(endless_note, "0 60 1 1e300\n");
  const std::string overflowing_note = (dir_ / "overflowing.notes").string();
  put(overflowing_note, "1e308 60 1 1e308\n");
  const std::string hour = (dir_ / "hour.notes").string();
  put(hour, "3599 60 1 0.5\n");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--notes", folder, out}, folder + ": not a regular file"},
      {{"--notes", fifo, out}, fifo + ": not a regular file"},
      {{"--notes", "/dev/zero", out}, "/dev/zero: not a regular file"},
      {{"--notes", huge_notes, out}, huge_notes + ": the file is larger than 64 MiB"},
      {{"--midi", folder, out}, folder + ": not a regular file"},
      {{"--midi", fifo, out}, fifo + ": not a regular file"},
      {{"--midi", "/dev/zero", out}, "/dev/zero: not a regular file"},
      {{"--preset", folder, out}, folder + ": not a regular file"},
      {{"--preset", fifo, out}, fifo + ": not a regular file"},
      {{"--preset", "/dev/zero", out}, "/dev/zero: not a regular file"},
      {{"--preset", huge_preset, out}, huge_preset + ": the file is larger than 1 MiB"},
      {{"--midi", far_midi, out}, "the render would last 4.5036e+09 s, longer than the limit of 3600 s"},
      {{"--notes", endless_note, out}, "the render would last 1e+300 s, longer than the limit of 3600 s"},
      {{"--notes", overflowing_note, out}, "the render would last inf s, longer than the limit of 3600 s"},
      {{"--notes", hour, out}, "the render would last 3601.5 s, longer than the limit of 3600 s"},
      {{"--rate", "192000", "--tail", "3000", out},
       "the render of 3000 s at 192000 Hz would be larger than a WAV file can hold (4 GiB)"},
      {{"--rate", "44100.5", out}, "bad --rate (whole hertz, 1000 to 768000)"},
      {{"--notes", QEL7T_DEMO_NOTES, folder}, folder + ": is a folder"},
      {{"--notes", QEL7T_DEMO_NOTES, "/dev/full"}, "/dev/full: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Ran run = render(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "qel7t-render: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"endless.notes", "far.mid", "fifo", "folder", "hour.notes",
                                               "huge.notes", "huge.preset", "overflowing.notes"}));
}

// The output may never be a file the render reads, however it is spelled: the module
// mapped while it plays above all.
TEST_F(RenderTool, RefusesToWriteOverItsOwnInputs) {
  const fs::path notes = dir_ / "demo.notes";
  fs::copy_file(QEL7T_DEMO_NOTES, notes);
  const fs::path preset = dir_ / "Pad.preset";
  put(preset, "# quillframe preset\n");
  fs::create_symlink(QEL7T_MODULE_PATH, dir_ / "module.wav");
  const auto module_before = contents(QEL7T_MODULE_PATH);
  const auto notes_before = contents(notes);
  ASSERT_TRUE(module_before && notes_before);

  const std::string module = QEL7T_MODULE_PATH;
  const std::string respelled_notes = (dir_ / "." / "demo.notes").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{module}, module + ": is the plug-in module"},
      {{(dir_ / "module.wav").string()}, (dir_ / "module.wav").string() + ": is the plug-in module"},
      {{"--notes", notes.string(), respelled_notes}, respelled_notes + ": is the note script"},
      {{"--midi", notes.string(), notes.string()}, notes.string() + ": is the MIDI file"},
      {{"--preset", preset.string(), preset.string()}, preset.string() + ": is the preset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Ran run = render(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "qel7t-render: " + c.message + "\n");
  }
  EXPECT_EQ(contents(QEL7T_MODULE_PATH), module_before);
  EXPECT_EQ(contents(notes), notes_before);
  EXPECT_EQ(contents(preset), "# quillframe preset\n");
}

// A write that fails half way (here past a file size limit, as on a full disk) or a
// render that turns non-finite: exit status 1, the reason, and the earlier file intact.
TEST_F(RenderTool, AFailedRenderKeepsTheEarlierFile) {
  const fs::path out = dir_ / "out.wav";
  put(out, "an earlier render");

  const Ran cut = render({"--notes", QEL7T_DEMO_NOTES, out.string()}, rlim_t{100000});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.errors, "qel7t-render: cannot write " + out.string() + ": File too large\n");
  EXPECT_EQ(contents(out), "an earlier render");
  EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});

  const Ran not_finite = render({"--module", QEL7T_NAN_MODULE_PATH, out.string()});
  EXPECT_EQ(not_finite.status, 1);
  EXPECT_EQ(not_finite.errors,
            "qel7t-render: the plug-in gave a non-finite sample at frame 1000 (0.0208333 s); nothing written\n");
  EXPECT_EQ(contents(out), "an earlier render");
  EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
}

// The demo renders, finite and audible, and replaces an earlier file through a link.
TEST_F(RenderTool, DemoIsFiniteAndNotSilent) {
  const fs::path out = dir_ / "demo.wav";
  put(out, "an earlier render");
  fs::create_symlink(out, dir_ / "link.wav");
  const Ran run = render({"--notes", QEL7T_DEMO_NOTES, "--block", "100", "--tail", "0.5", (dir_ / "link.wav").string()});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));

  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  ASSERT_EQ(info.channels, 2);
  EXPECT_EQ(info.frames, 144000);  // the last note ends at 2.5 s, then 0.5 s of tail
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * 2);
  EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  double sum = 0.0;
  for (const float s : samples) {
    ASSERT_TRUE(std::isfinite(s));
    sum += double{s} * s;
  }
  const double rms_db = 10.0 * std::log10(sum / static_cast<double>(samples.size()));
  EXPECT_GT(rms_db, -40.0);
}

}  // namespace
