#pragma once
// The plug-in instance for one product: the CLAP plug-in record, its extensions and
// its three parts.
//
//   Shared      ids, processing flag           built first, read by both threads
//   MainThread  link (while inactive), editor-state handle, editor host    main thread
//   Processor   engine + link                  activate .. deactivate, audio thread
//
// The link moves into the processor at activate and back at deactivate, so exactly one
// thread uses it at a time. Every callback is a checked trampoline (binding.h): a
// failure is reported to the host and becomes the CLAP failure result. A block the
// audio thread refuses is reported later, on the main thread (the host's main-thread
// callback or deactivate), once per run of refused blocks: the audio thread never logs.
// Where the host offers "clap.thread-check", every call CLAP gives the main thread is
// refused on any other, with nothing done and the first refusal of each extension
// logged. The parameter flush is taken on the audio thread while active, or on the main
// thread while nothing processes. The host's extensions are asked once, at init.

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillframe-bridge/native.h"
#include "quillframe-clap/binding.h"
#include "quillframe-clap/build_tag.h"
#include "quillframe-clap/editor_host.h"
#include "quillframe-clap/link.h"
#include "quillframe-clap/params.h"
#include "quillframe-clap/posix_fd.h"
#include "quillframe-clap/plugin.h"
#include "quillframe-clap/processor.h"
#include "quillframe-clap/state.h"
#include "quillframe-clap/text.h"
#include "quillframe-core/result.h"
#include "quillframe-model/text.h"

namespace quillframe_clap {

using quillframe_core::fail;
using quillframe_core::Result;

// CLAP 1.2's enumerated-values flag; the headers we build against predate it.
inline constexpr std::uint32_t PARAM_IS_ENUM = 1u << 16;

template <QuillframePlugin P>
class Clap {
 public:
  static constexpr std::size_t RING_CAPACITY = 1024;
  static constexpr std::uint32_t TIMER_PERIOD_MS = 16;

  // A new instance record; the host then calls its init. Main thread.
  static const clap_plugin* create(const clap_host* host, const clap_plugin_descriptor* descriptor) {
    auto* self = new Clap(host, descriptor);
    return &self->plugin_;
  }

 private:
  using Engine = typename P::Engine;
  using Processor = processor::Processor<Engine>;
  using EditorHandle = quillframe::editor::StateHandle;

  struct Shared {
    explicit Shared(params::ParamIds index) : ids(std::move(index)) {}
    const params::ParamIds ids;
    std::atomic<bool> processing{false};  // written on the audio thread, read on main
  };

  struct MainThread {
    std::optional<link::Link> link;
    EditorHandle editor;
    float zoom = 1.0f;
    // The editor's window, its timers and descriptors; made once `zoom` has its place.
    std::unique_ptr<gui::EditorHost> gui;
  };

  Clap(const clap_host* host, const clap_plugin_descriptor* descriptor) {
    host_.host = host;
    plugin_.desc = descriptor;
    plugin_.plugin_data = this;
    plugin_.init = &cb_init;
    plugin_.destroy = &cb_destroy;
    plugin_.activate = &cb_activate;
    plugin_.deactivate = &cb_deactivate;
    plugin_.start_processing = &cb_start_processing;
    plugin_.stop_processing = &cb_stop_processing;
    plugin_.reset = &cb_reset;
    plugin_.process = &cb_process;
    plugin_.get_extension = &cb_get_extension;
    plugin_.on_main_thread = &cb_on_main_thread;
  }

  // ---- lifecycle (main thread) ----

  Result<void> init() {
    if (shared_) return fail("init called twice");
    auto ids = params::ParamIds::create(P::params());
    if (!ids) {
      std::fprintf(stderr, "%s: %s\n", P::ID, ids.error().c_str());
      return fail("invalid parameter table (details on stderr)");
    }
    auto shared = std::make_unique<Shared>(std::move(ids).value());

    std::vector<float> defaults;
    defaults.reserve(P::params().size());
    for (const auto& row : P::params()) defaults.push_back(row.default_value);
    auto [ui, engine_end] =
        quillframe_bridge::native::bridge_with_frame(defaults, RING_CAPACITY, 0);
    auto state = P::state(std::make_unique<quillframe_bridge::native::UiLink>(std::move(ui)));
    auto store = preset_store<P>();
    if (!store) store = std::make_unique<quillframe::presets::MemoryStore>();
    state->set_presets(std::move(store), P::factory_presets());

    auto main = std::make_unique<MainThread>(MainThread{
        link::Link(std::move(engine_end)), EditorHandle(std::move(state), "editor state"), 1.0f,
        nullptr});
    main->gui = std::make_unique<gui::EditorHost>(host_, main->editor, &P::raster, P::ID,
                                                  badge(), main->zoom);
    shared_ = std::move(shared);
    main_ = std::move(main);
    return {};
  }

