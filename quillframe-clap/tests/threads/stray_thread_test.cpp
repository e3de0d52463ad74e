// The parameter flush and the state calls as a host with a main thread, an audio thread
// and a stray third thread makes them. Nothing here depends on timing: each thread's
// calls are refused or taken by which thread makes them, never by when. Also run under
// ThreadSanitizer, where a stray flush that ran would race the audio thread's block.

#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quillframe-clap/clap.h"
#include "quillframe-clap/state.h"
#include "test_product.h"
#include "thread_checking_host.h"

namespace {

using test_product::Product;
using Bytes = std::vector<std::uint8_t>;
using thread_checking_host::ThreadCheckingHost;

// One parameter value event, as a host's list.
struct OneValue {
  OneValue(clap_id id, double value) {
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
  }
  clap_event_param_value event{};
  clap_input_events list{this, [](const clap_input_events*) -> std::uint32_t { return 1; },
                         [](const clap_input_events* l, std::uint32_t) {
                           return &static_cast<const OneValue*>(l->ctx)->event.header;
                         }};
};

constexpr clap_output_events DROP{nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};

struct Streams {
  static bool save(const clap_plugin_state* state, const clap_plugin* plugin, Bytes& out) {
    const clap_ostream stream{&out, [](const clap_ostream* s, const void* data, std::uint64_t size) {
                                auto& bytes = *static_cast<Bytes*>(s->ctx);
                                const auto* p = static_cast<const std::uint8_t*>(data);
                                bytes.insert(bytes.end(), p, p + size);
                                return static_cast<std::int64_t>(size);
                              }};
    return state->save(plugin, &stream);
  }
  static bool load(const clap_plugin_state* state, const clap_plugin* plugin, const Bytes& blob) {
    struct Source {
      const Bytes* bytes;
      std::size_t at = 0;
    } source{&blob};
    const clap_istream stream{&source, [](const clap_istream* s, void* data, std::uint64_t size) {
                                auto& src = *static_cast<Source*>(s->ctx);
                                const std::size_t n = std::min<std::size_t>(size, src.bytes->size() - src.at);
                                std::memcpy(data, src.bytes->data() + src.at, n);
                                src.at += n;
                                return static_cast<std::int64_t>(n);
                              }};
    return state->load(plugin, &stream);
  }
};

std::vector<float> values_in(const Bytes& blob) {
  const auto ids = quillframe_clap::params::ParamIds::create(Product::params());
  const auto decoded = quillframe_clap::state::decode(blob, ids.value());
  std::vector<float> out(Product::params().size(), -1.0f);
  if (decoded) {
    for (const auto& [row, value] : decoded->values) out[row] = value;
  }
  return out;
}

// The audio thread: processes blocks from start to stop, and flushes one value when asked,
// between two blocks.
class AudioThread {
 public:
  AudioThread(ThreadCheckingHost& host, const clap_plugin* plugin, const clap_plugin_params* params)
      : thread_([this, &host, plugin, params] {
          host.audio = std::this_thread::get_id();
          started_ = plugin->start_processing(plugin);
          processing_ = true;
          processing_.notify_all();
          while (!stop_) {
            clap_process block{};
            block.frames_count = 64;
            block.steady_time = -1;
            block.out_events = &DROP;
            ok_ = plugin->process(plugin, &block) == CLAP_PROCESS_CONTINUE && ok_;
            if (flush_asked_.exchange(false)) {
              OneValue one(flush_id_, flush_value_);
              params->flush(plugin, &one.list, &DROP);
              flushed_ = true;
              flushed_.notify_all();
            }
          }
          plugin->stop_processing(plugin);
        }) {
    processing_.wait(false);
  }
  ~AudioThread() { stop(); }

  void flush(clap_id id, double value) {
    flushed_ = false;
    flush_id_ = id;
    flush_value_ = value;
    flush_asked_ = true;
    flushed_.wait(false);
  }
  // True when processing started and every block was taken.
  bool stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return started_ && ok_;
  }

