/*
 * Drives NativePresetIo through whole export and import rounds, with a shell script answering as
 * the file dialog, and checks the events, the files on disk and the arguments the script received.
 * The environment is the control channel: the fixture puts the script first on PATH, and the tests
 * set its answer, exit status and delay. Those variables have to be set before export_ or import_
 * starts a dialog. A test then polls until an event arrives or the dialog closes. Environment,
 * umask, file size limit, signal handling and standard error belong to the whole process, so these
 * tests can't run side by side in threads.
 */
#include "quillframe-host-native/dialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using quillframe::presets::IoEvent;
using quillframe_host_native::dialogs::NativePresetIo;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder first on PATH holding a fake `zenity` that logs its arguments one a line,
// chatters on its standard error as the real one does, prints $FAKE_ANSWER and exits
// with $FAKE_EXIT (after $FAKE_SLEEP seconds).
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes running at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("qf-dialogs-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    log_ = root_ / "args";
    std::ofstream(root_ / "bin" / "zenity")
        << "#!/bin/sh\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_LOG\"\n"
           "echo 'dconf-WARNING: unable to open file' >&2\n"
           "sleep \"${FAKE_SLEEP:-0}\"\n"
           "printf '%s\\n' \"$FAKE_ANSWER\"\n"
           "exit \"${FAKE_EXIT:-0}\"\n";
    // A stream creates the script without execute permission, and it could not be started from
    // PATH like that.
    fs::permissions(root_ / "bin" / "zenity", fs::perms::owner_all);
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    setenv("FAKE_LOG", log_.c_str(), 1);
    // The environment outlives a test, so the exit status and delay go back to a quick success
    // each time.
    setenv("FAKE_EXIT", "0", 1);
    setenv("FAKE_SLEEP", "0", 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  // The event once the dialog has closed (none for a cancel), however long the dialog
  // takes: the pause only spaces the polls, as a host's event loop does.
  static std::optional<IoEvent> wait(NativePresetIo& io) {
    while (true) {
      auto event = io.take_event();
      // An event ends the wait even if the dialog still counts as open; without one, only a closed
      // dialog does. There is no time limit, so a dialog that never closes hangs the test.
      if (event || !io.dialog_open()) return event;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    // The script truncates its log on each start, so this gives the arguments of the latest dialog
    // only.
    std::istringstream in(read_file(log_));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  fs::path root_, log_;
  std::string old_path_;
};

TEST_F(Dialogs, ExportWritesTheChosenFile) {
  struct Case {
    const char* name;
    const char* title;
    const char* filter;
    const char* filename_argument;
  };
  // The suggested name picks title and filter, and the suffix counts case: Bank.PRESETBANK gets
  // the single preset texts. A slash becomes a dash, so a/b.preset is offered as a-b.preset and
  // names no folder.
  const Case cases[] = {
      {"Bank.presetbank", "--title=Export User Presets", "--file-filter=Preset library | *.presetbank",
       "--filename=Bank.presetbank"},
      {"Bank.PRESETBANK", "--title=Export Preset", "--file-filter=Preset | *.preset",
       "--filename=Bank.PRESETBANK"},
      {"a/b.preset", "--title=Export Preset", "--file-filter=Preset | *.preset",
       "--filename=a-b.preset"},
  };
  // Fixes the mode expected below whatever umask the tests were started with: 0666 without 022 is
  // 0644.
  const mode_t old_mask = umask(022);
  for (const auto& c : cases) {
    // The same target serves every case, so the rounds after the first also replace an existing
    // file.
    const fs::path target = root_ / "out.preset";
    setenv("FAKE_ANSWER", target.c_str(), 1);
    NativePresetIo io(42);
    io.export_(c.name, "bytes of the preset");
    const auto event = wait(io);
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<IoEvent::Exported>(event->value).file_name, "out.preset");
    EXPECT_EQ(read_file(target), "bytes of the preset");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644)) << "a file to share, under umask 022";
    EXPECT_EQ(arguments(),
              (std::vector<std::string>{"--file-selection", c.title, "--attach=42", "--save",
                                        "--confirm-overwrite", c.filename_argument, c.filter}))
        << c.name;
  }
  umask(old_mask);
}