  void destroy() {
    if (processor_) deactivate();
    if (main_) main_->gui.reset();
    processor_.reset();
    main_.reset();
    shared_.reset();
  }

  Result<void> activate(double sample_rate) {
    if (!main_) return fail("the plug-in is not initialised");
    if (processor_ || !main_->link) return fail("activated twice");
    // The engine runs at the rate as a float: it must be finite and above 0 there too.
    const bool usable = std::isfinite(sample_rate) && sample_rate > 0.0 &&
                        sample_rate <= std::numeric_limits<float>::max() &&
                        static_cast<float>(sample_rate) > 0.0f;
    if (!usable) return fail("invalid sample rate " + text::number(sample_rate));
    if constexpr (requires { P::MIN_SAMPLE_RATE; }) {
      if (sample_rate < P::MIN_SAMPLE_RATE) {
        return fail("sample rate " + text::number(sample_rate) + " is below the lowest supported, " +
                    text::number(P::MIN_SAMPLE_RATE));
      }
    }
    auto engine = P::make_engine(static_cast<float>(sample_rate));
    auto processor = std::make_unique<Processor>(std::move(engine), std::move(*main_->link),
                                                 shared_->ids, P::params());
    main_->link.reset();
    try {
      processor->start();
    } catch (...) {
      // The link stays with the instance so that a later activate can still work.
      main_->link.emplace(processor->release_link());
      throw;
    }
    processor_ = std::move(processor);
    audio_refusing_ = false;
    return {};
  }

  void deactivate() {
    if (!processor_) return;
    main_->link.emplace(processor_->release_link());
    processor_.reset();
    shared_->processing.store(false, std::memory_order_relaxed);
    report_audio_failure();
  }

  // ---- audio thread ----

  // A refused block. The audio thread never logs: the first of a run of refused blocks
  // leaves its text for the main thread and asks the host for a main-thread callback.
  clap_process_status refuse(const char* why) {
    if (!audio_refusing_) {
      audio_refusing_ = true;
      if (!audio_failure_.exchange(why, std::memory_order_release)) request_callback();
    }
    return CLAP_PROCESS_ERROR;
  }

  // Any thread.
  void request_callback() const {
    if (host_.host && host_.host->request_callback) host_.host->request_callback(host_.host);
  }

  // Main thread: the host log gets the refusal the audio thread left, once.
  void report_audio_failure() {
    if (const char* why = audio_failure_.exchange(nullptr, std::memory_order_acquire)) binding::report(host_, why);
  }

  Result<void> set_processing(bool on) {
    if (!processor_) return fail("the plug-in is not active");
    shared_->processing.store(on, std::memory_order_relaxed);
    return {};
  }

  // ---- parameters ----

  bool param_info(std::uint32_t index, clap_param_info* info) const {
    const auto table = P::params();
    if (!info || index >= table.size()) return false;
    const auto& row = table[index];
    *info = clap_param_info{};
    info->id = row.id;
    info->flags = row.automatable ? CLAP_PARAM_IS_AUTOMATABLE : CLAP_PARAM_IS_HIDDEN;
    if (row.discrete()) info->flags |= CLAP_PARAM_IS_STEPPED | PARAM_IS_ENUM;
    info->cookie = nullptr;
    text::copy_to(row.name, info->name, sizeof info->name);
    info->module[0] = '\0';
    info->min_value = row.min;
    info->max_value = row.max;
    info->default_value = row.default_value;
    return true;
  }

  Result<std::optional<double>> param_value(clap_id id) {
    if (id == quillframe_model::param::INVALID_ID) return fail("Invalid param_id");
    const auto row = shared_->ids.index(id);
    if (!row) return std::optional<double>{};
    if (auto change = main_->editor.try_change()) (*change)->pump();
    const auto read = main_->editor.try_read();
    if (!read) return std::optional<double>{};
    return std::optional<double>{(*read)->model.values()[*row]};
  }

