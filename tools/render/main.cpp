// qel7t-render: plays a note script or a standard MIDI file through the built module and
// writes the output to a WAV file.
#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "clap-test-host/events.h"
#include "clap-test-host/module.h"
#include "clap-test-host/plugin.h"
#include "quillframe-model/preset.h"
#include "tools/score.h"

namespace {

constexpr const char* PLUGIN_ID = "labs.tarsen.qel7t";
// Renders longer than this show their progress.
constexpr double PROGRESS_SECONDS = 10.0;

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

std::optional<double> number(std::string_view text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The parsed options, or the message of the first bad one.
std::variant<Options, std::string> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    auto value = [&]() -> std::string { return argv[++i]; };
    if (a == "--help" || a == "-h") return std::string(USAGE);
    if (a.rfind("--", 0) == 0 && !has_value) return "missing value after " + a;
    if (a == "--notes") o.notes = value();
    else if (a == "--midi") o.midi = value();
    else if (a == "--preset") o.preset = value();
    else if (a == "--module") o.module = value();
    else if (a == "--set") {
      const std::string s = value();
      const auto eq = s.find('=');
      const auto row = eq == std::string::npos ? std::nullopt : number(std::string_view(s).substr(0, eq));
      const auto v = eq == std::string::npos ? std::nullopt : number(std::string_view(s).substr(eq + 1));
      if (!row || !v || *row < 0 || *row != std::floor(*row) || *row > 1e6)
        return "bad --set " + s + " (expected ROW=VALUE)";
      o.sets.emplace_back(static_cast<std::uint32_t>(*row), *v);
    } else if (a == "--rate") {
      const auto v = number(value());
      if (!v || !(*v >= 1000.0 && *v <= 768000.0)) return std::string("bad --rate (1000 to 768000)");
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

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    if (*message == USAGE) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    return fail(*message);
  }
  const Options& o = std::get<Options>(parsed);

  tools::score::Score score;
  if (!o.notes.empty() || !o.midi.empty()) {
    const auto& path = o.notes.empty() ? o.midi : o.notes;
    const auto bytes = read_file(path);
    if (!bytes) return fail("cannot read " + path);
    auto read = o.notes.empty() ? tools::score::parse_midi(*bytes)
                                : tools::score::parse_script(std::string_view(
                                      reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!read) return fail(path + ": " + read.error());
    score = std::move(*read);
  }

  std::vector<std::pair<std::uint32_t, double>> values;
  if (!o.preset.empty()) {
    const auto bytes = read_file(o.preset);
    if (!bytes) return fail("cannot read " + o.preset);
    const auto preset = quillframe_model::preset::Preset::parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!preset) return fail(o.preset + ": " + preset.error());
    for (const auto& [id, v] : preset->values) values.emplace_back(id, v);
  }
  values.insert(values.end(), o.sets.begin(), o.sets.end());

  clap_test_host::Module module(o.module);
  if (!module.loaded() || !module.initialised()) return fail("cannot load " + o.module + ": " + module.error());
  clap_test_host::Host host;
  clap_test_host::Plugin plugin(module, host, PLUGIN_ID);
  if (!plugin.created() || !plugin.init()) return fail("the module did not create its plug-in");
  const auto rows = plugin.params()->count(plugin.clap());
  for (const auto& [row, v] : values) {
    clap_param_info info{};
    if (row >= rows || !plugin.params()->get_info(plugin.clap(), row, &info)) {
      return fail("no parameter row " + std::to_string(row));
    }
  }
  if (!plugin.activate(o.rate, o.block)) {
    std::string why = "the plug-in refused to activate";
    for (const auto& line : host.log) why += "\n  " + line;
    return fail(why);
  }
  if (!plugin.start_processing()) return fail("the plug-in refused to start processing");

  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(o.rate));
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(o.out.c_str(), SFM_WRITE, &info);
  if (!file) return fail("cannot write " + o.out + ": " + sf_strerror(nullptr));

  const auto total = static_cast<std::uint64_t>(std::ceil((score.end_seconds() + o.tail) * o.rate));
  const bool show_progress = static_cast<double>(total) / o.rate > PROGRESS_SECONDS;
  int shown = -1;
  std::size_t next = 0;
  clap_test_host::InputEvents in;
  clap_test_host::OutputEvents out;
  out.reserve(4096);
  std::vector<float> interleaved;
  std::uint64_t done = 0;
  bool first = true;
  bool finite = true;
  while (done < total) {
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(o.block, total - done));
    in.clear();
    out.clear();
    if (first) {
      for (const auto& [row, v] : values) in.param_value(0, row, v);
      first = false;
    }
    while (next < score.events.size()) {
      const auto& e = score.events[next];
      const auto at = static_cast<std::uint64_t>(std::llround(e.seconds * o.rate));
      if (at >= done + frames) break;
      const auto time = static_cast<std::uint32_t>(at > done ? at - done : 0);
      switch (e.kind) {
        case tools::score::Kind::note_on: in.note_on(time, e.key, e.velocity, e.channel); break;
        case tools::score::Kind::note_off: in.note_off(time, e.key, e.velocity, e.channel); break;
        case tools::score::Kind::midi: in.midi(time, e.data[0], e.data[1], e.data[2]); break;
      }
      ++next;
    }
    const auto block = plugin.process(frames, in, out);
    if (block.status == CLAP_PROCESS_ERROR) {
      sf_close(file);
      return fail("the plug-in reported a processing error");
    }
    interleaved.resize(2 * std::size_t{frames});
    for (std::uint32_t i = 0; i < frames; ++i) {
      interleaved[2 * i] = block.out[0][i];
      interleaved[2 * i + 1] = block.out[1][i];
      finite = finite && std::isfinite(block.out[0][i]) && std::isfinite(block.out[1][i]);
    }
    if (sf_writef_float(file, interleaved.data(), frames) != frames) {
      sf_close(file);
      return fail("cannot write " + o.out);
    }
    done += frames;
    if (show_progress) {
      const int percent = static_cast<int>(100 * done / total);
      if (percent != shown) {
        std::fprintf(stderr, "\rrendering %3d%%", percent);
        shown = percent;
      }
    }
  }
  if (show_progress) std::fputc('\n', stderr);
  sf_close(file);
  plugin.stop_processing();
  plugin.deactivate();
  if (!finite) std::fprintf(stderr, "qel7t-render: warning: the output holds non-finite samples\n");
  std::printf("%s\n", o.out.c_str());
  return 0;
}