TEST_F(Dialogs, ImportReadsTheChosenFile) {
  std::ofstream(root_ / "in.preset") << "name=Pad 2\n";
  // The bytes FF FE are never valid UTF-8, so this file can be read but is refused as text.
  std::ofstream(root_ / "bad.preset") << "\xff\xfe";
  struct Case {
    fs::path file;
    // Empty where the import has to end in a Failed event.
    std::optional<std::string> text;
  };
  const Case cases[] = {{root_ / "in.preset", "name=Pad 2\n"}, {root_ / "bad.preset", {}},
                        {root_ / "missing.preset", {}}};
  for (const auto& c : cases) {
    setenv("FAKE_ANSWER", c.file.c_str(), 1);
    NativePresetIo io;
    io.import_();
    const auto event = wait(io);
    ASSERT_TRUE(event);
    if (c.text) {
      EXPECT_EQ(std::get<IoEvent::Imported>(event->value).text, *c.text);
    } else {
      EXPECT_TRUE(std::get<IoEvent::Failed>(event->value).message.starts_with("Couldn't import: "))
          << c.file;
    }
  }
  // Without a number given to the constructor there is no --attach argument.
  EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--title=Import Presets",
                                                   "--file-filter=Preset or library | *.preset "
                                                   "*.presetbank"}));
}

// A chosen preset is read up to 1 MiB, a library up to 64 MiB.
TEST_F(Dialogs, ImportReadsAsMuchAsTheFileKindAllows) {
  // 2 << 20 is 2,097,152 bytes, which lies between the two limits, so the suffix alone decides the
  // outcome.
  const std::string two_mib(2 << 20, '#');
  std::ofstream(root_ / "big.preset") << two_mib;
  // The mixed case suffix still gets the library limit, unlike the export title, which goes by
  // exact case.
  std::ofstream(root_ / "big.PresetBank") << two_mib;
  setenv("FAKE_ANSWER", (root_ / "big.preset").c_str(), 1);
  NativePresetIo io;
  io.import_();
  auto event = wait(io);
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<IoEvent::Failed>(event->value).message,
            "Couldn't import: " + (root_ / "big.preset").string() + ": the file is larger than 1 MiB");

  setenv("FAKE_ANSWER", (root_ / "big.PresetBank").c_str(), 1);
  io.import_();
  event = wait(io);
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<IoEvent::Imported>(event->value).text, two_mib);
}

TEST_F(Dialogs, CancelGivesNothingAndASecondRequestWaits) {
  setenv("FAKE_EXIT", "1", 1);
  // Keeps the first dialog open long enough for the second request to meet it.
  setenv("FAKE_SLEEP", "0.2", 1);
  NativePresetIo io;
  io.export_("x.preset", "one");
  io.export_("y.preset", "two");  // dropped: a dialog is open
  EXPECT_FALSE(wait(io));
  EXPECT_FALSE(io.dialog_open());
  const auto args = arguments();
  // Had the second request opened a dialog, its start would have overwritten the log with
  // y.preset.
  EXPECT_NE(std::find(args.begin(), args.end(), "--filename=x.preset"), args.end());
  setenv("FAKE_SLEEP", "0", 1);
  // FAKE_EXIT is still 1, so this dialog ends as a cancel too.
  io.import_();  // a new dialog opens after the cancel
  EXPECT_TRUE(io.dialog_open());
  EXPECT_FALSE(wait(io));
}