  bool value_to_text(clap_id id, double value, char* out, std::uint32_t size) const {
    const auto row = shared_->ids.index(id);
    if (!row || !out || size == 0) return false;
    text::copy_to(P::params()[*row].format(static_cast<float>(value)), out, size);
    return true;
  }

  Result<std::optional<double>> text_to_value(clap_id id, const char* input) const {
    if (id == quillframe_model::param::INVALID_ID) return fail("Invalid param_id");
    const auto row = shared_->ids.index(id);
    if (!row || !input) return std::optional<double>{};
    const std::string_view s(input);
    if (!quillframe_model::text::valid_utf8(s)) return std::optional<double>{};
    const auto v = P::params()[*row].parse(s);
    if (!v) return std::optional<double>{};
    return std::optional<double>{*v};
  }

  void flush(const clap_input_events* in, const clap_output_events* out) {
    if (processor_) {
      processor_->flush(in, out);
      return;
    }
    if (main_->link) {
      main_->link->ui_to_host(P::params(), out);
      const std::uint32_t count = in ? in->size(in) : 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* e = in->get(in, i);
        if (!e) continue;
        const auto v = params::param_value(*e, shared_->ids, P::params());
        if (v && !main_->link->sent_to_host(v->row)) {
          main_->link->end().publish_host(v->row, v->value);
        }
      }
    }
    if (auto change = main_->editor.try_change()) (*change)->pump();
  }

  // ---- state ----

  Result<void> save(const clap_ostream* stream) {
    if (auto change = main_->editor.try_change()) {
      (*change)->pump();
    }
    const auto read = main_->editor.try_read();
    if (!read) return fail("editor state is busy");
    const auto blob = state::encode(P::params(), (*read)->model.values(), (*read)->ui_state(),
                                    main_->zoom);
    return state::write_all(stream, blob);
  }

  Result<void> load(const clap_istream* stream) {
    auto bytes = state::read_blob(stream);
    if (!bytes) return fail(bytes.error());
    auto decoded = state::decode(*bytes, shared_->ids);
    if (!decoded) {
      std::fprintf(stderr, "%s: %s\n", P::ID, decoded.error().text().c_str());
      return fail("invalid state (details on stderr)");
    }
    {
      auto change = main_->editor.try_change();
      if (!change) return fail("editor state is busy");
      (*change)->pump();
      (*change)->handle_host(quillframe::editor::HostState{decoded->values});
      (*change)->restore_ui_state(decoded->ui);
    }
    const auto* host_params = host_.params;
    if (host_params && host_params->rescan) host_params->rescan(host_.host, CLAP_PARAM_RESCAN_VALUES);
    // A stored zoom is kept for the next window; an open one follows it once the host
    // accepts its size.
    if (decoded->zoom && *decoded->zoom != main_->zoom) main_->gui->follow_zoom(*decoded->zoom);
    request_flush_if_sent();
    return {};
  }

  // ---- host timer ----

  // The plug-in's tick: host values reach the editor, the window does its frame work,
  // and edits reach the host. The window's own timer skips the pump.
  void on_timer(clap_id id) { editor_tick(main_->gui->on_timer(id)); }
  void on_fd(int fd) { editor_tick(main_->gui->on_fd(fd)); }
  void editor_tick(bool plugin_tick) {
    if (plugin_tick) {
      if (auto change = main_->editor.try_change()) (*change)->pump();
      main_->gui->tick();
    }
    request_flush_if_sent();
  }

  // "v", the version, and the build's tag: its commit's short id and time.
  static std::string badge() { return std::string("v") + P::VERSION + " " + QEL7T_BUILD_TAG; }

  // Edits the editor sent reach the host through a flush while nothing processes; while
  // processing, the next block drains the link anyway.
  void request_flush_if_sent() {
    auto change = main_->editor.try_change();
    if (!change || !(*change)->take_sent()) return;
    if (shared_->processing.load(std::memory_order_relaxed)) return;
    const auto* host_params = host_.params;
    if (host_params && host_params->request_flush) host_params->request_flush(host_.host);
  }

  // ---- C callbacks ----

