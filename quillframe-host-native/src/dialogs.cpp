/*
 * Runs zenity or kdialog as a child process to pick a preset file, so the calling thread never
 * waits for the user's choice. `start` spawns the dialog with a pipe as its standard output and
 * records it as the one pending request. `poll` drains that pipe and notices the exit, and
 * `finish` turns the exit status and the path into a queued event. Nothing moves on unless the
 * owner keeps calling `poll` or `take_event`. The bytes of an export are held until a path is
 * chosen, then `write_replacing` stores them.
 */
#include "quillframe-host-native/dialogs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "quillframe/text_file.h"

extern char** environ;

namespace quillframe_host_native::dialogs {

namespace {

using quillframe_core::fail;
using quillframe_core::Result;

// `patterns` holds one or more globs separated by spaces, a form both dialog programs accept
// inside their own filter syntax.
struct DialogSettings {
  const char* title;
  const char* filter_name;
  const char* patterns;
};

constexpr DialogSettings LIBRARY_EXPORT{"Export User Presets", "Preset library", "*.presetbank"};
constexpr DialogSettings PRESET_EXPORT{"Export Preset", "Preset", "*.preset"};
constexpr DialogSettings IMPORT{"Import Presets", "Preset or library", "*.preset *.presetbank"};

// The dialog's answer is one path; anything longer is not one.
constexpr std::size_t MAX_ANSWER = 64 << 10;

std::string system_error(int error) { return std::strerror(error); }

// One argument: a "/" would name a folder, a NUL would end the argument.
std::string safe_name(std::string_view name) {
  // The length stays the same, each bad byte becoming a dash: "Pad/Warm" is suggested as
  // "Pad-Warm".
  std::string out(name);
  for (char& c : out) {
    if (c == '/' || c == '\0') c = '-';
  }
  return out;
}

// Each element reaches the program as one argument with no shell in between, so spaces and quotes
// in a name need no escaping. The filter puts its label first: "Preset | *.preset".
std::vector<std::string> zenity_arguments(bool is_export, const DialogSettings& d,
                                          std::string_view name,
                                          std::optional<std::uint32_t> parent) {
  std::vector<std::string> args = {"zenity", "--file-selection",
                                   std::string("--title=") + d.title};
  if (parent) args.push_back("--attach=" + std::to_string(*parent));
  if (is_export) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
    args.push_back("--filename=" + safe_name(name));
  }
  args.push_back(std::string("--file-filter=") + d.filter_name + " | " + d.patterns);
  return args;
}

// The filter order is the reverse of zenity's, patterns before label: "*.preset|Preset". The start
// path must come directly after the mode option and before the filter, so an import passes "." to
// fill that place.
std::vector<std::string> kdialog_arguments(bool is_export, const DialogSettings& d,
                                           std::string_view name,
                                           std::optional<std::uint32_t> parent) {
  std::vector<std::string> args = {"kdialog", "--title", d.title};
  if (parent) {
    args.push_back("--attach");
    args.push_back(std::to_string(*parent));
  }
  args.push_back(is_export ? "--getsavefilename" : "--getopenfilename");
  args.push_back(is_export ? safe_name(name) : ".");
  args.push_back(std::string(d.patterns) + "|" + d.filter_name);
  return args;
}

// The child's pid, or the errno of posix_spawnp.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// `argv` borrows the strings of `args`, which must stay unchanged until the spawn returns.
// `output` stays open here; the caller closes it.
Spawned spawn(const std::vector<std::string>& args, int output) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The pipe is close-on-exec, but the duplicate made at descriptor 1 is not, so the dialog keeps
  // its standard output.
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  // Its warnings (toolkit and settings chatter) would land in the host's log; failures
  // are told by the exit status.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The dialog keeps none of the host's descriptors (audio devices, sockets).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  Spawned s;
  // The error comes back as the return value, not through errno. The program is looked up in PATH,
  // and ENOENT lets `start` try the other dialog.
  s.error = posix_spawnp(&s.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return s;
}

}  // namespace

