// qel7t-render: plays a note script or a standard MIDI file through the built module and
// writes the output to a WAV file. Bad input is refused with one line and exit status 1,
// before anything is rendered where it can be; a render that fails leaves no file and
// keeps an earlier one.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clap-test-host/events.h"
#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "quillframe-model/preset.h"
#include "quillframe/text_file.h"
#include "tools/score.h"
#include "tools/wav_writer.h"

namespace {

constexpr const char* PLUGIN_ID = "labs.tarsen.qel7t";
// Renders longer than this show their progress.
constexpr double PROGRESS_SECONDS = 10.0;
// The longest render: the last event plus the tail.
constexpr double MAX_SECONDS = 3600.0;
// A WAV file's sizes are 32-bit: the sample data, with room for the header.
constexpr double MAX_WAV_DATA_BYTES = 4294967295.0 - 4096.0;
// Two channels of four bytes make 8 bytes a frame. At 192000 Hz the size limit is met after about
// 2796 s, before MAX_SECONDS; at 48000 Hz the hour comes first, with about 1.4 GB.
constexpr double BYTES_PER_FRAME = 2 * sizeof(float);
// Largest input files read.
constexpr std::size_t MAX_SCORE_FILE = std::size_t{64} << 20;
constexpr std::size_t MAX_PRESET_FILE = quillframe::presets::MAX_TEXT_FILE;

const char* const USAGE =
    "usage: qel7t-render [options] OUT.wav\n"
    "  --notes FILE    note script: start key velocity length [channel] per line (seconds)\n"
    "  --midi FILE     standard MIDI file\n"
    "  --set ROW=VALUE parameter row set to a plain value before the first note (repeatable)\n"
    "  --preset FILE   preset text applied before the --set values\n"
    "  --rate HZ       sample rate (default 48000)\n"
    "  --block N       frames per process call, 1 to 8192 (default 256)\n"
    "  --tail SECONDS  time rendered after the last event (default 2)\n"
    "  --module PATH   the plug-in module (default: the one built with this tool)\n";

// An empty path means the option was not given. parse requires out and lets through at most one of
// notes and midi.
struct Options {
  std::string out;
  std::string notes;
  std::string midi;
  std::string preset;
  std::vector<std::pair<std::uint32_t, double>> sets;
  double rate = 48000.0;
  std::uint32_t block = 256;
  double tail = 2.0;
  std::string module = QEL7T_MODULE_PATH;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "qel7t-render: %s\n", message.c_str());
  return 1;
}

// Takes the text when from_chars reads it to its very end, so "12x" and an empty string give
// nullopt. It also accepts "nan" and "inf", so the range tests in parse are written in a form that
// NaN fails.
std::optional<double> number(std::string_view text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string seconds_text(double seconds) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::general, 6);
  return std::string(text, r.ptr);
}

// The device and inode of what the path names, links followed.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

// Where the WAV goes: the output path, or the file a link there names, so that a link
// stays a link. Refused when it is not a regular file or is one of the files the render
// reads; the comparison is by identity, whatever the spelling.
quillframe_core::Result<std::filesystem::path> output_target(const Options& o) {
  namespace fs = std::filesystem;
  const auto fail_with = [&](const std::string& why) { return quillframe_core::fail(o.out + ": " + why); };
  struct stat info {};
  if (::stat(o.out.c_str(), &info) != 0) {
    // With no file there yet, nothing can coincide with an input, and weakly_canonical resolves as
    // much of the path as exists.
    if (errno != ENOENT) return fail_with(std::strerror(errno));
    std::error_code error;
    const fs::path target = fs::weakly_canonical(o.out, error);
    if (error) return fail_with(error.message());
    return target;
  }
  if (S_ISDIR(info.st_mode)) return fail_with("is a folder");
  if (!S_ISREG(info.st_mode)) return fail_with("not a regular file");
  const std::pair<const std::string*, const char*> inputs[] = {
      {&o.module, "is the plug-in module"}, {&o.notes, "is the note script"},
      {&o.midi, "is the MIDI file"}, {&o.preset, "is the preset"}};
  for (const auto& [input, what] : inputs) {
    // An input that was not given or does not exist yields nullopt, which never equals a pair.
    // Without this test commit would rename the WAV over a file the render has read.
    if (identity(*input) == std::pair{info.st_dev, info.st_ino}) return fail_with(what);
  }
  std::error_code error;
  // commit renames onto this path; given the link's own name, the rename would replace the link.
  const fs::path target = fs::canonical(o.out, error);
  if (error) return fail_with(error.message());
  return target;
}

