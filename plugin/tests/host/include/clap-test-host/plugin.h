#pragma once
// One plug-in instance driven as a host drives it: created from the module's factory,
// initialised, its extensions queried, activated, processed with buffers and event
// lists this host builds, its state saved to and loaded from memory streams.

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clap-test-host/events.h"
#include "clap-test-host/module.h"

namespace clap_test_host {

// What one process call produced.
struct Block {
  clap_process_status status = CLAP_PROCESS_ERROR;
  std::vector<std::vector<float>> out;  // per output channel
  std::size_t allocations = 0;          // heap allocations made during process
};

class Plugin {
 public:
  Plugin(const Module& module, Host& host, const char* id);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool created() const { return plugin_ != nullptr; }
  const clap_plugin* clap() const { return plugin_; }
  bool init();

  template <class Ext>
  const Ext* extension(const char* id) const {
    return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
  }
  const clap_plugin_params* params() const { return extension<clap_plugin_params>(CLAP_EXT_PARAMS); }
  const clap_plugin_state* state() const { return extension<clap_plugin_state>(CLAP_EXT_STATE); }

  bool activate(double sample_rate = 48000.0, std::uint32_t max_frames = 4096);
  void deactivate();
  bool start_processing();
  void stop_processing();

  // One block of `frames` frames on a stereo output port (f32 unless `f64`).
  Block process(std::uint32_t frames, const InputEvents& in, OutputEvents& out,
                const clap_event_transport* transport = nullptr, bool f64 = false);
  // A process call without audio ports.
  clap_process_status process_without_ports(std::uint32_t frames, const InputEvents& in,
                                             OutputEvents& out);

  std::optional<double> value(clap_id id) const;
  std::optional<std::string> value_text(clap_id id, double value, std::uint32_t size = 256) const;
  std::optional<double> text_value(clap_id id, const char* text) const;
  void flush(const InputEvents& in, OutputEvents& out) const;

  std::optional<std::vector<std::uint8_t>> save() const;
  bool load(const std::vector<std::uint8_t>& blob) const;

 private:
  const clap_plugin* plugin_ = nullptr;
  bool active_ = false;
  bool processing_ = false;
};

}  // namespace clap_test_host
