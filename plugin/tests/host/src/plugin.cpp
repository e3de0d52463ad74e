/*
 * Drives one plug-in instance through the CLAP C interface. The constructor creates it from the
 * module's factory; a test then calls init, activate and start_processing in that order, and the
 * destructor undoes whichever of the last two still stand. process builds buffers and event
 * pointers for one block, while the parameter and state helpers turn out-parameters and byte
 * streams into optionals and vectors. Apart from the destructor the methods use the instance
 * unchecked, so created() must be true first.
 */
#include "clap-test-host/plugin.h"

#include <algorithm>
#include <cstring>

#include "clap-test-host/allocations.h"

namespace clap_test_host {

Plugin::Plugin(const Module& module, Host& host, const char* id) {
  const clap_plugin_factory* factory = module.factory();
  if (factory) plugin_ = factory->create_plugin(factory, host.clap(), id);
}

Plugin::~Plugin() {
  if (!plugin_) return;
  // CLAP's teardown order is stop, deactivate, destroy; the flags skip the steps that were not
  // taken or were already undone.
  if (processing_) stop_processing();
  if (active_) deactivate();
  plugin_->destroy(plugin_);
}

bool Plugin::init() { return plugin_->init(plugin_); }

bool Plugin::activate(double sample_rate, std::uint32_t max_frames) {
  active_ = plugin_->activate(plugin_, sample_rate, 1, max_frames);
  return active_;
}

void Plugin::deactivate() {
  plugin_->deactivate(plugin_);
  active_ = false;
  // Cleared here too, so that after a deactivate without a stop the destructor does not call
  // stop_processing on an inactive plug-in.
  processing_ = false;
}

bool Plugin::start_processing() {
  processing_ = plugin_->start_processing(plugin_);
  return processing_;
}

void Plugin::stop_processing() {
  plugin_->stop_processing(plugin_);
  processing_ = false;
}

Block Plugin::process(std::uint32_t frames, const InputEvents& in, OutputEvents& out,
                      const clap_event_transport* transport, bool f64) {
  Block block;
  // Non-zero garbage so that a channel the plug-in forgets to write shows.
  block.out.assign(2, std::vector<float>(frames, 0.25f));
  // Built for f32 blocks too, and before counting starts. Samples of an f64 block stay here:
  // block.out then keeps its 0.25 fill.
  std::vector<std::vector<double>> wide(2, std::vector<double>(frames, 0.25));
  float* channels32[2] = {block.out[0].data(), block.out[1].data()};
  double* channels64[2] = {wide[0].data(), wide[1].data()};
  clap_audio_buffer output{};
  output.channel_count = 2;
  // The pointer left null tells the plug-in which sample format the block has.
  if (f64) output.data64 = channels64;
  else output.data32 = channels32;

  clap_process p{};
  // -1 is CLAP's value for a host without a steady clock.
  p.steady_time = -1;
  p.frames_count = frames;
  p.transport = transport;
  p.audio_outputs = &output;
  p.audio_outputs_count = 1;
  p.in_events = in.clap();
  p.out_events = out.clap();
  // Only the plug-in's own call stands between start and stop; the vectors above would otherwise
  // be counted against it.
  allocations::start();
  block.status = plugin_->process(plugin_, &p);
  block.allocations = allocations::stop();
  return block;
}

clap_process_status Plugin::process_without_ports(std::uint32_t frames, const InputEvents& in,
                                                  OutputEvents& out) {
  clap_process p{};
  p.steady_time = -1;
  p.frames_count = frames;
  p.in_events = in.clap();
  p.out_events = out.clap();
  return plugin_->process(plugin_, &p);
}

std::optional<double> Plugin::value(clap_id id) const {
  double v = 0;
  if (!params()->get_value(plugin_, id, &v)) return std::nullopt;
  return v;
}

std::optional<std::string> Plugin::value_text(clap_id id, double value, std::uint32_t size) const {
  // Eight guard bytes follow the size the plug-in is told: for size 6 the buffer has 14 bytes, and
  // 6 to 13 must keep the fill.
  std::vector<char> buffer(size + 8, '\x7f');
  if (!params()->value_to_text(plugin_, id, value, buffer.data(), size)) return std::nullopt;
  // Bytes past the given size must be untouched.
  for (std::size_t i = size; i < buffer.size(); ++i) {
    // A marker text, not nullopt, so that an overrun cannot pass for a plain refusal.
    if (buffer[i] != '\x7f') return std::string("<overrun>");
  }
  return std::string(buffer.data());
}

std::optional<double> Plugin::text_value(clap_id id, const char* text) const {
  double v = 0;
  if (!params()->text_to_value(plugin_, id, text, &v)) return std::nullopt;
  return v;
}

void Plugin::flush(const InputEvents& in, OutputEvents& out) const {
  params()->flush(plugin_, in.clap(), out.clap());
}

namespace {

struct Sink {
  std::vector<std::uint8_t> bytes;
  static int64_t write(const clap_ostream* s, const void* data, uint64_t size) {
    auto* self = static_cast<Sink*>(s->ctx);
    // Small writes, as a host with a small buffer would accept.
    const auto n = std::min<uint64_t>(size, 1000);
    const auto* p = static_cast<const std::uint8_t*>(data);
    self->bytes.insert(self->bytes.end(), p, p + n);
    // Reporting fewer bytes than offered obliges the plug-in to loop: 2500 bytes go out as 1000,
    // 1000 and 500.
    return static_cast<int64_t>(n);
  }
};

struct Source {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
  static int64_t read(const clap_istream* s, void* out, uint64_t size) {
    auto* self = static_cast<Source*>(s->ctx);
    // Hands out at most 777 bytes a call, so 2000 bytes arrive as 777, 777 and 446; the next call
    // returns 0, the end of the stream.
    const auto n = std::min<uint64_t>({size, self->bytes->size() - self->at, 777});
    // An empty blob may have a null data pointer, which memcpy must not be given.
    if (n > 0) std::memcpy(out, self->bytes->data() + self->at, n);
    self->at += n;
    return static_cast<int64_t>(n);
  }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> Plugin::save() const {
  Sink sink;
  clap_ostream stream{&sink, &Sink::write};
  // Bytes already written by a failed save are dropped.
  if (!state()->save(plugin_, &stream)) return std::nullopt;
  return sink.bytes;
}

bool Plugin::load(const std::vector<std::uint8_t>& blob) const {
  Source source{&blob};
  clap_istream stream{&source, &Source::read};
  return state()->load(plugin_, &stream);
}

}  // namespace clap_test_host