 private:
  std::atomic<bool> processing_{false}, stop_{false}, flush_asked_{false}, flushed_{false};
  // Written before `flush_asked_` is set, read once it is taken.
  clap_id flush_id_ = 0;
  double flush_value_ = 0;
  bool started_ = false;
  bool ok_ = true;
  std::thread thread_;
};

// While the audio thread processes, a stray thread's flush, save and load are refused with
// nothing done, and so is a flush on the main thread; the audio thread's own flush is
// taken, and the main thread saves and loads.
TEST(StrayThreads, FlushSaveAndLoadRunOnlyOnTheirThreads) {
  using quillframe_model::param::ParamSpec;
  Product::table = {ParamSpec::toggle("A", 0).with_id(0), ParamSpec::toggle("B", 0).with_id(1),
                    ParamSpec::toggle("C", 0).with_id(2)};
  ThreadCheckingHost host;
  const clap_plugin* plugin = quillframe_clap::Clap<Product>::create(&host.host, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  const auto* state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
  // A state with A on, for the loads.
  const float a_on[] = {1, 0, 0};
  const Bytes blob = quillframe_clap::state::encode(Product::params(), a_on, {}, 1.0f);

  AudioThread audio(host, plugin, params);
  {
    OneValue c_on(2, 1.0);
    params->flush(plugin, &c_on.list, &DROP);
  }
  Bytes stray_saved;
  bool stray_save = true, stray_load = true;
  std::thread stray([&] {
    stray_save = Streams::save(state, plugin, stray_saved);
    stray_load = Streams::load(state, plugin, blob);
    OneValue a_on_value(0, 1.0);
    params->flush(plugin, &a_on_value.list, &DROP);
  });
  stray.join();
  audio.flush(1, 1.0);

  Bytes saved;
  EXPECT_TRUE(Streams::save(state, plugin, saved));
  EXPECT_FALSE(stray_save);
  EXPECT_FALSE(stray_load);
  EXPECT_TRUE(stray_saved.empty());
  // Only the audio thread's B reached the model.
  EXPECT_EQ(values_in(saved), (std::vector<float>{0, 1, 0}));

  EXPECT_TRUE(Streams::load(state, plugin, blob));
  double a = 0;
  EXPECT_TRUE(params->get_value(plugin, 0, &a));
  EXPECT_EQ(a, 1.0);
  EXPECT_TRUE(audio.stop());
  EXPECT_EQ(host.lines(),
            (std::vector<std::string>{
                "params flush called on the main thread while processing; such calls are refused",
                "state save called off the main thread; such calls are refused"}));
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

// Once processing stops, the main thread's flush is taken; while inactive, a flush on the
// audio thread is refused, and its line waits for the main thread.
TEST(StrayThreads, AFlushIsTakenOnTheMainThreadWhileNothingProcesses) {
  using quillframe_model::param::ParamSpec;
  Product::table = {ParamSpec::toggle("A", 0).with_id(0), ParamSpec::toggle("B", 0).with_id(1)};
  ThreadCheckingHost host;
  const clap_plugin* plugin = quillframe_clap::Clap<Product>::create(&host.host, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));

  std::thread audio([&] {
    host.audio = std::this_thread::get_id();
    OneValue b_on(1, 1.0);
    params->flush(plugin, &b_on.list, &DROP);
  });
  audio.join();
  EXPECT_TRUE(host.lines().empty());
  EXPECT_EQ(host.callbacks, 1);
  plugin->on_main_thread(plugin);
  EXPECT_EQ(host.lines(), std::vector<std::string>{"params flush called on the audio thread while "
                                                   "inactive; such calls are refused"});

  // Inactive, A on; then active but not processing, B on.
  for (const clap_id row : {0u, 1u}) {
    if (row == 1) {
      ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
    }
    OneValue on(row, 1.0);
    params->flush(plugin, &on.list, &DROP);
    double a = -1, b = -1;
    EXPECT_TRUE(params->get_value(plugin, 0, &a));
    EXPECT_TRUE(params->get_value(plugin, 1, &b));
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, row == 1 ? 1.0 : 0.0);
  }
  EXPECT_EQ(host.lines().size(), 1u);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

}  // namespace