  static Clap* instance(const clap_plugin* p) {
    return p ? static_cast<Clap*>(p->plugin_data) : nullptr;
  }

  // Every callback: a null plug-in record is refused, then the body runs guarded.
  template <class R, class F>
  static R call(const clap_plugin* p, R fallback, F&& body) noexcept {
    Clap* s = instance(p);
    if (!s) {
      binding::report(binding::Host{}, "null pointer: clap_plugin");
      return fallback;
    }
    return binding::guarded(s->host_, P::ID, fallback, [&] { return body(*s); });
  }

  // Asks the host for its extensions, the first time only: the thread check among them
  // decides whether init itself may run.
  static bool cb_init(const clap_plugin* p) {
    call(p, 0, [](Clap& s) {
      if (!s.asked_) s.host_ = binding::Host::ask(s.host_.host);
      s.asked_ = true;
      return 0;
    });
    return plugin_call(p, "init", false, [](Clap& s) { return s.init(); });
  }
  static void cb_destroy(const clap_plugin* p) {
    if (!on_main_thread(p, Checked::Plugin, "destroy")) return;
    Clap* s = instance(p);
    call(p, 0, [](Clap& c) {
      c.destroy();
      return 0;
    });
    delete s;
  }
  static bool cb_activate(const clap_plugin* p, double rate, uint32_t, uint32_t) {
    return plugin_call(p, "activate", false, [&](Clap& s) { return s.activate(rate); });
  }
  static void cb_deactivate(const clap_plugin* p) {
    plugin_call(p, "deactivate", 0, [](Clap& s) {
      s.deactivate();
      return 0;
    });
  }
  static bool cb_start_processing(const clap_plugin* p) {
    return call(p, false, [](Clap& s) { return s.set_processing(true); });
  }
  static void cb_stop_processing(const clap_plugin* p) {
    call(p, false, [](Clap& s) { return s.set_processing(false); });
  }
  static void cb_reset(const clap_plugin* p) {
    call(p, false, [](Clap& s) -> Result<void> {
      if (!s.processor_) return fail("the plug-in is not active");
      s.processor_->reset();
      return {};
    });
  }
  static clap_process_status cb_process(const clap_plugin* p, const clap_process* process) {
    return call(p, clap_process_status{CLAP_PROCESS_ERROR}, [&](Clap& s) -> clap_process_status {
      if (!process) return s.refuse("null pointer: clap_process");
      if (!s.processor_) return s.refuse("the plug-in is not active");
      const auto status = s.processor_->process(*process);
      if (!status) return s.refuse(status.error());
      s.audio_refusing_ = false;
      return *status;
    });
  }
  static void cb_on_main_thread(const clap_plugin* p) {
    plugin_call(p, "on_main_thread", 0, [](Clap& s) {
      s.report_audio_failure();
      return 0;
    });
  }