// The temporary file sits in the target's own folder because a rename can't cross file systems.
// Until that rename, an existing target keeps its old contents, and a failure on the way removes
// the temporary.
Result<void> write_replacing(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // Created with the mode any new file of the user gets (0666 less the umask), which a
  // rename keeps: an exported preset is for sharing. The name is unique to this process
  // and call; one left by a crash is never reused.
  static unsigned serial = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // For "Pad.preset" in process 4120 the first name is ".Pad.preset.4120-0"; if it is taken, the
    // next attempt ends in "-1".
    temp = (folder / ("." + target.filename().string() + "." + std::to_string(getpid()) + "-" +
                      std::to_string(serial++)))
               .string();
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(system_error(errno));
  }
  if (fd < 0) return fail(system_error(EEXIST));
  const auto abandon = [&](int error) {
    unlink(temp.c_str());
    return fail(system_error(error));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from what was written.
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return abandon(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    return abandon(error);
  }
  if (close(fd) != 0) return abandon(errno);
  if (rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  return {};
}

// The kill comes first so that the blocking wait is short; the wait then reaps the child, which
// would otherwise stay a zombie in the host.
NativePresetIo::~NativePresetIo() {
  if (!pending_) return;
  kill(pending_->pid, SIGKILL);
  while (waitpid(pending_->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(pending_->output);
}

void NativePresetIo::export_(std::string_view file_name, std::string_view bytes) {
  start(true, file_name, bytes);
}

void NativePresetIo::import_() { start(false, {}, {}); }

void NativePresetIo::start(bool is_export, std::string_view file_name, std::string_view bytes) {
  // One dialog at a time: a request made while another is open is dropped without an event.
  if (pending_) return;
  const std::string_view ext = ".presetbank";
  // The name needs something before the extension: "Bank.presetbank" is a library, a bare
  // ".presetbank" is not.
  const bool library = file_name.size() > ext.size() && file_name.ends_with(ext);
  const DialogSettings& settings = !is_export ? IMPORT : library ? LIBRARY_EXPORT : PRESET_EXPORT;
  const char* prefix = is_export ? "Couldn't export: " : "Couldn't import: ";

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    events_.push_back({IoEvent::Failed{prefix + system_error(errno)}});
    return;
  }
  Spawned child = spawn(zenity_arguments(is_export, settings, file_name, parent_), fds[1]);
  if (child.error == ENOENT) {
    child = spawn(kdialog_arguments(is_export, settings, file_name, parent_), fds[1]);
  }
  // The child has its own copy of the write end; ours is closed before the error check so that
  // both outcomes release it.
  close(fds[1]);
  if (child.error != 0) {
    close(fds[0]);
    events_.push_back({IoEvent::Failed{
        prefix + (child.error == ENOENT
                      ? std::string("no file dialog available (install zenity or kdialog)")
                      : system_error(child.error))}});
    return;
  }
  // `poll` must return at once when the dialog has written nothing yet. The flag affects the read
  // end alone; the dialog's writes still block normally.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  // The bytes are copied because the caller's view need not last until the user answers.
  pending_ = Pending{is_export, is_export ? std::string(bytes) : std::string(), child.pid, fds[0],
                     {}};
}

void NativePresetIo::poll() {
  if (!pending_) return;
  Pending& p = *pending_;
  char buffer[4096];
  while (true) {
    // Zero or less ends the loop for an empty pipe as well as a closed one. Bytes past the limit
    // are still read, so a full pipe can't stall the dialog.
    const ssize_t n = read(p.output, buffer, sizeof buffer);
    if (n <= 0) break;
    if (p.answer.size() < MAX_ANSWER) p.answer.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  const pid_t done = waitpid(p.pid, &status, WNOHANG);
  if (done == 0) return;
  // Exited (or, should someone else have reaped it, gone): what it wrote is all there is.
  while (true) {
    // The dialog may have written its path after the first drain and before the exit was seen.
    const ssize_t n = read(p.output, buffer, sizeof buffer);
    if (n <= 0) break;
    if (p.answer.size() < MAX_ANSWER) p.answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(p.output);
  // `p` refers into `pending_`, so its contents are moved out before the reset.
  Pending finished = std::move(p);
  pending_.reset();
  finish(finished, done < 0 ? -1 : status);
}

void NativePresetIo::finish(Pending& done, int status) {
  const char* prefix = done.export_ ? "Couldn't export: " : "Couldn't import: ";
  // Status -1: a host's own child handler reaped the dialog; its answer is all we have.
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) return;  // cancelled
  // A dialog ended by a signal also counts as failed.
  if (status != -1 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    events_.push_back({IoEvent::Failed{std::string(prefix) + "the file dialog failed"}});
    return;
  }
  std::string path = std::move(done.answer);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  // No path means nothing was chosen, which also covers a cancelled dialog whose exit status was
  // lost.
  if (path.empty()) return;
  if (!done.export_) {
    auto text = quillframe::presets::read_text_file(path, quillframe::presets::import_limit(path));
    if (!text) {
      events_.push_back({IoEvent::Failed{prefix + text.error()}});
    } else {
      events_.push_back({IoEvent::Imported{std::move(text).value()}});
    }
    return;
  }
  const std::filesystem::path target(path);
  if (auto written = write_replacing(target, done.bytes); !written) {
    events_.push_back({IoEvent::Failed{prefix + written.error()}});
    return;
  }
  const auto name = target.filename();
  events_.push_back({IoEvent::Exported{
      quillframe::presets::display_path(name.empty() ? target : name)}});
}

// Hands out at most one event a call, oldest first. None can mean that the dialog is still open,
// that it was cancelled or that there was no request.
std::optional<IoEvent> NativePresetIo::take_event() {
  poll();
  if (events_.empty()) return std::nullopt;
  IoEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

}  // namespace quillframe_host_native::dialogs