TEST_F(Dialogs, FailedExportKeepsTheOldFile) {
  const fs::path folder = root_ / "kept";
  fs::create_directories(folder);
  const fs::path target = folder / "old.preset";
  std::ofstream(target) << "old";
  setenv("FAKE_ANSWER", target.c_str(), 1);

  // A folder that refuses new files (root writes anyway), and a write the system cuts
  // short.
  if (geteuid() != 0) {
    // Without write permission on the folder no new file can be created, yet old.preset itself
    // could still be overwritten in place. The expected failure thus shows that an export needs a
    // new file beside the target.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    NativePresetIo io;
    io.export_("old.preset", "new");
    const auto event = wait(io);
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::get<IoEvent::Failed>(event->value).message.starts_with("Couldn't export: "));
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(read_file(target), "old");
  }
  {
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default SIGXFSZ ends the process; ignored, it lets the oversized write fail with an error
    // instead. This has to come before the limit is lowered.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    NativePresetIo io;
    io.export_("old.preset", "a much longer preset");
    // Only this process's writes are cut: the dialog has started already.
    rlimit small = old_limit;
    // Only the soft limit drops, since an unprivileged process could not raise the hard one again.
    // Of the 20 bytes to export, at most 2 fit.
    small.rlim_cur = 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto event = wait(io);
    // Lifted before the checks, so that reporting a failure isn't cut short as well.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::get<IoEvent::Failed>(event->value).message.starts_with("Couldn't export: "));
    EXPECT_EQ(read_file(target), "old");
  }
  // No temporary left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
}

// What the dialog writes on its standard error stays out of ours (the host's log),
// whether it answers or fails.
TEST_F(Dialogs, TheDialogsChatterStaysOffOurStandardError) {
  std::ofstream(root_ / "in.preset") << "name=Pad 2\n";
  setenv("FAKE_ANSWER", (root_ / "in.preset").c_str(), 1);
  const fs::path caught = root_ / "stderr";
  // 0 is an answer, and 5 is a failure as opposed to the cancel that 1 stands for.
  for (const char* exit_status : {"0", "5"}) {
    setenv("FAKE_EXIT", exit_status, 1);
    // Text buffered earlier goes to the real standard error first, or it would land in the caught
    // file.
    std::fflush(stderr);
    const int ours = dup(2);
    const int file = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // Redirected before the dialog starts, because a child inherits the descriptors open at that
    // moment.
    dup2(file, 2);
    close(file);
    NativePresetIo io;
    io.import_();
    const auto event = wait(io);
    std::fflush(stderr);
    dup2(ours, 2);
    close(ours);
    EXPECT_EQ(read_file(caught), "") << "exit " << exit_status;
    ASSERT_TRUE(event) << "exit " << exit_status;
    if (std::string_view(exit_status) == "0") {
      EXPECT_EQ(std::get<IoEvent::Imported>(event->value).text, "name=Pad 2\n");
    } else {
      EXPECT_EQ(std::get<IoEvent::Failed>(event->value).message,
                "Couldn't import: the file dialog failed");
    }
  }
}

TEST_F(Dialogs, WithoutADialogProgram) {
  // This folder is never created, so no dialog program is found even on a machine that has one
  // installed.
  setenv("PATH", (root_ / "empty").c_str(), 1);
  NativePresetIo io;
  io.import_();
  // No polling here: the failure has to be ready as soon as import_ returns.
  auto event = io.take_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<IoEvent::Failed>(event->value).message,
            "Couldn't import: no file dialog available (install zenity or kdialog)");
  io.export_("x.preset", "x");
  event = io.take_event();
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<IoEvent::Failed>(event->value).message,
            "Couldn't export: no file dialog available (install zenity or kdialog)");
}

TEST_F(Dialogs, ClosingKillsAndReapsAnOpenDialog) {
  // Far longer than the test takes, so the dialog is still running when the block below destroys
  // its owner.
  setenv("FAKE_SLEEP", "30", 1);
  {
    NativePresetIo io;
    io.import_();
    EXPECT_TRUE(io.dialog_open());
  }
  errno = 0;
  // With WNOHANG, a child still running would give 0 and one that ended unreaped would give its
  // process id. Only -1 with ECHILD means that no child is left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