// The parsed options, or the message of the first bad one.
std::variant<Options, std::string> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    // Steps i onto the option's value, so a branch must call it once and only after the has_value
    // test below.
    auto value = [&]() -> std::string { return argv[++i]; };
    if (a == "--help" || a == "-h") return std::string(USAGE);
    // Options from here on take a value, so a name in last place is refused here, known or not.
    if (a.rfind("--", 0) == 0 && !has_value) return "missing value after " + a;
    if (a == "--notes") o.notes = value();
    else if (a == "--midi") o.midi = value();
    else if (a == "--preset") o.preset = value();
    else if (a == "--module") o.module = value();
    else if (a == "--set") {
      const std::string s = value();
      const auto eq = s.find('=');
      // Split at the first '=': "3=0.5" gives row 3 and value 0.5, while in "3=4=5" the value
      // "4=5" is not a number.
      const auto row = eq == std::string::npos ? std::nullopt : number(std::string_view(s).substr(0, eq));
      const auto v = eq == std::string::npos ? std::nullopt : number(std::string_view(s).substr(eq + 1));
      // The null tests come first because the others dereference row. NaN fails the floor
      // comparison, and the 1e6 bound keeps the cast to 32 bits in range.
      if (!row || !v || *row < 0 || *row != std::floor(*row) || *row > 1e6)
        return "bad --set " + s + " (expected ROW=VALUE)";
      o.sets.emplace_back(static_cast<std::uint32_t>(*row), *v);
    } else if (a == "--rate") {
      // The WAV header holds whole hertz.
      const auto v = number(value());
      // Negating the range test refuses NaN too, since both comparisons are false for it.
      if (!v || !(*v >= 1000.0 && *v <= 768000.0) || *v != std::floor(*v)) {
        return std::string("bad --rate (whole hertz, 1000 to 768000)");
      }
      o.rate = *v;
    } else if (a == "--block") {
      const auto v = number(value());
      if (!v || !(*v >= 1 && *v <= 8192) || *v != std::floor(*v)) return std::string("bad --block (1 to 8192)");
      o.block = static_cast<std::uint32_t>(*v);
    } else if (a == "--tail") {
      const auto v = number(value());
      if (!v || !(*v >= 0 && *v <= 3600)) return std::string("bad --tail (0 to 3600 seconds)");
      o.tail = *v;
    } else if (a.rfind("--", 0) == 0) {
      return "unknown option " + a;
    } else if (o.out.empty()) {
      o.out = a;
    } else {
      return "more than one output file";
    }
  }
  if (o.out.empty()) return std::string("no output file\n") + USAGE;
  if (!o.notes.empty() && !o.midi.empty()) return std::string("--notes and --midi exclude each other");
  return o;
}