  static const void* cb_get_extension(const clap_plugin*, const char* id) {
    if (!id) return nullptr;
    const std::string_view name(id);
    if (name == CLAP_EXT_NOTE_PORTS) return &NOTE_PORTS;
    if (name == CLAP_EXT_AUDIO_PORTS) return &AUDIO_PORTS;
    if (name == CLAP_EXT_LATENCY) return &LATENCY;
    if (name == CLAP_EXT_PARAMS) return &PARAMS;
    if (name == CLAP_EXT_STATE) return &STATE;
    if (name == CLAP_EXT_GUI) return &GUI;
    if (name == CLAP_EXT_TIMER_SUPPORT) return &TIMER_SUPPORT;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT) return &POSIX_FD_SUPPORT;
    return nullptr;
  }

  // Main-thread calls need a finished init.
  template <class R, class F>
  static R main_call(const clap_plugin* p, R fallback, F&& body) noexcept {
    return call(p, fallback, [&](Clap& s) -> decltype(body(s)) {
      if (!s.main_) return fail("the plug-in is not initialised");
      return body(s);
    });
  }

  // The extensions whose main-thread calls are checked, each with its own log-once mark.
  enum class Checked : unsigned {
    Plugin,
    Gui,
    Params,
    State,
    NotePorts,
    AudioPorts,
    Latency,
    TimerSupport,
    PosixFdSupport
  };
  static constexpr const char* CHECKED_NAMES[] = {
      "plugin",      "gui",     "params",        "state",           "note-ports",
      "audio-ports", "latency", "timer-support", "posix-fd-support"};

  // Logs `text` for a refused call when it is the first refusal of `ext`: a host that keeps
  // calling so does not flood its log. Not on the audio thread (see `flush_on_its_thread`).
  void refused(Checked ext, const std::string& text) noexcept {
    const auto bit = 1u << static_cast<unsigned>(ext);
    if (off_thread_reported_.fetch_or(bit, std::memory_order_relaxed) & bit) return;
    binding::guarded_void(host_, P::ID, [&] { binding::report(host_, text); });
  }

  // False, with nothing done, where the host's thread check places the call on another
  // thread than the main one (the editor's state and window, the link while inactive and
  // the lifecycle are the main thread's alone).
  static bool on_main_thread(const clap_plugin* p, Checked ext, const char* what) noexcept {
    Clap* s = instance(p);
    if (!s || binding::on_main_thread(s->host_)) return true;
    s->refused(ext, std::string(CHECKED_NAMES[static_cast<unsigned>(ext)]) + " " + what +
                        " called off the main thread; such calls are refused");
    return false;
  }

  // The flush reaches the link, which the processor uses on the audio thread: it is taken
  // there while active, or on the main thread while nothing processes. Anywhere else it is
  // refused with nothing done. The audio thread never logs: it leaves its line for the
  // main thread, unless a refused block's text waits there already.
  bool flush_on_its_thread() noexcept {
    const bool audio = binding::on_audio_thread(host_);
    if (audio && processor_) return true;
    const bool main = binding::on_main_thread(host_);
    const bool processing = shared_ && shared_->processing.load(std::memory_order_relaxed);
    if (main && !processing) return true;
    if (audio) {
      constexpr auto bit = 1u << static_cast<unsigned>(Checked::Params);
      const char* none = nullptr;
      if (!(off_thread_reported_.fetch_or(bit, std::memory_order_relaxed) & bit) &&
          audio_failure_.compare_exchange_strong(
              none, "params flush called on the audio thread while inactive; such calls are refused",
              std::memory_order_release)) {
        request_callback();
      }
    } else {
      refused(Checked::Params, main ? "params flush called on the main thread while processing; "
                                      "such calls are refused"
                                    : "params flush called off the main and audio threads; such "
                                      "calls are refused");
    }
    return false;
  }

  template <class R, class F>
  static R checked_call(const clap_plugin* p, Checked ext, const char* what, R fallback,
                        F&& body) noexcept {
    if (!on_main_thread(p, ext, what)) return fallback;
    return call(p, fallback, std::forward<F>(body));
  }
  template <class R, class F>
  static R plugin_call(const clap_plugin* p, const char* what, R fallback, F&& body) noexcept {
    return checked_call(p, Checked::Plugin, what, fallback, std::forward<F>(body));
  }
  template <class R, class F>
  static R gui_call(const clap_plugin* p, const char* what, R fallback, F&& body) noexcept {
    return checked_call(p, Checked::Gui, what, fallback, std::forward<F>(body));
  }
  // A main-thread call of `ext` that needs a finished init.
  template <class R, class F>
  static R checked_main_call(const clap_plugin* p, Checked ext, const char* what, R fallback,
                             F&& body) noexcept {
    if (!on_main_thread(p, ext, what)) return fallback;
    return main_call(p, fallback, std::forward<F>(body));
  }
  template <class F>
  static bool params_call(const clap_plugin* p, const char* what, F&& body) noexcept {
    return checked_main_call(p, Checked::Params, what, false, std::forward<F>(body));
  }
  template <class R, class F>
  static R gui_main_call(const clap_plugin* p, const char* what, R fallback, F&& body) noexcept {
    return checked_main_call(p, Checked::Gui, what, fallback, std::forward<F>(body));
  }

  static constexpr clap_plugin_note_ports NOTE_PORTS{
      [](const clap_plugin* p, bool is_input) -> uint32_t {
        return on_main_thread(p, Checked::NotePorts, "count") && is_input ? 1 : 0;
      },
      [](const clap_plugin* p, uint32_t index, bool is_input, clap_note_port_info* info) {
        return checked_call(p, Checked::NotePorts, "get", false, [&](Clap&) -> Result<bool> {
          if (!is_input || index != 0) return false;
          if (!info) return fail("null pointer: clap_note_port_info");
          *info = clap_note_port_info{};
          info->id = 0;
          info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
          info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
          text::copy_to("notes", info->name, sizeof info->name);
          return true;
        });
      }};

  static constexpr clap_plugin_audio_ports AUDIO_PORTS{
      [](const clap_plugin* p, bool is_input) -> uint32_t {
        return on_main_thread(p, Checked::AudioPorts, "count") && !is_input ? 1 : 0;
      },
      [](const clap_plugin* p, uint32_t index, bool is_input, clap_audio_port_info* info) {
        return checked_call(p, Checked::AudioPorts, "get", false, [&](Clap&) -> Result<bool> {
          if (is_input || index != 0) return false;
          if (!info) return fail("null pointer: clap_audio_port_info");
          *info = clap_audio_port_info{};
          info->id = 0;
          text::copy_to("main", info->name, sizeof info->name);
          info->flags = CLAP_AUDIO_PORT_IS_MAIN;
          info->channel_count = 2;
          info->port_type = CLAP_PORT_STEREO;
          info->in_place_pair = CLAP_INVALID_ID;
          return true;
        });
      }};

  // No latency, refused or not.
  static constexpr clap_plugin_latency LATENCY{[](const clap_plugin* p) -> uint32_t {
    on_main_thread(p, Checked::Latency, "get");
    return 0;
  }};

  static constexpr clap_plugin_params PARAMS{
      [](const clap_plugin* p) -> uint32_t {
        return on_main_thread(p, Checked::Params, "count") ? static_cast<uint32_t>(P::params().size()) : 0;
      },
      [](const clap_plugin* p, uint32_t index, clap_param_info* info) {
        return params_call(p, "get_info", [&](Clap& s) -> Result<bool> { return s.param_info(index, info); });
      },
      [](const clap_plugin* p, clap_id id, double* out) {
        return params_call(p, "get_value", [&](Clap& s) -> Result<bool> {
          if (!out) return fail("null pointer: value");
          auto v = s.param_value(id);
          if (!v) return fail(v.error());
          if (!*v) return false;
          *out = **v;
          return true;
        });
      },
      [](const clap_plugin* p, clap_id id, double value, char* out, uint32_t size) {
        return params_call(p, "value_to_text",
                           [&](Clap& s) -> Result<bool> { return s.value_to_text(id, value, out, size); });
      },
      [](const clap_plugin* p, clap_id id, const char* input, double* out) {
        return params_call(p, "text_to_value", [&](Clap& s) -> Result<bool> {
          if (!out) return fail("null pointer: value");
          auto v = s.text_to_value(id, input);
          if (!v) return fail(v.error());
          if (!*v) return false;
          *out = **v;
          return true;
        });
      },
      [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
        if (Clap* s = instance(p); s && !s->flush_on_its_thread()) return;
        main_call(p, 0, [&](Clap& s) -> Result<int> {
          s.flush(in, out);
          return 0;
        });
      }};

  static constexpr clap_plugin_state STATE{
      [](const clap_plugin* p, const clap_ostream* stream) {
        return checked_main_call(p, Checked::State, "save", false,
                                 [&](Clap& s) { return s.save(stream); });
      },
      [](const clap_plugin* p, const clap_istream* stream) {
        return checked_main_call(p, Checked::State, "load", false,
                                 [&](Clap& s) { return s.load(stream); });
      }};

  // The editor embeds in the host's X11 window, never floating.
  static constexpr clap_plugin_gui GUI{
      [](const clap_plugin* p, const char* api, bool floating) {
        return on_main_thread(p, Checked::Gui, "is_api_supported") &&
               gui::EditorHost::api_supported(api, floating);
      },
      [](const clap_plugin* p, const char** api, bool* floating) {
        return gui_call(p, "get_preferred_api", false, [&](Clap&) -> Result<bool> {
          if (!api || !floating) return fail("null pointer: api");
          *api = CLAP_WINDOW_API_X11;
          *floating = false;
          return true;
        });
      },
      [](const clap_plugin* p, const char* api, bool floating) {
        return gui_call(p, "create", false, [&](Clap&) -> Result<bool> {
          return gui::EditorHost::api_supported(api, floating);
        });
      },
      [](const clap_plugin* p) {
        gui_main_call(p, "destroy", 0, [&](Clap& s) -> Result<int> {
          // A running import goes on without the window.
          s.main_->gui->close();
          s.request_flush_if_sent();
          return 0;
        });
      },
      [](const clap_plugin* p, double scale) {
        return gui_main_call(p, "set_scale", false,
                             [&](Clap& s) -> Result<bool> { return s.main_->gui->set_scale(scale); });
      },
      [](const clap_plugin* p, uint32_t* width, uint32_t* height) {
        return gui_main_call(p, "get_size", false, [&](Clap& s) -> Result<void> {
          if (!width || !height) return fail("null pointer: size");
          const auto size = s.main_->gui->size();
          if (!size) return fail(size.error());
          *width = size->width;
          *height = size->height;
          return {};
        });
      },
      [](const clap_plugin* p) { return on_main_thread(p, Checked::Gui, "can_resize"); },
      [](const clap_plugin* p, clap_gui_resize_hints_t* hints) {
        return gui_main_call(p, "get_resize_hints", false, [&](Clap& s) -> Result<void> {
          if (!hints) return fail("null pointer: clap_gui_resize_hints");
          // The aspect ratio is the faceplate's, rounded.
          const auto face = s.main_->gui->face_size();
          if (!face) return fail(face.error());
          *hints = clap_gui_resize_hints_t{true, true, true, face->width, face->height};
          return {};
        });
      },
      [](const clap_plugin* p, uint32_t* width, uint32_t* height) {
        return gui_main_call(p, "adjust_size", false, [&](Clap& s) -> Result<void> {
          if (!width || !height) return fail("null pointer: size");
          const auto size = s.main_->gui->adjust(*width, *height);
          if (!size) return fail(size.error());
          *width = size->width;
          *height = size->height;
          return {};
        });
      },
      [](const clap_plugin* p, uint32_t width, uint32_t height) {
        return gui_main_call(p, "set_size", false,
                             [&](Clap& s) { return s.main_->gui->set_size(width, height); });
      },
      [](const clap_plugin* p, const clap_window_t* window) {
        return gui_main_call(p, "set_parent", false,
                             [&](Clap& s) { return s.main_->gui->set_parent(window); });
      },
      [](const clap_plugin* p, const clap_window_t* window) {
        return gui_main_call(p, "set_transient", false, [&](Clap&) -> Result<bool> {
          if (!window) return fail("null pointer: clap_window");
          return true;
        });
      },
      [](const clap_plugin* p, const char*) { on_main_thread(p, Checked::Gui, "suggest_title"); },
      [](const clap_plugin* p) {
        return gui_main_call(p, "show", false, [&](Clap& s) -> Result<bool> {
          s.main_->gui->show();
          return true;
        });
      },
      [](const clap_plugin* p) {
        return gui_main_call(p, "hide", false, [&](Clap& s) -> Result<bool> {
          s.main_->gui->hide();
          return true;
        });
      }};

  static constexpr clap_plugin_timer_support TIMER_SUPPORT{[](const clap_plugin* p, clap_id id) {
    checked_main_call(p, Checked::TimerSupport, "on_timer", 0, [&](Clap& s) -> Result<int> {
      s.on_timer(id);
      return 0;
    });
  }};

  static constexpr clap_plugin_posix_fd_support POSIX_FD_SUPPORT{
      [](const clap_plugin* p, int fd, clap_posix_fd_flags_t) {
        checked_main_call(p, Checked::PosixFdSupport, "on_fd", 0, [&](Clap& s) -> Result<int> {
          s.on_fd(fd);
          return 0;
        });
      }};

  clap_plugin plugin_{};
  // The host and its extensions, asked at the first init: main thread, then read by any.
  binding::Host host_;
  bool asked_ = false;
  // The text of a refused block, left by the audio thread, taken by the main thread.
  std::atomic<const char*> audio_failure_{nullptr};
  // The last block was refused: audio thread, and activate while it does not process.
  bool audio_refusing_ = false;
  // The extensions (`Checked` bits) of which a call off its thread was refused and
  // logged: any thread.
  std::atomic<unsigned> off_thread_reported_{0};
  std::unique_ptr<Shared> shared_;
  std::unique_ptr<MainThread> main_;
  std::unique_ptr<Processor> processor_;
};

}  // namespace quillframe_clap