// Refusals run from cheap to costly: paths, score, length, preset, module, and the WAV last.
// Failures return through fail, and once wav exists its destructor removes the temporary.
int render(const Options& o) {
  const auto target = output_target(o);
  if (!target) return fail(target.error());

  tools::score::Score score;
  // With neither file the score stays empty, its end is 0 and the render is just the tail: 96000
  // frames at the defaults.
  if (!o.notes.empty() || !o.midi.empty()) {
    const auto& path = o.notes.empty() ? o.midi : o.notes;
    const auto bytes = quillframe::presets::read_binary_file(path, MAX_SCORE_FILE);
    if (!bytes) return fail(bytes.error());
    auto read = o.notes.empty()
                    ? tools::score::parse_midi(std::vector<std::uint8_t>(bytes->begin(), bytes->end()))
                    : tools::score::parse_script(*bytes);
    if (!read) return fail(path + ": " + read.error());
    score = std::move(*read);
  }
  // Before anything is rendered; an end too far for a double is refused here too.
  const double seconds = score.end_seconds() + o.tail;
  // Written as a negation so that NaN is refused along with infinity. In a script a start and a
  // length of 1e308 each pass as finite but add up to infinity.
  if (!(seconds <= MAX_SECONDS)) {
    return fail("the render would last " + seconds_text(seconds) + " s, longer than the limit of " +
                seconds_text(MAX_SECONDS) + " s");
  }
  // A part frame counts as a whole one: 0.00001 s at 48000 Hz is 0.48 and gives 1 frame.
  const double frames_wanted = std::ceil(seconds * o.rate);
  if (frames_wanted * BYTES_PER_FRAME > MAX_WAV_DATA_BYTES) {
    return fail("the render of " + seconds_text(seconds) + " s at " + seconds_text(o.rate) +
                " Hz would be larger than a WAV file can hold (4 GiB)");
  }
  const auto total = static_cast<std::uint64_t>(frames_wanted);

  // Preset values first, then the --set values, sent at frame 0 in that order, so for a row in
  // both the --set value comes last.
  std::vector<std::pair<std::uint32_t, double>> values;
  if (!o.preset.empty()) {
    const auto text = quillframe::presets::read_text_file(o.preset, MAX_PRESET_FILE);
    if (!text) return fail(text.error());
    const auto preset = quillframe_model::preset::Preset::parse(*text);
    if (!preset) return fail(o.preset + ": " + preset.error());
    for (const auto& [id, v] : preset->values) values.emplace_back(id, v);
  }
  values.insert(values.end(), o.sets.begin(), o.sets.end());

  clap_test_host::Module module(o.module);
  if (!module.loaded() || !module.initialised()) return fail("cannot load " + o.module + ": " + module.error());
  clap_test_host::Host host;
  clap_test_host::Plugin plugin(module, host, PLUGIN_ID);
  if (!plugin.created() || !plugin.init()) return fail("the module did not create its plug-in");
  const auto* params = plugin.params();
  const auto rows = params ? params->count(plugin.clap()) : 0;
  for (const auto& [row, v] : values) {
    clap_param_info info{};
    // Without the params extension rows is 0, so the first test refuses the row before params is
    // dereferenced. Testing every value here catches a bad row before activation.
    if (row >= rows || !params->get_info(plugin.clap(), row, &info)) {
      return fail("no parameter row " + std::to_string(row));
    }
  }
  // o.block is the largest frame count the loop below hands to process; a bigger block would break
  // what the plug-in was activated for.
  if (!plugin.activate(o.rate, o.block)) {
    std::string why = "the plug-in refused to activate";
    for (const auto& line : host.log) why += ": " + line;
    return fail(why);
  }
  if (!plugin.start_processing()) return fail("the plug-in refused to start processing");

  // Made after the module's checks, so those refusals have no temporary to remove.
  auto wav = tools::wav::Writer::create(*target, static_cast<int>(o.rate));
  if (!wav) return fail(wav.error());

  const bool show_progress = seconds > PROGRESS_SECONDS;
  // -1 differs from any percentage, so 0% is printed too.
  int shown = -1;
  std::size_t next = 0;
  clap_test_host::InputEvents in;
  clap_test_host::OutputEvents out;
  out.reserve(4096);
  std::vector<float> interleaved;
  std::uint64_t done = 0;
  bool first = true;
  while (done < total) {
    // The last block is cut to fit: 1000 frames in blocks of 256 run as 256, 256, 256 and 232.
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(o.block, total - done));
    in.clear();
    out.clear();
    if (first) {
      // Added ahead of the score's events, so at frame 0 the parameter values precede the first
      // notes in the list.
      for (const auto& [row, v] : values) in.param_value(0, row, v);
      first = false;
    }
    // next is kept across blocks, so each pass resumes where the last one stopped. This relies on
    // the events being sorted by time: the first one past the block ends the scan.
    while (next < score.events.size()) {
      const auto& e = score.events[next];
      // Seconds become the nearest frame: 0.01 s at 48000 Hz is frame 480. With blocks of 256 the
      // first block stops before it, and the second, starting at 256, sends it at offset 224.
      const auto at = static_cast<std::uint64_t>(std::llround(e.seconds * o.rate));
      if (at >= done + frames) break;
      // The comparison keeps the unsigned difference from wrapping; an event on the block's first
      // frame gets offset 0.
      const auto time = static_cast<std::uint32_t>(at > done ? at - done : 0);
      switch (e.kind) {
        case tools::score::Kind::note_on: in.note_on(time, e.key, e.velocity, e.channel); break;
        case tools::score::Kind::note_off: in.note_off(time, e.key, e.velocity, e.channel); break;
        // The channel is already in the low half of the status byte, so it is not passed
        // separately.
        case tools::score::Kind::midi: in.midi(time, e.data[0], e.data[1], e.data[2]); break;
      }
      ++next;
    }
    const auto block = plugin.process(frames, in, out);
    if (block.status == CLAP_PROCESS_ERROR) return fail("the plug-in reported a processing error");
    interleaved.resize(2 * std::size_t{frames});
    for (std::uint32_t i = 0; i < frames; ++i) {
      const float left = block.out[0][i], right = block.out[1][i];
      // Samples are checked while interleaving, before any of this block goes to wav. Returning
      // here also drops the blocks written earlier, because wav goes without a commit.
      if (!std::isfinite(left) || !std::isfinite(right)) {
        const std::uint64_t frame = done + i;
        return fail("the plug-in gave a non-finite sample at frame " + std::to_string(frame) + " (" +
                    seconds_text(static_cast<double>(frame) / o.rate) + " s); nothing written");
      }
      interleaved[2 * i] = left;
      interleaved[2 * i + 1] = right;
    }
    if (auto wrote = wav->write(interleaved.data(), frames); !wrote) return fail(wrote.error());
    done += frames;
    if (show_progress) {
      // The size limit keeps total below 2^29, so the 64-bit product 100 * done cannot overflow.
      const int percent = static_cast<int>(100 * done / total);
      if (percent != shown) {
        std::fprintf(stderr, "\rrendering %3d%%", percent);
        shown = percent;
      }
    }
  }
  if (show_progress) std::fputc('\n', stderr);
  // CLAP wants processing stopped before the plug-in is deactivated, the reverse of the order at
  // the start.
  plugin.stop_processing();
  plugin.deactivate();
  // The target changes here and not before. The path is printed after the rename has succeeded, so
  // a printed path means a finished file.
  if (auto committed = wav->commit(); !committed) return fail(committed.error());
  std::printf("%s\n", o.out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails with a reason instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  auto parsed = parse(argc, argv);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    // Help comes back as the bare USAGE text and ends with status 0. A missing output file puts a
    // line in front of USAGE, so it differs and ends in fail with status 1.
    if (*message == USAGE) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    return fail(*message);
  }
  try {
    // An exception such as a failed allocation unwinds render, which drops an unfinished wav
    // before the message is printed.
    return render(std::get<Options>(parsed));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
